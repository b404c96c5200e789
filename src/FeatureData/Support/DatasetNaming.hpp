#pragma once

// The rules for dataset names that the user proposes: what is wrong with a name, a cleaned proposal, and
// a free variant of it. Taken names compare without regard to ASCII case, because the data engine's
// relation names do.

#include <optional>
#include <set>
#include <string>

namespace FeatureData::DatasetNaming {

// Whether two names are the same to the engine.
bool sameName(const std::string& a, const std::string& b);
// The problem with a name (blanks at its ends aside), or nothing: empty, a NUL or line break, longer than
// 120 characters, one of the engine's own relation names ("zelk_src_..." or "zelk_pivot_...", in exactly
// that case), or taken.
std::optional<std::string> problem(const std::string& name, const std::set<std::string>& taken);
// A proposal made a plain identifier: lower-case ASCII letters and digits, each run of anything else one
// "_", "t_" before a leading digit, "data_" before an engine name, "dataset" when nothing is left, at
// most 60 characters. What it gives always passes `problem` but for being taken.
std::string sanitize(const std::string& proposal);
// The name, or the name followed by "_2", "_3", ... that no taken name has.
std::string unique(const std::string& name, const std::set<std::string>& taken);

}  // namespace FeatureData::DatasetNaming
