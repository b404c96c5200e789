/*
 * Turns keys, menu choices and action names into calls on the workbook session. keyDown deals with
 * cursor keys, deletion and typing; named actions are looked up in one table and carried out by
 * perform, which asks isEnabled before it acts. contextMenu first brings the selection in line
 * with the place clicked, because the actions it offers work on the selection. Notes and links are
 * asked for through the prompt callback and then written to the sheet's metadata inside the
 * session's perform.
 */
#include "DiduzUI/Grid/GridCommands.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "DiduzCore/Model/Comment.hpp"
#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzCore/Model/Hyperlink.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "Platform/Calendar.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzUI {

using namespace DiduzCore;

void GridCommands::selectCell(CellRef cell, bool extend) {
    WorkbookSession& s = model_.session();
    // Callers may pass a position beyond the sheet; it ends on the nearest edge instead.
    cell.row = std::clamp<std::int64_t>(cell.row, 0, lastRow);
    cell.col = std::clamp<std::int64_t>(cell.col, 0, lastCol);
    s.scrollTarget = cell;
    if (extend) {
        s.selectCell(cell, true, false);
    } else {
        // Without extend the old ranges are dropped, and anchor and active cell coincide, so a
        // later extension starts from this cell.
        SheetSelection sel;
        sel.active = sel.anchor = cell;
        sel.ranges = {RangeRef(cell)};
        s.setSelection(sel);
    }
    s.invalidate(false);
}

// Moves the cursor by one page of rows and the view by the same distance, so the cursor keeps its
// height on screen as far as the scroll range allows.
void GridCommands::pageMove(bool down, bool extend) {
    const CellRef a = model_.session().selection().active;
    const std::int64_t p = model_.pageRows();
    // The target stays on the sheet: a page of 30 rows up from row 10 gives -20, which becomes 0.
    std::int64_t n = std::max<std::int64_t>(0, down ? a.row + p : a.row - p);
    n = std::min(n, lastRow);
    // The distance is the difference of two row offsets and not a row count times a height,
    // because rows may differ in height or be hidden. Going up it is negative.
    model_.setScroll(model_.scrollX(), model_.scrollY() + model_.rows().offset(n) - model_.rows().offset(a.row));
    selectCell(CellRef{n, a.col}, extend);
}

namespace {

// Tab is tested separately by the caller. Return and Enter are left out on purpose: they open a
// selected object, which must still be selected when they are handled.
bool movesTheCursor(GridKey key) {
    switch (key) {
    case GridKey::left:
    case GridKey::right:
    case GridKey::up:
    case GridKey::down:
    case GridKey::home:
    case GridKey::end:
    case GridKey::pageUp:
    case GridKey::pageDown: return true;
    default: return false;
    }
}

}  // namespace

