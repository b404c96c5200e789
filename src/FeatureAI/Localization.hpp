#pragma once

// The text lookup of the AI sidebar: every fixed text of its model, menu and notices is an English key
// looked up here; a key without a translation shows as itself. The module's bundle is a folder of
// "<language>.lproj" folders (empty until the host sets one); a forced language pins lookups to one of
// them, and a code without such a folder clears the forcing. Format keys are looked up first, then
// filled ("%@", "%d") with the arguments. Texts sent to models are fixed English and never looked up.
//
// Lookups may run on any thread; the bundle and the forced language are swapped whole.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzUI/Design/Localization.hpp"

namespace FeatureAI::AILocalization {

std::shared_ptr<const DiduzUI::Bundle> bundle();
void setBundle(std::shared_ptr<const DiduzUI::Bundle> bundle);
void forceLanguage(const std::optional<std::string>& code);
std::string string(std::string_view key);
std::string format(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args);

}  // namespace FeatureAI::AILocalization

namespace FeatureAI {
inline std::string T(std::string_view key) { return AILocalization::string(key); }
inline std::string T(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args) {
    return AILocalization::format(key, args);
}
}  // namespace FeatureAI
