#pragma once

// The text lookup of the assistant: every fixed text of its model, pane and registration is an English
// key looked up here; a key without a translation shows as itself. The module's bundle is a folder of
// "<language>.lproj" folders (empty until the host sets one); a forced language pins lookups to one of
// them. Format keys are looked up first, then filled ("%@", "%d") with the arguments.
//
// Lookups may run on any thread; the bundle and the forced language are set on the main thread before
// the views that show the texts are built.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzUI/Design/Localization.hpp"

namespace FeatureIntelligence::IntelligenceLocalization {

// The module's bundle, whatever language is forced.
std::shared_ptr<const DiduzUI::Bundle> bundle();
void setBundle(std::shared_ptr<const DiduzUI::Bundle> bundle);
// None clears the forced language; so does a code without a folder in the module's bundle.
void forceLanguage(const std::optional<std::string>& code);
std::string string(std::string_view key);
std::string format(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args);

}  // namespace FeatureIntelligence::IntelligenceLocalization

namespace FeatureIntelligence {
inline std::string T(std::string_view key) { return IntelligenceLocalization::string(key); }
inline std::string T(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args) {
    return IntelligenceLocalization::format(key, args);
}
}  // namespace FeatureIntelligence