// Returns true when the grid used the key and false when it is left to the caller. Cases that
// return finish the key; the ones that break fall through to the typing code at the end.
bool GridCommands::keyDown(const KeyEvent& e) {
    WorkbookSession& s = model_.session();
    const Modifiers& m = e.modifiers;
    const CellRef active = s.selection().active;
    // The used range is only worked out for End, hence the lambda. An empty sheet counts as A1, so
    // End has somewhere to go.
    auto used = [&] {
        return s.read([&] { return s.sheet().cells().usedRange(true).value_or(RangeRef(0, 0, 0, 0)); });
    };
    // The cursor moving on selects cells again: a Delete after it clears the cell it reached, not the
    // object selected before.
    if ((movesTheCursor(e.key) || e.key == GridKey::tab) && s.selectedObjectID.get()) {
        s.selectedObjectID.set(std::nullopt);
        s.invalidate(false);
    }
    switch (e.key) {
    case GridKey::returnKey:
    case GridKey::enter:
        // A selected chart opens; otherwise the cursor moves on.
        if (s.selectedObject()) perform(GridAction::openSelectedObject);
        else s.advance(m.shift ? MoveDirection::up : MoveDirection::down);
        return true;
    case GridKey::tab: s.advance(m.shift ? MoveDirection::left : MoveDirection::right); return true;
    case GridKey::space: {
        // Control with Space widens the primary range to whole columns, Shift with Space to whole
        // rows. Control is tested first and wins when both are held; a plain Space is typed into
        // the cell.
        if (m.command) return false;
        const RangeRef r = s.selection().primary();
        if (m.control) {
            s.selectCols(r.c0, r.c1, false);
            return true;
        }
        if (m.shift) {
            s.selectRows(r.r0, r.r1, false);
            return true;
        }
        break;  // typing
    }
    case GridKey::backspace:
    case GridKey::forwardDelete: deleteSelection(); return true;
    case GridKey::escape:
        // Escape gives up the marked copy source and the object selection in one press. The cell
        // selection stays.
        if (s.clipSource.get()) {
            s.clipSource.set(std::nullopt);
            s.invalidate(false);
        }
        s.selectedObjectID.set(std::nullopt);
        s.invalidate(false);
        return true;
    case GridKey::home:
        // Home goes to the first column that is not frozen: with 2 frozen columns that is column
        // C. With command it goes to the first cell below and right of the frozen part.
        selectCell(m.command ? CellRef{model_.frozenRows(), model_.frozenCols()} : CellRef{active.row, model_.frozenCols()},
                   m.shift);
        return true;
    case GridKey::end: {
        const RangeRef u = used();
        // End stops at the last used column of the whole sheet, which may lie beyond the last
        // filled cell of this row.
        selectCell(m.command ? CellRef{u.r1, u.c1} : CellRef{active.row, u.c1}, m.shift);
        return true;
    }
    case GridKey::pageUp:
    case GridKey::pageDown: pageMove(e.key == GridKey::pageDown, m.shift); return true;
    case GridKey::left:
    case GridKey::right:
    case GridKey::down:
    case GridKey::up: {
        const MoveDirection d = e.key == GridKey::left    ? MoveDirection::left
                                : e.key == GridKey::right ? MoveDirection::right
                                : e.key == GridKey::down  ? MoveDirection::down
                                                          : MoveDirection::up;
        // Command and control both turn a single step into a jump to the edge; shift extends the
        // selection in either case.
        if (m.command || m.control) s.moveToEdge(d, m.shift);
        else s.move(d, m.shift);
        return true;
    }
    case GridKey::f2: s.beginEdit(std::nullopt, false, false); return true;
    case GridKey::other:
        // Combinations with command are not typing. They are declined here, before their text
        // could start an edit.
        if (m.command) return false;
        if (m.control) {
            // Control with U edits the cell like F2. The comparison ignores case, so it also works
            // with caps lock on; other control combinations are declined.
            if (Platform::toLower(e.charactersIgnoringModifiers) == "u") {
                s.beginEdit(std::nullopt, false, false);
                return true;
            }
            return false;
        }
        break;
    }
    // Typing: a printable first character starts a quick edit with what was typed.
    if (e.text.empty()) return false;
    std::size_t i = 0;
    const char32_t first = Platform::decodeUTF8(e.text, i);
    // Control characters, delete and the private-use code points from F700 to F8FF are not text to
    // enter. Only the first character is tested, but an accepted text is passed on whole, so input
    // of several characters is kept.
    if (first < 0x20 || first == 0x7F || (first >= 0xF700 && first <= 0xF8FF)) return false;
    s.beginEdit(e.text, true, false);
    return true;
}

namespace {
// One table serves both directions. Each name and each action occurs once, which keeps the two
// lookups inverse to each other; a second entry for an action would be ignored by actionID.
constexpr std::pair<std::string_view, GridAction> actionIDs[] = {
    {"edit.copy", GridAction::copy},
    {"edit.cut", GridAction::cut},
    {"edit.paste", GridAction::paste},
    {"edit.pasteValues", GridAction::pasteValues},
    {"edit.pasteFormats", GridAction::pasteFormats},
    {"edit.pasteTransposed", GridAction::pasteTransposed},
    {"edit.selectAll", GridAction::selectAll},
    {"edit.fillDown", GridAction::fillDown},
    {"edit.fillRight", GridAction::fillRight},
    {"edit.clearContents", GridAction::clearContents},
    {"edit.clearFormats", GridAction::clearFormats},
    {"format.bold", GridAction::toggleBold},
    {"format.italic", GridAction::toggleItalic},
    {"format.underline", GridAction::toggleUnderline},
    {"format.strikethrough", GridAction::toggleStrikethrough},
    {"format.merge", GridAction::toggleMerge},
    {"view.toggleFormulas", GridAction::toggleFormulas},
    {"data.sortAscending", GridAction::sortAscending},
    {"data.sortDescending", GridAction::sortDescending},
    {"grid.insertToday", GridAction::insertToday},
    {"grid.selectColumns", GridAction::selectColumns},
    {"grid.selectRows", GridAction::selectRows},
};
}  // namespace

std::optional<GridAction> gridActionFor(std::string_view actionID) {
    for (const auto& [id, action] : actionIDs)
        if (id == actionID) return action;
    return std::nullopt;
}

