#pragma once

// The conditional-format rules the user switched off, per sheet, kept in the workbook's attachment
// "audit/disabled-rules.json" so they can be listed, switched on again or deleted for good. Two rules are
// the same disabled rule when they are equal apart from their priority. The store is outside undo: a
// stored rule that is active again on its sheet is simply not listed.
//
// The attachment comes from files of any origin: a rule whose ranges leave the grid is not offered (so it
// can never be switched back on into the sheet) but is written back byte for byte, and text that is not
// valid UTF-8 is stored with its bad sequences replaced rather than losing the store. Main thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DiduzCore/Model/ConditionalFormat.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace FeatureAudit {

struct DisabledRules {
    static constexpr const char* attachmentKey = "audit/disabled-rules.json";
    std::map<std::string, std::vector<DiduzCore::ConditionalFormat>> bySheet;  // by the sheet id's decimal text
    std::map<std::string, std::vector<std::string>> unusable;                  // entries kept as their JSON text

    // Never fails: a missing or unreadable attachment gives an empty store.
    static DisabledRules load(const DiduzCore::Workbook& workbook);
    // Removes the attachment when nothing is left; when encoding fails otherwise, keeps the bytes already
    // stored and logs.
    void save(DiduzCore::Workbook& workbook) const;
    // The sheet's stored rules that are not active on it, in the order they were switched off.
    std::vector<DiduzCore::ConditionalFormat> rules(const DiduzCore::Sheet& sheet) const;
    void add(const DiduzCore::ConditionalFormat& rule, std::int64_t sheetID);
    void remove(const DiduzCore::ConditionalFormat& rule, std::int64_t sheetID);
    // Equality apart from the priority.
    static bool same(const DiduzCore::ConditionalFormat& a, const DiduzCore::ConditionalFormat& b);
    friend bool operator==(const DisabledRules&, const DisabledRules&) = default;
};

}  // namespace FeatureAudit
