// Copy, cut and paste of the workbook session.

#include <algorithm>
#include <cmath>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/HTMLTable.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzFormat/NumberFormat.hpp"
#include "Platform/Text/NumberText.hpp"

namespace DiduzUI {

using namespace DiduzCore;

namespace {
// The General format's character limit for texts that leave the grid (the clipboard, find): wide enough
// that a number keeps every digit it has.
constexpr int wideGeneral = 255;
}  // namespace

std::string WorkbookSession::displayText(const Cell& cell) const {
    const std::string& format = workbook_->styles[cell.style].numberFormat;
    return workspace_->displayProvider->display(cell.computed(), format, wideGeneral, workbook_->date1904).text;
}

namespace {
// What a copied cell gives other programs: its displayed text, without the blank room a number format
// keeps beside a number ("_)" lines positives up with bracketed negatives). That room is a matter of the
// grid's layout, and a pasted "$1.50 " would be text, not an amount, elsewhere.
std::string copiedText(const Cell& cell, std::string shown) {
    if (const Value v = cell.computed(); v.isText()) {
        // A text keeps its own spaces; only the room its format's text section adds around it ("_(@_)")
        // is left behind.
        const std::string own(v.textView());
        const auto at = shown.find(own);
        if (own.empty() || at == std::string::npos) return shown;
        const auto blank = [](std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; };
        const std::string_view all(shown);
        return blank(all.substr(0, at)) && blank(all.substr(at + own.size())) ? own : shown;
    }
    if (!cell.computed().isNumber()) return shown;
    const auto first = shown.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return shown.substr(first, shown.find_last_not_of(' ') - first + 1);
}

// The clip's displayed texts, as many rows and columns as its origin (whose whole rows or columns the copy
// trimmed to the sheet's used part), so that a paste elsewhere covers the block copied, empty cells at its
// end included. A block of more than `paddedCells` cells keeps only the part up to its last used row and
// column: the text still gets every field (see tsv), the table of the other format no more than that.
constexpr std::int64_t paddedCells = std::int64_t{1} << 20;
using TextGrid = std::vector<std::vector<std::string>>;
template <typename Text>
std::vector<std::vector<Text>> clipTexts(const CellClip& clip, const std::function<Text(const Cell&)>& text) {
    std::int64_t maxDr = -1, maxDc = -1;
    for (const auto& e : clip.cells)
        if (e.cell.hasContent()) maxDr = std::max(maxDr, e.dr), maxDc = std::max(maxDc, e.dc);
    if (maxDr < 0) return {};
    if (clip.origin.rows() <= paddedCells / std::max<std::int64_t>(clip.origin.cols(), 1))
        maxDr = std::max(maxDr, clip.origin.rows() - 1), maxDc = std::max(maxDc, clip.origin.cols() - 1);
    std::vector<std::vector<Text>> grid(static_cast<std::size_t>(maxDr + 1),
                                        std::vector<Text>(static_cast<std::size_t>(maxDc + 1)));
    for (const auto& e : clip.cells)
        if (e.cell.hasContent() && e.dr <= maxDr && e.dc <= maxDc)
            grid[static_cast<std::size_t>(e.dr)][static_cast<std::size_t>(e.dc)] = text(e.cell);
    return grid;
}

// Fields joined by tabs, rows by line feeds, each field quoted where it holds a tab, a line feed or a
// quote: `rows` lines of `cols` fields, those past the grid empty.
std::string tsv(const TextGrid& grid, std::int64_t rows, std::int64_t cols) {
    std::string out;
    rows = std::max<std::int64_t>(rows, static_cast<std::int64_t>(grid.size()));
    for (std::int64_t r = 0; r < rows; ++r) {
        if (r) out += '\n';
        const auto* row =
            r < static_cast<std::int64_t>(grid.size()) ? &grid[static_cast<std::size_t>(r)] : nullptr;
        const std::int64_t fields =
            std::max<std::int64_t>(cols, row ? static_cast<std::int64_t>(row->size()) : 0);
        for (std::int64_t c = 0; c < fields; ++c) {
            if (c) out += '\t';
            if (row && c < static_cast<std::int64_t>(row->size()))
                out += CellClip::quoteField((*row)[static_cast<std::size_t>(c)]);
        }
    }
    return out;
}

// Whether a pasted text, typed as it stands, gives the number `x` (TRUE and FALSE give 1 and 0).
bool readsAsNumber(const InputParser& parser, const std::string& text, double x) {
    if (text.empty()) return false;
    try {
        const auto parsed = parser.parse(text);
        const Value* v = parsed.input.valueIf();
        if (!v) return false;
        if (v->isNumber()) return v->asNumber() == x;
        return v->isBool() && (v->asBool() ? 1.0 : 0.0) == x;
    } catch (const std::exception&) {
        return false;
    }
}
}  // namespace

bool WorkbookSession::readsAsAnotherValue(const std::string& text) const {
    if (text.empty()) return false;
    try {
        const auto parsed = parser_->parse(text);
        const Value* v = parsed.input.valueIf();
        return !v || !v->isText() || v->textView() != text;
    } catch (const std::exception&) {
        return true;  // an unfinished formula
    }
}

void WorkbookSession::copy(bool cut) {
    const RangeRef r = selection().primary();
    const std::int64_t sheet = sheetIndex();
    CellClip c = engine_->copy(sheet, r);
    c.isCut = cut;
    // A copy takes what the filter shows, as the user sees the range: the rows it hides stay behind, in the
    // window's own clip as on the clipboard. A cut keeps its whole block, which its paste moves.
    if (!cut) engine_->read([&] { c.leaveOutRows(this->sheet().meta().filteredRows); });
    // Other programs read the HTML table cell by cell; a text that they would read as something else
    // (a number, a date, a formula) is marked as a text there, so that "00456" stays a code, and a number
    // carries its value and format beside its text, so that "31.12.2026", "-$450.00" or "12.50%" arrives
    // as the number it shows. The clip's cells carry their effective styles.
    const HTMLTable::Rows cells = engine_->read([&] {
        return clipTexts<HTMLTable::Cell>(c, [this](const Cell& cell) {
            std::string shown = copiedText(cell, displayText(cell));
            const Value v = cell.computed().scalar();
            const bool text = v.isText() && readsAsAnotherValue(shown);
            HTMLTable::Cell out{std::move(shown), text, std::nullopt, {}};
            if (v.isNumber() && std::isfinite(v.asNumber())) {
                out.value = v.asNumber();
                out.format = workbook_->styles[cell.style].numberFormat;
            }
            return out;
        });
    });
    TextGrid texts;
    for (const auto& row : cells) {
        texts.emplace_back();
        for (const auto& cell : row) texts.back().push_back(cell.text);
    }
    clip_ = std::move(c);
    clipSheetID_ = this->sheet().id();
    clipSource.set(ClipSource{clipSheetID_, r});
    // A block without any text puts no text on the clipboard.
    const std::string text =
        texts.empty() ? std::string() : tsv(texts, clip_->origin.rows(), clip_->origin.cols());
    services_.pasteboard->writeCells(text, texts.empty() ? std::string() : HTMLTable::write(cells));
    clipChangeCount_ = services_.pasteboard->changeCount();
    invalidate(false);
}

void WorkbookSession::clearClipMarker() {
    if (!clipSource.get()) return;
    clipSource.set(std::nullopt);
    invalidate(false);
}

void WorkbookSession::paste(PasteMode mode, bool transpose) {
    const RangeRef target = selection().primary();
    const std::int64_t sheet = sheetIndex();
    auto selectWritten = [&](const RangeRef& w) { select(w, CellRef{w.r0, w.c0}); };

    if (clip_ && services_.pasteboard->changeCount() == clipChangeCount_) {
        const RangeRef o = clip_->origin;
        std::int64_t h = o.r1 - o.r0 + 1, w = o.c1 - o.c0 + 1;
        if (transpose) std::swap(h, w);
        const RangeRef dest(target.r0, target.c0, std::min(target.r0 + h - 1, lastRow), std::min(target.c0 + w - 1, lastCol));
        // A cut moves cells only on the very sheet it came from (by stable id), and only while that sheet
        // keeps the name it had at the cut: a cut whose sheet was renamed since pastes as a copy.
        const bool move = mode == PasteMode::all && !transpose && clip_->isCut &&
                          clipSheetID_ == this->sheet().id() && clip_->sheetName == this->sheet().name();
        if (move) {
            if (!editable({o, dest}, EditKind::content, sheet)) return;
            const CellClip used = *clip_;
            perform("Move", MutationOrigin::interface,
                    [&](CalcEngine& e) { e.move(sheet, used.origin, CellRef{target.r0, target.c0}); });
            clip_.reset();
            clipSource.set(std::nullopt);
            const std::int64_t dr = target.r0 - o.r0, dc = target.c0 - o.c0;
            // A move the engine refused leaves the block partly outside the sheet: keep inside it.
            const RangeRef moved(std::clamp(o.r0 + dr, std::int64_t{0}, lastRow), std::clamp(o.c0 + dc, std::int64_t{0}, lastCol),
                                 std::clamp(o.r1 + dr, std::int64_t{0}, lastRow), std::clamp(o.c1 + dc, std::int64_t{0}, lastCol));
            selectWritten(moved);
            return;
        }
        const RangeRef cover(dest.r0, dest.c0, std::max(dest.r1, target.r1), std::max(dest.c1, target.c1));
        if (!editable({cover}, mode == PasteMode::formats ? EditKind::format : EditKind::content, sheet)) return;
        const CellClip used = *clip_;
        const RangeRef written = perform("Paste", MutationOrigin::interface, [&](CalcEngine& e) {
            return e.paste(used, sheet, target, mode, transpose, false);
        });
        selectWritten(written);
        return;
    }

    // Another program's cells: its HTML table where it offers one, whose cells marked as texts stay texts
    // (an apostrophe in front keeps them as typed), else its plain text split at tabs and line feeds. A
    // number the table gives a value is pasted as its text where that reads as the same value (with the
    // format the text implies), else as the value under the table's format ("31.12.2026" of a date).
    std::vector<std::vector<std::string>> rows;
    struct Formatted {
        std::int64_t dr, dc;
        std::string format;
    };
    std::vector<Formatted> formats;
    if (auto html = services_.pasteboard->readHTML())
        if (auto table = HTMLTable::read(*html))
            for (const auto& row : *table) {
                rows.emplace_back();
                for (const auto& cell : row) {
                    if (cell.isText) {
                        rows.back().push_back("'" + cell.text);
                    } else if (cell.value && !readsAsNumber(*parser_, cell.text, *cell.value)) {
                        rows.back().push_back(Platform::shortestDouble(*cell.value));
                        if (!cell.format.empty() && DiduzFormat::NumberFormat::cached(cell.format))
                            formats.push_back({static_cast<std::int64_t>(rows.size()) - 1,
                                               static_cast<std::int64_t>(rows.back().size()) - 1, cell.format});
                    } else {
                        rows.back().push_back(cell.text);
                    }
                }
            }
    if (rows.empty())
        if (auto text = services_.pasteboard->readString(); text && !text->empty()) rows = CellClip::splitTSV(*text);
    if (rows.empty()) {
        statusMessage.set(L("Nothing to paste: the clipboard holds no cells or text."));
        if (services_.beep) services_.beep();
        return;
    }
    std::size_t width = 1;
    for (const auto& row : rows) width = std::max(width, row.size());
    const RangeRef dest(target.r0, target.c0, std::min(target.r0 + static_cast<std::int64_t>(rows.size()) - 1, lastRow),
                        std::min(target.c0 + static_cast<std::int64_t>(width) - 1, lastCol));
    if (!editable({dest}, EditKind::content, sheet)) return;
    const InputParser parser = *parser_;
    // A protected sheet takes the values into its unlocked cells but no format edits.
    const bool formatsAllowed = !engine_->read([&] { return this->sheet().meta().isProtected; });
    const RangeRef written = perform("Paste", MutationOrigin::interface, [&](CalcEngine& e) {
        const RangeRef into = e.pasteText(rows, sheet, CellRef{target.r0, target.c0}, parser);
        // As typing does, a format comes only to a cell that shows General.
        for (const Formatted& f : formatsAllowed ? formats : std::vector<Formatted>{}) {
            const std::int64_t r = target.r0 + f.dr, c = target.c0 + f.dc;
            if (r > lastRow || c > lastCol) continue;
            e.setStyle(sheet, RangeRef(r, c, r, c), [&](CellStyle& s) {
                if (s.numberFormat == "General") s.numberFormat = f.format;
            });
        }
        return into;
    });
    selectWritten(written);
}

}  // namespace DiduzUI
