#include "FeatureData/Support/Strings.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <regex>

#include "Platform/UserLocale.hpp"

namespace FeatureData::DataStrings {

namespace {

struct Choice {
    std::shared_ptr<const DiduzUI::Bundle> table;  // none: English keys
    std::string language = "en";
};

std::mutex& mutex() {
    static std::mutex m;
    return m;
}
std::atomic<std::shared_ptr<const Choice>>& current() {
    static std::atomic<std::shared_ptr<const Choice>> c{nullptr};
    return c;
}
std::optional<std::filesystem::path>& rootOverride() {
    static std::optional<std::filesystem::path> r;
    return r;
}
std::optional<std::string>& languageOverride() {
    static std::optional<std::string> l;
    return l;
}

std::optional<std::filesystem::path> defaultRoot() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    for (const auto& candidate : {exe.parent_path() / "l10n" / "FeatureData",
                                  exe.parent_path().parent_path() / "share" / "zelk-vedur" / "l10n" / "FeatureData"})
        if (std::filesystem::is_directory(candidate, ec)) return candidate;
    return std::nullopt;
}

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The languages to try, best first: the override, then the locale's language ("fr_FR.UTF-8" -> "fr_FR", "fr").
std::vector<std::string> wanted() {
    std::vector<std::string> out;
    if (languageOverride()) out.push_back(*languageOverride());
    else if (const char* forced = env("ZELK_DATA_LANGUAGE")) out.push_back(forced);
    if (const std::string locale = Platform::userLocaleVariable(); !locale.empty()) {
        std::string tag(locale);
        tag = tag.substr(0, tag.find_first_of(".@"));
        out.push_back(tag);
        out.push_back(tag.substr(0, tag.find_first_of("_-")));
    }
    return out;
}

std::shared_ptr<const Choice> choose() {
    auto choice = std::make_shared<Choice>();
    const auto root = rootOverride() ? rootOverride() : defaultRoot();
    if (!root) return choice;
    for (const auto& tag : wanted()) {
        if (!isLanguageTag(tag) || tag == "C" || tag == "POSIX") continue;
        if (tag == "en") break;
        if (auto table = DiduzUI::Bundle::openLocalization(*root / (tag + ".lproj"))) {
            choice->table = std::move(table);
            choice->language = tag;
            break;
        }
    }
    return choice;
}

std::shared_ptr<const Choice> chosen() {
    if (auto c = current().load()) return c;
    std::lock_guard lock(mutex());
    if (auto c = current().load()) return c;
    auto c = choose();
    current().store(c);
    return c;
}

}  // namespace

bool isLanguageTag(std::string_view text) {
    static const std::regex tag("[A-Za-z]{2,3}([-_][A-Za-z0-9]{2,8})*");
    return text.size() <= 35 && std::regex_match(text.begin(), text.end(), tag);
}

std::string string(std::string_view key) {
    const auto c = chosen();
    return c->table ? c->table->localizedString(key, key) : std::string(key);
}

std::string format(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args) {
    return DiduzUI::formatString(string(key), args);
}

std::string language() { return chosen()->language; }

void reset(std::optional<std::filesystem::path> root, std::optional<std::string> language) {
    std::lock_guard lock(mutex());
    rootOverride() = std::move(root);
    languageOverride() = std::move(language);
    current().store(nullptr);
}

}  // namespace FeatureData::DataStrings
