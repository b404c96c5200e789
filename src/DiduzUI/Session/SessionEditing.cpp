// Cell editing and the edit permission gate of the workbook session.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/Detail/TypedReferences.hpp"
#include "DiduzUI/Session/ReferenceScanner.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzUI {

using namespace DiduzCore;

namespace {
constexpr std::int64_t fillRowCap = 100'000, fillColCap = 1'000;

RangeRef capped(const RangeRef& r) {
    return RangeRef(r.r0, r.c0, std::min(r.r1, r.r0 + fillRowCap - 1), std::min(r.c1, r.c0 + fillColCap - 1));
}
}  // namespace

namespace {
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

void WorkbookSession::refuse(const std::string& text) {
    ZELKAccessibility::announce(text, AnnouncementPriority::high);
    if (services_.beep) services_.beep();
}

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

bool WorkbookSession::editable(const std::vector<RangeRef>& ranges, EditKind kind, std::optional<std::int64_t> sheet) {
    const std::int64_t s = sheet.value_or(sheetIndex());
    return allowed([&] {
        for (const auto& r : ranges) EditRules::checkProtection(*workbook_, s, r, kind);
    });
}

bool WorkbookSession::editable(EditKind kind, std::optional<std::int64_t> sheet) {
    const std::int64_t s = sheet.value_or(sheetIndex());
    return allowed([&] { EditRules::checkProtection(*workbook_, s, std::nullopt, kind); });
}

std::string WorkbookSession::editableText(std::int64_t sheet, CellRef cell) const {
    const auto c = engine_->cell(sheet, cell.row, cell.col);
    const auto& display = workspace_->displayProvider;
    if (c && !c->formula && c->value.isNumber() && display) {
        const std::int32_t style =
            engine_->read([&] { return workbook_->sheets[static_cast<std::size_t>(sheet)]->styleID(cell.row, cell.col); });
        const std::string& code = workbook_->styles[style].numberFormat;
        if (display->isDateTime(code)) {
            const double v = c->value.asNumber();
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
constexpr const char* editObserverKey = "ai.tarnwick.zelk.session.edit";
constexpr const char* cellGoneKey =
    "The cell being edited was deleted, so \u201C%@\u201D was not stored; typing is held until Escape.";
constexpr const char* sheetGoneKey =
    "The sheet being edited was deleted, so \u201C%@\u201D was not stored; typing is held until Escape.";
}  // namespace

namespace Detail {

namespace {
// Names qualified by a sheet (Data!Rate, 'My data'!Rate), which the reference scanner leaves out: the
// sheet's deletion or renaming reaches them as it reaches its cells. UTF-16 offsets, outside text literals.
std::vector<std::pair<std::int32_t, std::int32_t>> qualifiedNames(const icu::UnicodeString& text) {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(R"((?:'(?:[^']|'')+'|[A-Za-z_][A-Za-z0-9_\.]*)![A-Za-z_\\][A-Za-z0-9_\.]*(?![A-Za-z0-9_\.\(!]))"),
            0, status));
        if (U_FAILURE(status) || !p) std::abort();  // a constant pattern: failing to compile is a build fault
        return p;
    }();
    icu::UnicodeString masked = text;
    bool inside = false;
    for (int32_t i = 0; i < masked.length(); ++i) {
        if (masked[i] == u'"') inside = !inside;
        else if (inside) masked.setCharAt(i, u' ');
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(masked, status));
    while (U_SUCCESS(status) && m->find(status) && U_SUCCESS(status)) {
        const int32_t start = m->start(status), end = m->end(status);
        if (start > 0) {
            const char16_t before = masked[start - 1];
            if (!U16_IS_SURROGATE(before) && (u_isalnum(before) || before == u'.' || before == u'_')) continue;
        }
        out.emplace_back(start, end - start);
    }
    return out;
}
}  // namespace

std::string movedReferences(const std::string& text, const std::function<Expr(const Expr&)>& rewrite,
                            const FormulaSyntax& syntax) {
    icu::UnicodeString out = icu::UnicodeString::fromUTF8(text);
    std::vector<std::pair<std::int32_t, std::int32_t>> tokens;
    for (const auto& item : ReferenceScanner::scan(text))
        tokens.emplace_back(static_cast<int32_t>(item.location), static_cast<int32_t>(item.length));
    for (const auto& name : qualifiedNames(out)) {
        const bool overlaps = std::any_of(tokens.begin(), tokens.end(), [&](const auto& t) {
            return name.first < t.first + t.second && t.first < name.first + name.second;
        });
        if (!overlaps) tokens.push_back(name);
    }
    if (tokens.empty()) return text;
    std::sort(tokens.begin(), tokens.end());
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
        std::string token;
        out.tempSubString(it->first, it->second).toUTF8String(token);
        try {
            const Expr before = FormulaParser::parse(token, syntax);
            const Expr after = rewrite(before);
            if (after == before) continue;
            out.replace(it->first, it->second, icu::UnicodeString::fromUTF8(FormulaPrinter::write(after, syntax)));
        } catch (const std::exception&) {
            // A match that is no reference in this syntax stays as typed.
        }
    }
    std::string result;
    out.toUTF8String(result);
    return result;
}

