#pragma once

// The rules and operations behind the Named Ranges dialog: which texts may be names and references, the
// reference text of a range, a proposed name for a range, and the listing, adding, re-pointing, deleting
// and going to of names. Every change is one undoable edit of the session. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/DefinedName.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace FeatureAudit {

struct NameProblem {
    enum class Kind : std::uint8_t {
        empty, tooLong, invalidStart, invalidCharacter, looksLikeReference, reserved, duplicate, tableConflict,
        emptyReference, invalidReference,
    };
    Kind kind = Kind::empty;
    std::string character;  // the first refused character, for invalidCharacter
    // The English message key (looked up for display).
    std::string_view messageKey() const;
    friend bool operator==(const NameProblem&, const NameProblem&) = default;
};

namespace NameRules {
// The first problem of the proposed name (trimmed of spaces and tabs), or nothing.
std::optional<NameProblem> validate(std::string_view name, const DiduzCore::Workbook& workbook,
                                    std::optional<std::int64_t> scopeSheetID, std::optional<std::string_view> replacing);
// Upper-cased text shaped like an R1C1 reference: R, C, R12, C3, R1C1.
bool isR1C1(std::string_view upper);
// The text to store (trimmed, one leading "=" removed), or the problem.
struct ReferenceCheck {
    std::optional<std::string> text;
    std::optional<NameProblem> problem;
};
ReferenceCheck validate(std::string_view reference);
// Sheet1!$A$1:$B$5 (the sheet name quoted when it must be).
std::string reference(std::string_view sheetName, const DiduzCore::RangeRef& range);
// A valid name from the text above, left of or in the range's top-left cell, else Name1, Name2, ...
std::string suggestion(const DiduzCore::RangeRef& range, const DiduzCore::Sheet& sheet, const DiduzCore::Workbook& workbook);
// The selection's reference text: the primary range clipped to the used area, sheet-qualified, absolute.
std::string selectionReference(const DiduzUI::WorkbookSession& session);
}  // namespace NameRules

namespace NameActions {
struct Entry {
    std::string key;
    DiduzCore::DefinedName name;
    std::optional<std::string> scope;
    std::string preview;
    bool isBroken = false;
    friend bool operator==(const Entry&, const Entry&) = default;
};
// The visible names with a preview of their value, sorted by name (collated, case-insensitive,
// numbers in numeric order). Evaluates each name once, under the engine's read section, without
// recalculating.
std::vector<Entry> entries(DiduzUI::WorkbookSession& session);
std::optional<NameProblem> add(std::string_view name, std::string_view reference, std::optional<std::string> comment,
                               DiduzUI::WorkbookSession& session);
std::optional<NameProblem> update(const DiduzCore::DefinedName& name, std::string_view reference,
                                  DiduzUI::WorkbookSession& session);
void remove(const DiduzCore::DefinedName& name, DiduzUI::WorkbookSession& session);
bool go(const DiduzCore::DefinedName& name, DiduzUI::WorkbookSession& session);
}  // namespace NameActions

}  // namespace FeatureAudit
