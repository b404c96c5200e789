#pragma once

// The lookup of every text the data feature shows. Texts are written in the code in English, and the
// English text is the key; a key without a translation shows as itself, so the feature is complete in
// English without any table. Templates ("%@", "%d") are looked up first, then filled.
//
// The tables are "<language>.lproj/Localizable.json" folders below the feature's own folder, installed
// as share/zelk-sheet/l10n/FeatureData (or l10n/FeatureData beside the executable). The language is
// ZELK_DATA_LANGUAGE when it is set and names such a folder, else the language of the user's locale
// (LC_ALL, LC_MESSAGES, LANG) when it has one, else English. Only language tags are taken, so no outside
// text becomes part of a path. The choice is made once, at the first lookup; lookups may run on any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzUI/Design/Localization.hpp"

namespace FeatureData::DataStrings {

std::string string(std::string_view key);
std::string format(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args);
// The language whose table is in use ("en" when none is).
std::string language();
// Whether `text` is a language tag ("fr", "pt_BR", "de-CH").
bool isLanguageTag(std::string_view text);
// Chooses again from `root` (the folder of "*.lproj" folders) with `language` standing for the
// environment's choice; none restores the default choice at the next lookup. For tests.
void reset(std::optional<std::filesystem::path> root = std::nullopt, std::optional<std::string> language = std::nullopt);

}  // namespace FeatureData::DataStrings

namespace FeatureData {
inline std::string L(std::string_view key) { return DataStrings::string(key); }
inline std::string L(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args) {
    return DataStrings::format(key, args);
}
}  // namespace FeatureData