std::string withoutSheet(const std::string& text, std::string_view sheet, const FormulaSyntax& syntax) {
    return movedReferences(text, [&](const Expr& e) { return RefTransform::invalidatingSheet(sheet, e); }, syntax);
}

SheetChanges sheetChanges(const WorkbookSnapshot& from, const WorkbookSnapshot& to) {
    SheetChanges out;
    for (const auto& [sheet, data] : from.sheets) {
        const auto kept = std::find_if(to.sheets.begin(), to.sheets.end(), [&](const auto& s) { return s.first == sheet; });
        if (kept == to.sheets.end()) out.deleted.push_back(data.name);
        else if (kept->second.name != data.name) out.renamed.emplace_back(data.name, kept->second.name);
    }
    return out;
}

std::vector<const UndoOp::Snapshot*> reshapingEdits(const UndoGroup& step) {
    std::vector<const UndoOp::Snapshot*> out;
    for (const UndoOp& op : step.ops)
        if (const auto* snapshot = op.snapshot()) out.push_back(snapshot);
    return out;
}

std::vector<std::string> sheetsDeletedBy(const UndoGroup& step, const Workbook& workbook) {
    const auto edits = reshapingEdits(step);
    if (edits.empty()) return {};
    const auto& last = edits.back()->after.sheets;
    const bool current = last.size() == workbook.sheets.size() &&
                         std::equal(workbook.sheets.begin(), workbook.sheets.end(), last.begin(),
                                    [](const SheetPtr& live, const auto& kept) { return live == kept.first; });
    std::vector<std::string> out;
    for (const UndoOp::Snapshot* edit : current ? edits : std::vector<const UndoOp::Snapshot*>{})
        for (std::string& name : sheetChanges(edit->before, edit->after).deleted) out.push_back(std::move(name));
    return out;
}

}  // namespace Detail

using namespace Detail;

void WorkbookSession::beginEdit(std::optional<std::string> text, bool quick, bool inFormulaBar) {
    if (isEditing.get()) return;
    if (lostEntry.get()) {
        beep();  // the message already said why; saying it again at every key would drown a screen reader
        return;
    }
    const CellRef cell = selection().active;
    const std::int64_t sheet = sheetIndex();
    if (!editable({RangeRef(cell)}, EditKind::content, sheet)) return;
    editSheet.set(sheet);
    editSheetID_ = this->sheet().id();
    editCell.set(cell);
    editCellInput_ = engine_->inputText(sheet, cell.row, cell.col);
    editNotice.set(std::nullopt);
    editText.set(text ? *text : editableText(sheet, cell));
    editIsQuick.set(quick);
    editInFormulaBar.set(inFormulaBar);
    editError.set(std::nullopt);
    pointing.reset();
    watchEdit();
    isEditing.set(true);
    invalidate(false);
}

void WorkbookSession::watchEdit() {
    movedEditCell_.reset();
    movedEditSelection_.reset();
    // The engine owns the observer and the session owns the engine, so `this` outlives it.
    engine_->structuralObservers[editObserverKey] = [this](const RefTransform& t, Workbook& w) { moveEdit(t, w); };
}

void WorkbookSession::closeEdit() {
    engine_->structuralObservers.erase(editObserverKey);
    movedEditCell_.reset();
    movedEditSelection_.reset();
    movedEditText_.reset();
    editNotice.set(std::nullopt);
    isEditing.set(false);
    editError.set(std::nullopt);
    pointing.reset();
}

