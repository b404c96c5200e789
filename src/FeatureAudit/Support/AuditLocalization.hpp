#pragma once

// The audit feature's texts: English keys looked up in string tables, with an optional forced language.
// Tables come from a source the toolkit layer installs (the application embeds them as resources); a
// key without a translation, or a language without a table, shows the English key, so the feature is
// complete in English without any table.
//
// Thread safety: lookups may run on any thread while the language is switched; the tables in use are
// held in atomic shared pointers, so a lookup sees the old table or the new one, never a torn one.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Audit/Auditor/AuditModel.hpp"
#include "Audit/Tables/TableProfile.hpp"
#include "DiduzUI/Design/Localization.hpp"

namespace FeatureAudit {

class AuditLocalization {
  public:
    // One language's strings: English key to translated text.
    struct Table {
        std::string language;  // "de", "fr", ...
        std::map<std::string, std::string, std::less<>> strings;
    };
    // Gives the table of a two-letter language code, or nothing when the feature has none.
    using Source = std::function<std::shared_ptr<const Table>(std::string_view language)>;

    AuditLocalization() = delete;

    // Installs where tables come from and picks the first of `preferred` (such as the desktop's
    // ui languages, "de-CH", "en-US") that has a table, by its first two letters. No match: English.
    static void install(Source source, const std::vector<std::string>& preferred);
    // The translated text, or the key when the table in use has none.
    static std::string string(std::string_view key);
    // Looked up, then filled printf-style (%d an integer, %@ a text).
    static std::string format(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args);
    // No language: back to the preferred table (true). A language whose first two letters name no
    // table: false and nothing changes.
    static bool use(std::optional<std::string_view> language);
    // The table that serves a language code by its first two letters, or nothing.
    static std::shared_ptr<const Table> table(std::string_view language);
    // The language of the table in use, "en" without one.
    static std::string language();
};

// Shorthand for the feature's lookups.
inline std::string T(std::string_view key) { return AuditLocalization::string(key); }
inline std::string T(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args) {
    return AuditLocalization::format(key, args);
}

struct AuditRuleTitles {
    // The rule's title for a raw value ("errorValue"), or nothing.
    static std::optional<std::string> title(std::string_view rawValue);
    static constexpr int count = 21;
};

// The severity's symbol and texts (looked up).
std::string_view symbol(Audit::AuditSeverity s);
std::string label(Audit::AuditSeverity s);
std::string pluralLabel(Audit::AuditSeverity s);
// The title of a column's inferred type (looked up), as its type pill reads.
std::string typeTitle(Audit::InferredColumnType t);

}  // namespace FeatureAudit
