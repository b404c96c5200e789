#pragma once

// The text lookup of every analysis module. Texts are written in the code as English sentences, which are
// also the keys; each module owns one string table per language, a JSON object {key: text} installed as
// share/zelk-sheet/l10n/<Module>/<lang>.json. The English texts are the keys themselves, so English needs
// no table and a missing table or entry shows the English key.
//
// Which language: a forced language (setForcedLanguage), else ZELK_ANALYSIS_LANG (read once per process),
// then the user's preferred languages as the desktop layer hands them over (setPreferredLanguages), then
// English: the first of them that the module has a table of. A language is accepted only as a language tag ([A-Za-z]{2,3}([-_][A-Za-z0-9]{2,8})*), so no
// outside text ever becomes part of a path.
//
// Tables are looked for beside the executable first (<exe dir>/l10n, <exe dir>/../share/zelk-sheet/l10n),
// then under the install prefix. Thread-safe: run functions look texts up on worker threads.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace AnalysisKit {

// The string tables of one module ("AnalysisKit", "FeatureAnalysis", "StatsBasic", "StatsModels", ...).
class Bundle {
  public:
    explicit Bundle(std::string module) : module_(std::move(module)) {}
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    const std::string& module() const { return module_; }
    // The translation of `key` in the chosen language, or the key itself.
    std::string lookup(std::string_view key) const;
    // The language whose table is in use ("en" when none is).
    std::string language() const;
    // Forgets the chosen table, so the next lookup chooses again (tests, a change of forced language).
    void reset() const;

  private:
    void load() const;  // under mutex_
    std::string module_;
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable std::string language_ = "en";
    mutable std::map<std::string, std::string, std::less<>> table_;
};

namespace AnalysisLocalization {

// The text of `key` in `bundle`'s module.
std::string string(std::string_view key, const Bundle& bundle);
// string() followed by replacing the placeholders in order: each "%@" by the next text argument, each
// "%d" by the next integer argument.
std::string format(std::string_view key, const Bundle& bundle, const std::vector<std::string>& texts,
                   const std::vector<std::int64_t>& numbers = {});

// Whether the text is a language tag as accepted here.
bool isLanguageTag(std::string_view text);
// ZELK_ANALYSIS_LANG, read on the first call; none when unset or not a language tag.
std::optional<std::string> environmentOverride();
// A language that wins over everything else (none clears it); refused (false) when not a language tag.
// Every bundle chooses its table again on its next lookup.
bool setForcedLanguage(std::optional<std::string> tag);
// The user's languages in order of preference ("de-CH", "de", "en"); tags that are not language tags are
// dropped. Every bundle chooses again.
void setPreferredLanguages(std::vector<std::string> tags);
// The folders searched for tables, in order (tests replace them; an empty list restores the defaults).
void setSearchRoots(std::vector<std::filesystem::path> roots);
std::vector<std::filesystem::path> searchRoots();

}  // namespace AnalysisLocalization

// The framework's own texts.
const Bundle& kitBundle();
// Shorthands for the framework's texts.
inline std::string L(std::string_view key) { return AnalysisLocalization::string(key, kitBundle()); }

}  // namespace AnalysisKit