// Called by the engine inside a structural edit (under its locks): only notes where the edit goes; the
// observable state changes in followEdit(), once the change is complete.
void WorkbookSession::moveEdit(const RefTransform& t, const Workbook& w) {
    if (const auto at = w.sheetIndex(editSheetID_); at && editText.get().starts_with('=')) {
        const std::string& sheet = w.sheets[static_cast<std::size_t>(*at)]->name();
        movedEditText_ = movedReferences(movedEditText_ ? *movedEditText_ : editText.get(),
                                         [&](const Expr& e) { return t.apply(e, sheet); }, syntax());
    }
    const auto target = t.targetSheet();
    if (!target) return;  // a renamed sheet keeps its cells where they are
    const auto at = w.sheetIndex(editSheetID_);
    if (!at || w.sheets[static_cast<std::size_t>(*at)]->name() != *target) return;
    if (movedEditCell_ && !movedEditCell_->has_value()) return;  // already gone
    const CellRef from = movedEditCell_ ? **movedEditCell_ : editCell.get();
    auto moved = [&](const RangeRef& r) -> std::optional<RangeRef> {
        if (t.overwrites(r)) return std::nullopt;
        auto out = t.apply(r);
        if (!out || out->r0 < 0 || out->c0 < 0 || out->r1 > lastRow || out->c1 > lastCol) return std::nullopt;
        return out;
    };
    const auto cell = moved(RangeRef(from));
    movedEditCell_ = cell ? std::optional<CellRef>(cell->topLeft()) : std::nullopt;
    if (!cell) return;
    // The selection of the edit's sheet moves along, so that the cell cursor stays on the edited cell and
    // a commit that fills the selection fills the cells that were selected.
    auto found = viewStates_.find(editSheetID_);
    if (!movedEditSelection_ && found == viewStates_.end()) return;
    SheetSelection s = movedEditSelection_ ? *movedEditSelection_ : found->second;
    std::vector<RangeRef> ranges;
    for (const RangeRef& r : s.ranges)
        if (auto out = moved(r)) ranges.push_back(*out);
    if (ranges.empty()) ranges.push_back(*cell);
    if (auto a = moved(RangeRef(s.anchor))) s.anchor = a->topLeft();
    s.active = s.active == from ? cell->topLeft() : moved(RangeRef(s.active)).value_or(*cell).topLeft();
    s.ranges = std::move(ranges);
    movedEditSelection_ = std::move(s);
}

void WorkbookSession::moveEditThroughHistory(bool undo) {
    if (!isEditing.get()) return;
    const auto& stack = undo ? engine_->undoStack() : engine_->redoStack();
    if (stack.empty()) return;
    // The step's reshaping edits, taken back (undo, last first) or done again (redo), as they were made:
    // the rows and columns they inserted or deleted move the edited cell as they did, or would have;
    // the sheets they renamed or took away reach the references of a formula being typed, which no
    // observer sees since the step puts back whole snapshots.
    std::vector<const UndoOp::Snapshot*> edits = reshapingEdits(stack.back());
    if (undo) std::reverse(edits.begin(), edits.end());
    for (const UndoOp::Snapshot* edit : edits) {
        if (edit->shift) {
            const GridShift g = undo ? edit->shift->inverse() : *edit->shift;
            if (g.sheet < 0 || g.sheet >= static_cast<std::int64_t>(workbook_->sheets.size())) continue;
            std::string name = workbook_->sheets[static_cast<std::size_t>(g.sheet)]->name();
            const RefTransform t = g.rows ? (g.insert ? RefTransform::insertRows(std::move(name), g.at, g.count)
                                                      : RefTransform::deleteRows(std::move(name), g.at, g.count))
                                          : (g.insert ? RefTransform::insertCols(std::move(name), g.at, g.count)
                                                      : RefTransform::deleteCols(std::move(name), g.at, g.count));
            moveEdit(t, *workbook_);
            continue;
        }
        if (!editText.get().starts_with('=')) continue;
        SheetChanges changes = undo ? sheetChanges(edit->after, edit->before) : sheetChanges(edit->before, edit->after);
        for (const std::string& name : changes.deleted)
            movedEditText_ = withoutSheet(movedEditText_ ? *movedEditText_ : editText.get(), name, syntax());
        for (auto& [from, to] : changes.renamed) moveEdit(RefTransform::renameSheet(std::move(from), std::move(to)), *workbook_);
    }
}

