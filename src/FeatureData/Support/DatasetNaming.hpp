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
// The problem with a name, or nothing: empty, a NUL or line break, longer than 255 bytes, starting with
// the engine's reserved "zelk_" (in any letter case), or taken.
std::optional<std::string> problem(const std::string& name, const std::set<std::string>& taken);
// Spaces trimmed, line breaks and control characters turned into spaces; "Dataset" when nothing is left.
std::string sanitize(const std::string& proposal);
// The name, or the name followed by " 2", " 3", ... that no taken name has.
std::string unique(const std::string& name, const std::set<std::string>& taken);

}  // namespace FeatureData::DatasetNaming
