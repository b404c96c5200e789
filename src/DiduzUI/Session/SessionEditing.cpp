// Cell editing and the edit permission gate of the workbook session.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace DiduzUI {

using namespace DiduzCore;

namespace {
// Limits for an entry that fills the selection, so that a selected whole column or sheet does not
// become millions of written cells.
constexpr std::int64_t fillRowCap = 100'000, fillColCap = 1'000;

// Cuts a range at its far end and keeps its first cell: a whole column ends at row index 99,999.
// Capping a capped range changes nothing, so commitEdit can apply it twice.
RangeRef capped(const RangeRef& r) {
    return RangeRef(r.r0, r.c0, std::min(r.r1, r.r0 + fillRowCap - 1), std::min(r.c1, r.c0 + fillColCap - 1));
}
}  // namespace

namespace {
// The English sentence doubles as the key that L looks up, so changing the wording here also
// changes the key. A reason without a line of its own falls through to the protection message, so
// a new kind of violation needs its own test above that.
std::string_view messageKey(const EditRuleViolation::Reason& reason) {
    using V = EditRuleViolation;
    if (std::holds_alternative<V::ExceedsSheet>(reason)) return "The rows or columns do not fit in the sheet.";
    if (std::holds_alternative<V::SortContainsMerges>(reason)) return "A range that contains merged cells cannot be sorted.";
    if (std::holds_alternative<V::MergeNeedsTwoCells>(reason)) return "A merge needs at least two cells.";
    if (std::holds_alternative<V::MergeWholeRowsOrColumns>(reason)) return "Whole rows or columns cannot be merged.";
    if (std::holds_alternative<V::MergeIntersectsTable>(reason)) return "Cells of a table cannot be merged.";
    if (std::holds_alternative<V::InsertPushesDataOffSheet>(reason)) return "Inserting would push data off the sheet.";
    if (std::holds_alternative<V::SplitsStoredArray>(reason))
        return "Rows and columns cannot be inserted or deleted inside an array the file stored.";
    return "The sheet is protected.";  // locked cells and ranges, protected format and structure
}
}  // namespace

std::string WorkbookSession::message(const EditRuleViolation& v) { return L(messageKey(v.reason())); }

// Makes a refusal heard, by announcement and by beep where the host supplies one. It stores no
// text: callers set statusMessage or editError themselves before calling it.
void WorkbookSession::refuse(const std::string& text) {
    ZELKAccessibility::announce(text, AnnouncementPriority::high);
    if (services_.beep) services_.beep();
}

// A rule check reports a refusal by throwing, and returning normally means yes. This turns that
// into a bool and tells the user why, so callers can simply return when it gives false.
bool WorkbookSession::allowed(const std::function<void()>& check) {
    try {
        engine_->read([&] { check(); });
        return true;
    } catch (const EditRuleViolation& v) {
        statusMessage.set(message(v));
        refuse(statusMessage.get().value_or(""));
        return false;
    } catch (const std::exception&) {
        return false;  // a sheet index that is gone: refused without a message
    }
}

// All ranges must pass, and the first one refused ends the check, so a caller with three ranges
// edits either all of them or none. Without a sheet given, the current one is meant.
bool WorkbookSession::editable(const std::vector<RangeRef>& ranges, EditKind kind, std::optional<std::int64_t> sheet) {
    const std::int64_t s = sheet.value_or(sheetIndex());
    return allowed([&] {
        for (const auto& r : ranges) EditRules::checkProtection(*workbook_, s, r, kind);
    });
}

// For edits that belong to no particular cells, such as column widths or frozen panes: the rule is
// asked without a range.
bool WorkbookSession::editable(EditKind kind, std::optional<std::int64_t> sheet) {
    const std::int64_t s = sheet.value_or(sheetIndex());
    return allowed([&] { EditRules::checkProtection(*workbook_, s, std::nullopt, kind); });
}

