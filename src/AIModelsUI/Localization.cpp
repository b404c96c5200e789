#include "AIModelsUI/Localization.hpp"

namespace AIModelsUI {

namespace AIModelsLocalization {

namespace {
DiduzUI::ModuleStrings& strings() {
    static DiduzUI::ModuleStrings s;
    return s;
}
}  // namespace

std::shared_ptr<const DiduzUI::Bundle> bundle() { return strings().bundle(); }
void setBundle(std::shared_ptr<const DiduzUI::Bundle> b) { strings().setBundle(std::move(b)); }
void forceLanguage(const std::optional<std::string>& code) { strings().forceLanguage(code); }
std::string string(std::string_view key) { return strings().string(key); }
std::string format(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args) { return strings().format(key, args); }

}  // namespace AIModelsLocalization

namespace {
std::uint64_t& posted() {
    static std::uint64_t n = 0;
    return n;
}
}  // namespace

// One notice for the whole AI layer: the sidebars re-read their settings and model lists on it.
void postModelsDidChange() {
    ++posted();
    modelsDidChange().emit();
}

DiduzUI::Signal<>& modelsDidChange() {
    static DiduzUI::Signal<> signal;
    return signal;
}

std::uint64_t modelsGeneration() { return posted(); }

}  // namespace AIModelsUI
