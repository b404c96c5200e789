/*
 * Finds the translated text of an English key and fills its placeholders. The language settings
 * and search folders are shared by the whole process behind one mutex, while each bundle caches
 * one table behind its own. A lookup notes the bundle in a registry, loads its table on first use
 * by trying the candidate languages folder by folder, and falls back to the key. Changing a
 * setting stores the new value first and then resets the noted bundles, so their next lookup
 * chooses again.
 */
#include "AnalysisKit/Localization/AnalysisLocalization.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace AnalysisKit {

namespace {

struct Settings {
    std::mutex mutex;
    std::optional<std::string> forced;
    std::vector<std::string> preferred;
    std::vector<std::filesystem::path> roots;
    std::int64_t generation = 0;  // bumps on every change, so bundles choose again
    std::set<std::string> warned;  // "module/lang" already reported missing
};

// Built on first use, so it is ready even for a lookup made while other static objects are being
// initialised.
Settings& settings() {
    static Settings s;
    return s;
}

// Plain ASCII ranges, so the answer does not depend on the C locale and a negative char is
// harmless.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAlnum(char c) { return isAlpha(c) || (c >= '0' && c <= '9'); }

// The result names the table file, so "de_CH" is looked for as "de-ch.json" and the files need
// lower-case names with hyphens.
std::string normalized(std::string tag) {
    for (char& c : tag) {
        if (c == '_') c = '-';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return tag;
}

std::filesystem::path executableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An unreadable link gives an empty path, and defaultRoots then leaves out the folders beside
    // the executable.
    return ec ? std::filesystem::path() : exe.parent_path();
}

std::vector<std::filesystem::path> defaultRoots() {
    std::vector<std::filesystem::path> roots;
    if (auto dir = executableFolder(); !dir.empty()) {
        roots.push_back(dir / "l10n");
        roots.push_back(dir / ".." / "share" / "zelk-vedur" / "l10n");
    }
#ifdef ZELK_INSTALL_PREFIX
    roots.push_back(std::filesystem::path(ZELK_INSTALL_PREFIX) / "share" / "zelk-vedur" / "l10n");
#endif
    return roots;
}

// The candidate languages in order, each followed by its base language ("de-ch" then "de").
std::vector<std::string> candidates() {
    std::vector<std::string> raw;
    {
        auto& s = settings();
        std::lock_guard guard(s.mutex);
        if (s.forced) raw.push_back(*s.forced);
    }
    // The environment counts only when no language is forced. With "de_CH" forced and "fr"
    // preferred, the list becomes "de-ch", "de", "fr".
    if (raw.empty())
        if (auto env = AnalysisLocalization::environmentOverride()) raw.push_back(*env);
    {
        // The user's languages follow: a module without a table of the language asked for shows its texts
        // in the user's language, and in English only when it has none of those either.
        auto& s = settings();
        std::lock_guard guard(s.mutex);
        raw.insert(raw.end(), s.preferred.begin(), s.preferred.end());
    }
    std::vector<std::string> out;
    for (auto& tag : raw) {
        std::string t = normalized(tag);
        out.push_back(t);
        if (auto dash = t.find('-'); dash != std::string::npos) out.push_back(t.substr(0, dash));
    }
    return out;
}

// A file that is missing, malformed or not a JSON object gives none, so the search moves on to the
// next folder. Entries that are not strings are skipped, and their keys then show in English. An
// empty object still counts as a table and ends the search.
std::optional<std::map<std::string, std::string, std::less<>>> readTable(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    try {
        const auto j = nlohmann::json::parse(in);
        if (!j.is_object()) return std::nullopt;
        std::map<std::string, std::string, std::less<>> table;
        for (auto it = j.begin(); it != j.end(); ++it)
            if (it.value().is_string()) table.emplace(it.key(), it.value().get<std::string>());
        return table;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string Bundle::lookup(std::string_view key) const {
    std::lock_guard guard(mutex_);
    if (!loaded_) load();
    if (auto it = table_.find(key); it != table_.end()) return it->second;
    return std::string(key);
}

std::string Bundle::language() const {
    std::lock_guard guard(mutex_);
    if (!loaded_) load();
    return language_;
}

void Bundle::reset() const {
    std::lock_guard guard(mutex_);
    loaded_ = false;
    table_.clear();
    language_ = "en";
}

// Takes the settings mutex while the bundle's own is held, so code holding the settings mutex must
// not call into a bundle.
void Bundle::load() const {
    // Set before the search, so a search that finds nothing is remembered too and later lookups do
    // not read the disk again until a reset.
    loaded_ = true;
    table_.clear();
    language_ = "en";
    const auto langs = candidates();
    const auto roots = AnalysisLocalization::searchRoots();
    // Language comes before folder: a "de-ch" table in the last folder wins over a "de" table in
    // the first.
    for (const auto& lang : langs) {
        if (lang == "en") return;  // the keys are the English texts
        for (const auto& root : roots) {
            if (auto table = readTable(root / module_ / (lang + ".json"))) {
                table_ = std::move(*table);
                language_ = lang;
                return;
            }
        }
    }
    // A language was asked for and no table of it exists: English, said once per module and language.
    if (!langs.empty()) {
        auto& s = settings();
        std::lock_guard guard(s.mutex);
        // insert reports true only for a new entry. The set outlives resets, so returning to the
        // same language does not repeat the message.
        if (s.warned.insert(module_ + "/" + langs.front()).second)
            std::clog << "zelk-vedur: no " << langs.front() << " texts for " << module_ << "; using English\n";
    }
}

namespace AnalysisLocalization {

namespace {
// Every bundle that has been looked up, so that a change of language reaches them.
std::mutex registryMutex;
std::vector<const Bundle*>& bundles() {
    static std::vector<const Bundle*> list;
    return list;
}
void resetAll() {
    std::lock_guard guard(registryMutex);
    for (const Bundle* b : bundles()) b->reset();
}
}  // namespace

// The registry keeps the bare pointer and has no removal, so a noted bundle must live as long as
// languages or folders can change.
void noteBundle(const Bundle* bundle) {
    std::lock_guard guard(registryMutex);
    for (const Bundle* b : bundles())
        if (b == bundle) return;
    bundles().push_back(bundle);
}

std::string string(std::string_view key, const Bundle& bundle) {
    // Noted before the lookup loads anything, so a later change reaches this table. Calling
    // Bundle::lookup directly does not register the bundle.
    noteBundle(&bundle);
    return bundle.lookup(key);
}

// Texts and numbers are counted separately: "%d of %@" with the text "A" and the number 3 gives "3
// of A". A placeholder with no argument left stays as written. Inserted text is not scanned again,
// so a "%@" inside an argument is kept.
std::string format(std::string_view key, const Bundle& bundle, const std::vector<std::string>& texts,
                   const std::vector<std::int64_t>& numbers) {
    const std::string pattern = string(key, bundle);
    std::string out;
    std::size_t t = 0, n = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            const char c = pattern[i + 1];
            if (c == '@' && t < texts.size()) {
                out += texts[t++];
                ++i;
                continue;
            }
            if (c == 'd' && n < numbers.size()) {
                out += std::to_string(numbers[n++]);
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

bool isLanguageTag(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isAlpha(text[i])) ++i;
    if (i < 2 || i > 3) return false;
    while (i < text.size()) {
        if (text[i] != '-' && text[i] != '_') return false;
        std::size_t j = ++i;
        while (j < text.size() && isAlnum(text[j])) ++j;
        // Each part after a separator needs 2 to 8 characters: "zh-Hant-TW" passes, while "de-"
        // fails with a part of length 0.
        if (j - i < 2 || j - i > 8) return false;
        i = j;
    }
    return true;
}

std::optional<std::string> environmentOverride() {
    static const std::optional<std::string> value = []() -> std::optional<std::string> {
        const char* raw = std::getenv("ZELK_ANALYSIS_LANG");
        if (!raw || !*raw) return std::nullopt;
        if (!isLanguageTag(raw)) {
            std::clog << "zelk-vedur: ZELK_ANALYSIS_LANG is not a language tag; ignored\n";
            return std::nullopt;
        }
        return std::string(raw);
    }();
    return value;
}

bool setForcedLanguage(std::optional<std::string> tag) {
    // A refused tag leaves the current language and the loaded tables untouched.
    if (tag && !isLanguageTag(*tag)) return false;
    {
        auto& s = settings();
        std::lock_guard guard(s.mutex);
        s.forced = std::move(tag);
    }
    // Called after the settings mutex is released, because a loading bundle locks its own mutex
    // first and then the settings; the opposite order could deadlock. A load that still read the
    // old value is cleared by this reset.
    resetAll();
    return true;
}

void setPreferredLanguages(std::vector<std::string> tags) {
    std::vector<std::string> kept;
    for (auto& t : tags)
        if (isLanguageTag(t)) kept.push_back(std::move(t));
    {
        auto& s = settings();
        std::lock_guard guard(s.mutex);
        s.preferred = std::move(kept);
    }
    resetAll();
}

void setSearchRoots(std::vector<std::filesystem::path> roots) {
    {
        auto& s = settings();
        std::lock_guard guard(s.mutex);
        s.roots = std::move(roots);
    }
    resetAll();
}

std::vector<std::filesystem::path> searchRoots() {
    auto& s = settings();
    std::lock_guard guard(s.mutex);
    // Returns a copy, so the caller can read files from these folders without holding the lock.
    return s.roots.empty() ? defaultRoots() : s.roots;
}

}  // namespace AnalysisLocalization

const Bundle& kitBundle() {
    static const Bundle bundle("AnalysisKit");
    return bundle;
}

}  // namespace AnalysisKit