// Actions without an entry, such as insertRows, give an empty view. The names are string literals,
// so the returned view stays valid.
std::string_view actionID(GridAction action) {
    for (const auto& [id, a] : actionIDs)
        if (a == action) return id;
    return {};
}

// The result says whether the name is known and not whether something happened: a known action
// that is disabled at the moment does nothing and still returns true.
bool GridCommands::perform(std::string_view actionID) {
    const auto action = gridActionFor(actionID);
    if (!action) return false;
    perform(*action);
    return true;
}

void GridCommands::insertToday() {
    // Today's date as typed input, the serial cut to its whole day; stored only when the edit commits.
    WorkbookSession& s = model_.session();
    const auto now = std::chrono::time_point_cast<Platform::Instant::duration>(std::chrono::system_clock::now());
    // The fields are taken in the default time zone, so near midnight the date is the user's and
    // not that of UTC.
    const auto fields = Platform::civilFields(now, Platform::defaultTimeZoneID());
    if (!fields) return;
    const double serial = std::floor(DateSerial::serial(fields->year, fields->month, fields->day, false));
    // The serial is only a step on the way to text. The edit receives the date in the form
    // yyyy-mm-dd as if typed, and Escape or a commit then treats it like other input.
    s.beginEdit(s.workspace().displayProvider->display(Value::num(serial), "yyyy-mm-dd", std::nullopt, false).text,
                true, false);
}

// Delete, Backspace and Edit ▸ Delete act on what is selected: the selected object when there is one
// (its cells, often its own data, stay), else the contents of the selected cells.
void GridCommands::deleteSelection() {
    WorkbookSession& s = model_.session();
    // Both delete keys and the clearContents action come through here, so keyboard and menu agree
    // on what is deleted.
    if (const auto object = s.selectedObject()) s.removeObject(object->id);
    else s.clearSelection(ClearMode::contents);
}

std::vector<MenuItem> GridCommands::contextMenu(double x, double y) {
    WorkbookSession& s = model_.session();
    // While an edit is open the selection must not move under it, so there is no menu.
    if (s.isEditing.get()) return {};
    const Hit h = interaction_.hit(x, y);
    const RangeRef last = s.selection().primary();
    const bool lastWholeRows = last.c0 == 0 && last.c1 == lastCol;
    const bool lastWholeCols = last.r0 == 0 && last.r1 == lastRow;
    if (auto* c = std::get_if<Hit::ColHeader>(&h.what)) {
        // A click inside a selection of whole columns keeps it: with B to D selected, a click on C
        // offers to delete all three, while a click on F selects F alone first. Row headers below
        // work the same way.
        if (!(lastWholeCols && last.c0 <= c->col && c->col <= last.c1)) s.selectCols(c->col, c->col, false);
    } else if (auto* r = std::get_if<Hit::RowHeader>(&h.what)) {
        if (!(lastWholeRows && last.r0 <= r->row && r->row <= last.r1)) s.selectRows(r->row, r->row, false);
    } else if (auto* cell = std::get_if<Hit::Cell>(&h.what)) {
        // The test covers every selected range and not only the primary one, so a click in any of
        // them leaves a multiple selection intact.
        if (!s.selection().contains(cell->cell.row, cell->cell.col)) s.select(RangeRef(cell->cell));
    } else if (auto* o = std::get_if<Hit::Object>(&h.what)) {
        // An object gets a short menu of its own. It is selected first because both entries act on
        // the selected object.
        s.selectedObjectID.set(s.sheet().meta().objects[o->index].id);
        s.invalidate(false);
        return {MenuItem{L("Edit\u2026"), GridAction::openSelectedObject}, MenuItem{L("Delete"), GridAction::deleteSelectedObject}};
    }
    // Read again, since the click may have changed the selection. The menu has to describe what
    // its actions will now act on.
    const RangeRef r = s.selection().primary();
    // Rows are tested first below, so with the whole sheet selected, where both are true, the row
    // commands are offered.
    const bool rows = r.c0 == 0 && r.c1 == lastCol, cols = r.r0 == 0 && r.r1 == lastRow;
    std::vector<MenuItem> items;
    // Only the label is translated; the action travels beside it, so the choice does not depend on
    // the language.
    auto add = [&](std::string_view key, GridAction a) { items.push_back(MenuItem{L(key), a}); };
    // An item without label and action stands for a separator.
    auto separator = [&] { items.push_back(MenuItem{}); };
    add("Cut", GridAction::cut);
    add("Copy", GridAction::copy);
    add("Paste", GridAction::paste);
    add("Paste Values", GridAction::pasteValues);
    add("Paste Formatting", GridAction::pasteFormats);
    add("Paste Transposed", GridAction::pasteTransposed);
    separator();
    if (rows) {
        add("Insert Rows", GridAction::insertRows);
        add("Delete Rows", GridAction::deleteRows);
        add("Hide Rows", GridAction::hideRows);
        add("Unhide Rows", GridAction::unhideRows);
    } else if (cols) {
        add("Insert Columns", GridAction::insertColumns);
        add("Delete Columns", GridAction::deleteColumns);
        add("Hide Columns", GridAction::hideColumns);
        add("Unhide Columns", GridAction::unhideColumns);
        add("Autofit Column Width", GridAction::autofitSelection);
    } else {
        add("Insert Rows", GridAction::insertRows);
        add("Insert Columns", GridAction::insertColumns);
        add("Delete Rows", GridAction::deleteRows);
        add("Delete Columns", GridAction::deleteColumns);
    }
    separator();
    add("Clear Contents", GridAction::clearContents);
    add("Clear Formatting", GridAction::clearFormats);
    add("Merge / Unmerge Cells", GridAction::toggleMerge);
    separator();
    add("Sort Ascending", GridAction::sortAscending);
    add("Sort Descending", GridAction::sortDescending);
    separator();
    // The note and the link of the active cell.
    const CellRef active = s.selection().active;
    // The title tells adding from editing, and deletion is offered only where there is a note. The
    // active cell is read after the click has taken effect.
    const bool hasNote = s.sheet().meta().comments.count(active) > 0;
    add(hasNote ? "Edit Note\u2026" : "Add Note\u2026", GridAction::editNote);
    if (hasNote) add("Delete Note", GridAction::deleteNote);
    add(s.sheet().meta().hyperlinks.count(active) ? "Edit Link\u2026" : "Add Link\u2026", GridAction::editLink);
    return items;
}