// The text an edit starts with. A plain number under a date or time format is offered in a fixed
// year-first form, since the cell's own format may leave parts out: one that shows only month and
// year would lose the day when the text is committed again.
std::string WorkbookSession::editableText(std::int64_t sheet, CellRef cell) const {
    const auto c = engine_->cell(sheet, cell.row, cell.col);
    const auto& display = workspace_->displayProvider;
    if (c && !c->formula && c->value.isNumber() && display) {
        const std::int32_t style =
            engine_->read([&] { return workbook_->sheets[static_cast<std::size_t>(sheet)]->styleID(cell.row, cell.col); });
        const std::string& code = workbook_->styles[style].numberFormat;
        if (display->isDateTime(code)) {
            const double v = c->value.asNumber();
            // The whole part is the day and the fraction the time. 45000.5 is edited with both,
            // 45000 as a date only and 0.75 as the time 18:00:00.
            const bool day = v >= 1, time = v != std::floor(v);
            const char* edit = day && time ? "yyyy-mm-dd hh:mm:ss" : day ? "yyyy-mm-dd" : "hh:mm:ss";
            std::string text = display->display(c->value, edit, std::nullopt, workbook_->date1904).text;
            // A number the date formats cannot show (before their first day, after their last) is shown as
            // hashes: it is edited as its number, which committing unchanged keeps.
            if (!text.empty() && text.find_first_not_of('#') != std::string::npos) return text;
        }
    }
    return engine_->inputText(sheet, cell.row, cell.col, syntax());
}

namespace {
// The typed text fills the placeholder, so the user can still read what would otherwise be lost
// with the edit.
constexpr const char* sheetGoneKey = "The sheet being edited was deleted, so \u201C%@\u201D was not stored.";
}  // namespace

// Starts an edit of the active cell, unless one is already open or the cell is protected. A given
// text replaces the content, even an empty one; without a text the edit starts from what the cell
// holds.
void WorkbookSession::beginEdit(std::optional<std::string> text, bool quick, bool inFormulaBar) {
    if (isEditing.get()) return;
    const CellRef cell = selection().active;
    const std::int64_t sheet = sheetIndex();
    if (!editable({RangeRef(cell)}, EditKind::content, sheet)) return;
    editSheet.set(sheet);
    // The index kept above can come to mean another sheet once sheets are added or deleted. The id
    // is what cancelEdit and commitEdit use to find the sheet again.
    editSheetID_ = this->sheet().id();
    editCell.set(cell);
    editText.set(text ? *text : editableText(sheet, cell));
    editIsQuick.set(quick);
    editInFormulaBar.set(inFormulaBar);
    editError.set(std::nullopt);
    pointing.reset();
    // Set last, when all the other fields already describe the new edit.
    isEditing.set(true);
    invalidate(false);
}

// Ends the edit but leaves editText and editCell as they are. Telling the views is left to the
// caller, which may still have to switch sheets first.
void WorkbookSession::closeEdit() {
    isEditing.set(false);
    editError.set(std::nullopt);
    pointing.reset();
}

void WorkbookSession::userEdited(const std::string& text) {
    // A view that reports back the text it was just given must not drop the pointing state or the
    // error.
    if (text == editText.get()) return;
    editText.set(text);
    pointing.reset();
    editError.set(std::nullopt);
    invalidate(false);
}

void WorkbookSession::cancelEdit() {
    if (!isEditing.get()) return;
    closeEdit();
    // The user may have gone to another sheet during the edit, so cancelling returns to the edit's
    // own sheet. If that sheet is gone, the current one stays.
    if (auto at = workbook_->sheetIndex(editSheetID_); at && sheetIndex() != *at) workbook_->activeSheet = *at;
    invalidate(false);
}

