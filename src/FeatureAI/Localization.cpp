/*
 * Looks up fixed texts through two atomically swapped slots: the forced language's bundle if one
 * is set, else the module's. Each lookup holds its own shared pointer, so a bundle swapped out
 * meanwhile stays alive until that lookup ends.
 */
#include "FeatureAI/Localization.hpp"

#include <atomic>

namespace FeatureAI::AILocalization {

namespace {
// Swapped whole, so a lookup on another thread sees the old or the new bundle, never a torn one.
std::atomic<std::shared_ptr<const DiduzUI::Bundle>>& moduleSlot() {
    static std::atomic<std::shared_ptr<const DiduzUI::Bundle>> slot{std::make_shared<const DiduzUI::Bundle>()};
    return slot;
}
std::atomic<std::shared_ptr<const DiduzUI::Bundle>>& forcedSlot() {
    static std::atomic<std::shared_ptr<const DiduzUI::Bundle>> slot;
    return slot;
}
}  // namespace

std::shared_ptr<const DiduzUI::Bundle> bundle() { return moduleSlot().load(); }

void setBundle(std::shared_ptr<const DiduzUI::Bundle> b) {
    // Null becomes an empty bundle, so bundle() never returns null and string() needs no check.
    moduleSlot().store(b ? std::move(b) : std::make_shared<const DiduzUI::Bundle>());
}

void forceLanguage(const std::optional<std::string>& code) {
    std::shared_ptr<const DiduzUI::Bundle> forced;
    if (code && !code->empty()) {
        // Opened from the module bundle set now; a later setBundle() leaves the forced one
        // unchanged.
        const auto root = bundle()->root();
        if (!root.empty()) forced = DiduzUI::Bundle::openLocalization(root / (*code + ".lproj"));
    }
    forcedSlot().store(std::move(forced));
}

std::string string(std::string_view key) {
    const auto forced = forcedSlot().load();
    const auto source = forced ? forced : bundle();
    return source->localizedString(key, key);
}

std::string format(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args) {
    return DiduzUI::formatString(string(key), args);
}

}  // namespace FeatureAI::AILocalization