void GridCommands::perform(GridAction a) {
    WorkbookSession& s = model_.session();
    // This check guards every route into an action, by name or directly, so the cases below need
    // not repeat it.
    if (!isEnabled(a)) return;
    switch (a) {
    case GridAction::copy: s.copy(false); break;
    case GridAction::cut: s.copy(true); break;
    case GridAction::paste: s.paste(PasteMode::all, false); break;
    case GridAction::pasteValues: s.paste(PasteMode::values, false); break;
    case GridAction::pasteFormats: s.paste(PasteMode::formats, false); break;
    case GridAction::pasteTransposed: s.paste(PasteMode::all, true); break;
    case GridAction::selectAll: s.selectAll(); break;
    case GridAction::clearContents: deleteSelection(); break;
    case GridAction::openSelectedObject:
        if (const auto object = s.selectedObject())
            if (const ObjectRenderer* renderer = s.workspace().renderer(object->kind); renderer && renderer->open)
                renderer->open(*object, s);
        break;
    case GridAction::deleteSelectedObject:
        if (const auto object = s.selectedObject()) s.removeObject(object->id);
        break;
    case GridAction::clearFormats: s.clearSelection(ClearMode::formats); break;
    case GridAction::insertRows: s.insertRows(); break;
    case GridAction::insertColumns: s.insertCols(); break;
    case GridAction::deleteRows: s.deleteRows(); break;
    case GridAction::deleteColumns: s.deleteCols(); break;
    // The first argument chooses rows (true) or columns (false), the second hides or shows.
    case GridAction::hideRows: s.setHidden(true, true); break;
    case GridAction::unhideRows: s.setHidden(true, false); break;
    case GridAction::hideColumns: s.setHidden(false, true); break;
    case GridAction::unhideColumns: s.setHidden(false, false); break;
    case GridAction::toggleMerge: s.toggleMerge(); break;
    case GridAction::sortAscending: s.sortSelection(true); break;
    case GridAction::sortDescending: s.sortSelection(false); break;
    case GridAction::autofitSelection: {
        // One undo step for the whole selection, as the user asked for it in one go.
        const RangeRef r = s.selection().primary();
        s.asOneStep("Column Width", [&] {
            // At most 201 columns are measured, so a selection of whole rows does not measure
            // every column of the sheet: starting at column 1 the loop ends at 201 or earlier.
            for (std::int64_t c = r.c0; c <= std::min(r.c1, r.c0 + 200); ++c) autofitColumn(interaction_, model_, cache_, c);
        });
        break;
    }
    case GridAction::fillDown: s.fillDown(); break;
    case GridAction::fillRight: s.fillRight(); break;
    case GridAction::toggleBold: s.toggleBold(); break;
    case GridAction::toggleItalic: s.toggleItalic(); break;
    case GridAction::toggleUnderline: s.toggleUnderline(); break;
    case GridAction::toggleStrikethrough: s.toggleStrikethrough(); break;
    case GridAction::toggleFormulas:
        s.showFormulas.set(!s.showFormulas.get());
        s.invalidate(false);
        break;
    case GridAction::insertToday: insertToday(); break;
    case GridAction::editNote: editNote(); break;
    case GridAction::deleteNote: deleteNote(); break;
    case GridAction::editLink: editLink(); break;
    case GridAction::selectColumns: {
        // Only the primary range is widened to full columns; further ranges of a multiple
        // selection are not consulted.
        const RangeRef r = s.selection().primary();
        s.selectCols(r.c0, r.c1, false);
        break;
    }
    case GridAction::selectRows: {
        const RangeRef r = s.selection().primary();
        s.selectRows(r.r0, r.r1, false);
        break;
    }
    }
}