// The result says whether the edit is over, not whether the text was stored: true also stands for
// a deleted sheet, a protected cell or no open edit. False means that the edit stays open with
// editError set, after a blocking validation or a text that does not parse.
bool WorkbookSession::commitEdit(std::optional<MoveDirection> move, bool fillSelection) {
    if (!isEditing.get()) return true;
    const std::string text = editText.get();
    const CellRef cell = editCell.get();
    // The edit's sheet by its id: one deleted while its formula was being pointed at from another sheet
    // ends the edit, rather than writing into whichever sheet took its place.
    const auto found = workbook_->sheetIndex(editSheetID_);
    if (!found) {
        closeEdit();
        statusMessage.set(L(sheetGoneKey, {text}));
        refuse(*statusMessage.get());
        invalidate(false);
        return true;
    }
    const std::int64_t sheet = *found;

    if (auto& validator = workspace_->validator) {
        ValidationOutcome outcome = validator->validate(*workbook_, *engine_, sheet, cell, text);
        // Only a failed outcome that also blocks keeps the edit open; any other lets the commit go
        // on.
        if (!outcome.ok && outcome.blocking) {
            editError.set(outcome.title.empty() ? outcome.message
                                                : L("%@: %@", {outcome.title, outcome.message}));
            refuse(*editError.get());
            return false;
        }
    }
    // A trial run whose result is dropped. It has to come before closeEdit, because the writing
    // loop below swallows exceptions and a bad formula would vanish without a message.
    try {
        (void)parser_->parse(text);
    } catch (const ParseError& e) {
        editError.set(e.message());
        refuse(e.message());
        return false;
    } catch (const std::exception& e) {
        editError.set(std::string(e.what()));
        return false;
    }

    closeEdit();
    // After pointing at cells of another sheet, the edit's own sheet is shown again before the
    // selection is read for a fill and before the final move.
    if (sheetIndex() != sheet) workbook_->activeSheet = sheet;

    // Refused by protection, the edit is closed all the same: the views hear of it and put the cell's own
    // content back in place of the typed text.
    std::vector<RangeRef> targets;
    if (fillSelection) {
        // Capped before the permission check, so that locked cells beyond the part to be written
        // do not refuse the entry.
        for (const auto& r : selection().ranges) targets.push_back(capped(r));
        if (!editable(targets, EditKind::content, sheet)) {
            invalidate(false);
            return true;
        }
    } else {
        targets.push_back(RangeRef(cell));
        if (!EditRules::canEditContent(*workbook_, sheet, cell)) {
            statusMessage.set(L("The sheet is protected."));
            if (services_.beep) services_.beep();
            invalidate(false);
            return true;
        }
    }

    const std::string sheetName = workbook_->sheets[static_cast<std::size_t>(sheet)]->name();
    perform("Typing", MutationOrigin::interface, [&](CalcEngine& engine) {
        for (const auto& target : targets) {
            const RangeRef r = capped(target);
            for (std::int64_t row = r.r0; row <= r.r1; ++row)
                for (std::int64_t col = r.c0; col <= r.c1; ++col) {
                    try {
                        // Other cells of a fill get the formula moved by their distance from the
                        // edited cell: =A1 typed in B1 is shifted by two rows for B3 and becomes
                        // =A3. Texts that are no formula go on to setInput unchanged.
                        if (fillSelection && (row != cell.row || col != cell.col)) {
                            auto parsed = parser_->parse(text);
                            if (const Expr* f = parsed.input.formulaIf()) {
                                auto shifted = RefTransform::shift(row - cell.row, col - cell.col).apply(*f, sheetName);
                                engine.set(sheet, row, col, CellInput::formula(std::move(shifted)));
                                continue;
                            }
                        }
                        engine.setInput(sheet, row, col, text, *parser_);
                    } catch (const std::exception&) {
                        // One refused cell does not stop the others.
                    }
                }
        }
        // Runs inside the same perform call as the entry, and only for a single cell, not for a
        // fill.
        if (!fillSelection && workspace_->entryGrowth) workspace_->entryGrowth(engine, sheet, cell, text);
    });
    // Reached only after the write; the refusals above return earlier and leave the active cell in
    // place.
    if (move) advance(*move);
    return true;
}

// Stores a chosen value without opening an edit or touching an open one. The index comes from the
// caller and is checked first, as the sheet may be gone by then; false means that nothing was
// written.
bool WorkbookSession::enterValue(std::int64_t sheet, CellRef cell, const Value& value) {
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(workbook_->sheets.size())) return false;
    if (!editable({RangeRef(cell)}, EditKind::content, sheet)) return false;
    // The value goes in as it stands: a list read from a file may hold "=..." or "1e3" as text, and
    // picking it must neither run it nor read it again by the desktop's locale.
    const bool clears = value.isBlank() || (value.isText() && value.description().empty());
    perform("Choose Value", MutationOrigin::interface, [&](CalcEngine& engine) {
        // An empty text is stored as a blank, so choosing it empties the cell rather than leaving
        // a text of no length in it.
        engine.set(sheet, cell.row, cell.col, clears ? CellInput::blank() : CellInput::value(value));
    });
    return true;
}

}  // namespace DiduzUI
