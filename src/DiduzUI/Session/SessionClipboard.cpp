// Copy, cut and paste of the workbook session.

#include <algorithm>

#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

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

// The clip's displayed texts, limited to the block from the origin's top-left to its last used row and
// column: copying whole columns, or the whole sheet, writes what is there and not a field for every
// empty cell of the range.
using TextGrid = std::vector<std::vector<std::string>>;
TextGrid clipTexts(const CellClip& clip, const std::function<std::string(const Cell&)>& text) {
    std::int64_t maxDr = -1, maxDc = -1;
    for (const auto& e : clip.cells)
        if (e.cell.hasContent()) maxDr = std::max(maxDr, e.dr), maxDc = std::max(maxDc, e.dc);
    if (maxDr < 0) return {};
    TextGrid grid(static_cast<std::size_t>(maxDr + 1), std::vector<std::string>(static_cast<std::size_t>(maxDc + 1)));
    for (const auto& e : clip.cells)
        if (e.cell.hasContent() && e.dr <= maxDr && e.dc <= maxDc)
            grid[static_cast<std::size_t>(e.dr)][static_cast<std::size_t>(e.dc)] = text(e.cell);
    return grid;
}

// Fields joined by tabs, rows by line feeds, each field quoted where it holds a tab, a line feed or a
// quote.
std::string tsv(const TextGrid& grid) {
    std::string out;
    for (std::size_t r = 0; r < grid.size(); ++r) {
        if (r) out += '\n';
        for (std::size_t c = 0; c < grid[r].size(); ++c) {
            if (c) out += '\t';
            out += CellClip::quoteField(grid[r][c]);
        }
    }
    return out;
}

// The same texts as an HTML table, which other spreadsheets paste cell by cell.
std::string htmlTable(const TextGrid& grid) {
    std::string out = "<table>";
    for (const auto& row : grid) {
        out += "<tr>";
        for (const auto& field : row) {
            out += "<td>";
            for (const char ch : field) {
                switch (ch) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\n': out += "<br>"; break;
                default: out += ch;
                }
            }
            out += "</td>";
        }
        out += "</tr>";
    }
    return out + "</table>";
}
}  // namespace

void WorkbookSession::copy(bool cut) {
    const RangeRef r = selection().primary();
    const std::int64_t sheet = sheetIndex();
    CellClip c = engine_->copy(sheet, r);
    c.isCut = cut;
    // A copy takes what the filter shows, as the user sees the range: the rows it hides stay behind, in the
    // window's own clip as on the clipboard. A cut keeps its whole block, which its paste moves.
    if (!cut) engine_->read([&] { c.leaveOutRows(this->sheet().meta().filteredRows); });
    const TextGrid texts = engine_->read([&] { return clipTexts(c, [this](const Cell& cell) { return copiedText(cell, displayText(cell)); }); });
    clip_ = std::move(c);
    clipSheetID_ = this->sheet().id();
    clipSource.set(ClipSource{clipSheetID_, r});
    services_.pasteboard->writeCells(tsv(texts), texts.empty() ? std::string() : htmlTable(texts));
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
        // A cut moves cells only on the very sheet it came from (by stable id, not by name).
        const bool move = mode == PasteMode::all && !transpose && clip_->isCut && clipSheetID_ == this->sheet().id();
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

    auto text = services_.pasteboard->readString();
    if (!text || text->empty()) return;
    auto rows = CellClip::splitTSV(*text);
    if (rows.empty()) return;
    std::size_t width = 1;
    for (const auto& row : rows) width = std::max(width, row.size());
    const RangeRef dest(target.r0, target.c0, std::min(target.r0 + static_cast<std::int64_t>(rows.size()) - 1, lastRow),
                        std::min(target.c0 + static_cast<std::int64_t>(width) - 1, lastCol));
    if (!editable({dest}, EditKind::content, sheet)) return;
    const InputParser parser = *parser_;
    const RangeRef written = perform("Paste", MutationOrigin::interface, [&](CalcEngine& e) {
        return e.pasteText(rows, sheet, CellRef{target.r0, target.c0}, parser);
    });
    selectWritten(written);
}

}  // namespace DiduzUI