void WorkbookSession::followEdit(bool changed) {
    if (!isEditing.get()) return;
    auto cell = std::exchange(movedEditCell_, std::nullopt);
    auto moved = std::exchange(movedEditSelection_, std::nullopt);
    auto text = std::exchange(movedEditText_, std::nullopt);
    if (!changed) return;  // a refused change left the workbook as it was
    const auto sheet = workbook_->sheetIndex(editSheetID_);
    if (!sheet) {
        endEdit(sheetGoneKey);
        return;
    }
    if (cell && !cell->has_value()) {
        endEdit(cellGoneKey);
        return;
    }
    if (*sheet != editSheet.get()) editSheet.set(*sheet);
    if (cell && **cell != editCell.get()) editCell.set(**cell);
    if (moved) viewStates_[editSheetID_] = std::move(*moved);
    if (text && *text != editText.get()) {
        editText.set(std::move(*text));
        pointing.reset();  // its offsets were of the old text
    }
    const CellRef at = editCell.get();
    if (std::string now = engine_->inputText(*sheet, at.row, at.col); now != editCellInput_) {
        editCellInput_ = std::move(now);
        const std::string shown = editableText(*sheet, at);
        editNotice.set(shown.empty() ? L("Another change emptied the cell being edited; Return puts the entry there.")
                                     : L("Another change put \u201C%@\u201D in the cell being edited; Return replaces it with the entry.",
                                         {shown}));
        ZELKAccessibility::announce(*editNotice.get(), AnnouncementPriority::medium);
    }
}

void WorkbookSession::endEdit(const std::string& reasonKey) {
    const std::string text = editText.get();
    lostEntrySheetID_ = editSheetID_;
    closeEdit();
    // A long entry is cut short in the message, so that what the user must do still shows; the offer
    // puts back the whole of it.
    constexpr std::size_t shown = 30;
    std::string quoted = text;
    if (const std::size_t cut = Platform::graphemePrefixLength(text, shown); cut < text.size())
        quoted = text.substr(0, cut) + "\u2026";
    const std::string message = L(reasonKey, {quoted});
    lostEntry.set(LostEntry{text, message});
    refuse(message);
}

void WorkbookSession::dismissLostEntry() {
    if (!lostEntry.get()) return;
    lostEntry.set(std::nullopt);
    invalidate(false);
}

std::string WorkbookSession::lostEntryTarget() const {
    const std::string cell = selection().active.a1();
    return sheet().id() == lostEntrySheetID_ ? cell : FormulaPrinter::qualified(sheet().name(), cell);
}

bool WorkbookSession::putLostEntry() {
    const auto lost = lostEntry.get();
    if (!lost) return false;
    dismissLostEntry();
    beginEdit(lost->text, false);
    return isEditing.get() && commitEdit() && !isEditing.get();
}

void WorkbookSession::userEdited(const std::string& text) {
    if (text == editText.get()) return;
    editText.set(text);
    pointing.reset();
    editError.set(std::nullopt);
    invalidate(false);
}

void WorkbookSession::cancelEdit() {
    if (!isEditing.get()) return;
    closeEdit();
    if (auto at = workbook_->sheetIndex(editSheetID_); at && sheetIndex() != *at) workbook_->activeSheet = *at;
    invalidate(false);
}

bool WorkbookSession::commitEdit(std::optional<MoveDirection> move, bool fillSelection) {
    if (!isEditing.get()) return true;
    const std::string text = editText.get();
    const CellRef cell = editCell.get();
    // Settled after every change; a sheet that is gone all the same ends the edit rather than writing
    // into whichever sheet took its place.
    const auto found = workbook_->sheetIndex(editSheetID_);
    if (!found) {
        endEdit(sheetGoneKey);
        invalidate(false);
        return true;
    }
    const std::int64_t sheet = *found;

    if (auto& validator = workspace_->validator) {
        ValidationOutcome outcome = validator->validate(*workbook_, *engine_, sheet, cell, text);
        if (!outcome.ok && outcome.blocking) {
            editError.set(outcome.title.empty() ? outcome.message
                                                : L("%@: %@", {outcome.title, outcome.message}));
            refuse(*editError.get());
            return false;
        }
    }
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
    if (sheetIndex() != sheet) workbook_->activeSheet = sheet;

    // Refused by protection, the edit is closed all the same: the views hear of it and put the cell's own
    // content back in place of the typed text.
    std::vector<RangeRef> targets;
    if (fillSelection) {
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
        if (!fillSelection && workspace_->entryGrowth) workspace_->entryGrowth(engine, sheet, cell, text);
    });
    if (move) advance(*move);
    return true;
}

bool WorkbookSession::enterValue(std::int64_t sheet, CellRef cell, const Value& value) {
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(workbook_->sheets.size())) return false;
    if (!editable({RangeRef(cell)}, EditKind::content, sheet)) return false;
    // The value goes in as it stands: a list read from a file may hold "=..." or "1e3" as text, and
    // picking it must neither run it nor read it again by the desktop's locale.
    const bool clears = value.isBlank() || (value.isText() && value.description().empty());
    perform("Choose Value", MutationOrigin::interface, [&](CalcEngine& engine) {
        engine.set(sheet, cell.row, cell.col, clears ? CellInput::blank() : CellInput::value(value));
    });
    return true;
}

}  // namespace DiduzUI
