#pragma once

// The texts of the model manager and the provider settings, and the notice that local models or AI
// settings changed.
//
// Texts: every fixed text of this module is an English key looked up here; a key without a translation
// shows as itself. The module's bundle is a folder of "<language>.lproj" folders (empty until the host
// sets one); forceLanguage pins lookups to one of them, and a code without such a folder clears the
// forcing. Format keys ("%@", "%d") are looked up first, then filled. Lookups may run on any thread.
//
// The change notice: after any stored change to local models (a load, an unload, a new default model, an
// uninstall, a finished download or benchmark) or to the provider settings, the model that made it calls
// postModelsDidChange() on the main thread, as does a sidebar whose model choice changed; every window's
// model list and every observer of modelsDidChange() hears it, synchronously, in subscription order.
// modelsGeneration() counts the notices, so a listing begun before the latest one is known as stale.
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Design/Property.hpp"

namespace AIModelsUI {

namespace AIModelsLocalization {
std::shared_ptr<const DiduzUI::Bundle> bundle();
void setBundle(std::shared_ptr<const DiduzUI::Bundle> bundle);
void forceLanguage(const std::optional<std::string>& code);
std::string string(std::string_view key);
std::string format(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args);
}  // namespace AIModelsLocalization

inline std::string T(std::string_view key) { return AIModelsLocalization::string(key); }
inline std::string T(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args) {
    return AIModelsLocalization::format(key, args);
}

// The name of the notice, for logs and peers that name notices.
inline constexpr std::string_view aiModelsDidChange = "ai.tarnwick.zelk.diduz.aiModelsDidChange";
// Tells every observer (main thread).
void postModelsDidChange();
// The notice's observers; subscribe on the main thread and keep the Subscription.
DiduzUI::Signal<>& modelsDidChange();
// How many notices were posted so far.
std::uint64_t modelsGeneration();

}  // namespace AIModelsUI