// The note of the active cell, through a prompt: an empty text removes the note. An edited note keeps
// its author and takes today's date; a new one is the user's.
void GridCommands::editNote() {
    WorkbookSession& s = model_.session();
    // Without a prompt callback there is no way to ask, so the sheet stays untouched.
    if (!prompt.ask) return;
    // The cell is fixed before asking, so the note goes to the cell named in the prompt.
    const CellRef cell = s.selection().active;
    const auto& comments = s.sheet().meta().comments;
    const auto existing = comments.find(cell);
    // A copy, so that the author is still at hand after the prompt without relying on an iterator
    // into the sheet's map.
    const std::optional<CellComment> before =
        existing == comments.end() ? std::nullopt : std::optional<CellComment>(existing->second);
    const auto text = prompt.ask(L("Note"), cell.a1(), before ? before->text : std::string(), true);
    // No text means the prompt was cancelled and changes nothing, unlike an empty text, which
    // removes the note.
    if (!text) return;
    std::optional<CellComment> after;
    if (!text->empty()) {
        // The user's name is only needed for a new note; without a callback for it the author is
        // left empty.
        const std::string author = before ? before->author : (prompt.userName ? prompt.userName() : std::string());
        after = CellComment(author, *text, true,
                            CellComment::dateFromInstant(std::chrono::time_point_cast<Platform::Instant::duration>(
                                std::chrono::system_clock::now())));
    }
    const std::int64_t sheet = s.sheetIndex();
    s.perform("Edit Note", MutationOrigin::interface, [&](CalcEngine& e) {
        e.editMeta(sheet, [&](SheetMeta& m) {
            // The comment is replaced as a whole, which is why its author was carried over above.
            if (after) m.comments[cell] = *after;
            else m.comments.erase(cell);
        });
    });
}

void GridCommands::deleteNote() {
    WorkbookSession& s = model_.session();
    const CellRef cell = s.selection().active;
    // Leaving early keeps a cell without a note from producing a Delete Note step that changes
    // nothing.
    if (!s.sheet().meta().comments.count(cell)) return;
    const std::int64_t sheet = s.sheetIndex();
    s.perform("Delete Note", MutationOrigin::interface,
              [&](CalcEngine& e) { e.editMeta(sheet, [&](SheetMeta& m) { m.comments.erase(cell); }); });
}

// The link of the active cell, through a prompt: the target is stored as typed (opening it goes through
// the link policy); an empty text or the bare "https://" removes the link.
void GridCommands::editLink() {
    WorkbookSession& s = model_.session();
    if (!prompt.ask) return;
    const CellRef cell = s.selection().active;
    const auto& links = s.sheet().meta().hyperlinks;
    const auto existing = links.find(cell);
    const auto text = prompt.ask(L("Link"), L("URL (https://\u2026, mailto:\u2026) or #Sheet!A1"),
                                 existing == links.end() ? std::string("https://") : existing->second.target, false);
    if (!text) return;
    const bool remove = text->empty() || *text == "https://";
    const std::int64_t sheet = s.sheetIndex();
    s.perform("Edit Link", MutationOrigin::interface, [&](CalcEngine& e) {
        e.editMeta(sheet, [&](SheetMeta& m) {
            if (remove) m.hyperlinks.erase(cell);
            else m.hyperlinks[cell] = Hyperlink(*text);
        });
    });
}

// Hands over the chosen Value itself and not its text, so a number or date need not be parsed back
// from what the list displayed.
void GridCommands::pickDropdownItem(const Value& value) {
    WorkbookSession& s = model_.session();
    s.enterValue(s.sheetIndex(), s.selection().active, value);
}

}  // namespace DiduzUI
