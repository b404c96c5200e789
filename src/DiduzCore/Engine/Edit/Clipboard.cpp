// Copy, paste and pasted text; the tab-separated text form of a clip.

#include "DiduzCore/Engine/Edit/Clipboard.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "DiduzCore/Engine/Edit/Undo.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/EffectiveStyle.hpp"

namespace DiduzCore {

std::string_view toString(PasteMode mode) {
    switch (mode) {
        case PasteMode::all:
            return "all";
        case PasteMode::values:
            return "values";
        case PasteMode::formulas:
            return "formulas";
        case PasteMode::formats:
            return "formats";
    }
    // A value outside the enumerators passes through the switch and reads as the full paste.
    return "all";
}

namespace {

// Limits holds counts, while these are the highest zero-based indexes, so range ends are compared
// with > and clamped with std::min without a further - 1.
constexpr std::int64_t lastRow = Limits::maxRows - 1;
constexpr std::int64_t lastCol = Limits::maxCols - 1;

// Throws before the caller takes a lock or changes anything, so the unchecked sheets[...] accesses
// further on stay in bounds.
void requireSheet(const Workbook& wb, std::int64_t sheet) {
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(wb.sheets.size()))
        throw std::out_of_range("sheet index " + std::to_string(sheet) + " is outside the workbook");
}

// The message gives zero-based row,column pairs, as RangeRef holds them. Both ends count: a range
// that starts on the grid and runs past its last row or column is refused, not clipped.
void requireOnGrid(const RangeRef& r) {
    if (!r.topLeft().isValid() || r.r1 > lastRow || r.c1 > lastCol)
        throw std::out_of_range("range " + std::to_string(r.r0) + "," + std::to_string(r.c0) + ":" +
                                std::to_string(r.r1) + "," + std::to_string(r.c1) + " is outside the sheet");
}

// How a clip lands on a selection: the block size and how often it repeats down and across.
struct PasteLayout {
    // Size of one pasted block in the target's orientation, so already swapped for a transposed
    // paste.
    std::int64_t h = 1;
    std::int64_t w = 1;
    std::int64_t down = 1;
    std::int64_t across = 1;
    // Cut off at the sheet's edge, so it can be smaller than down * h by across * w.
    RangeRef written;
};

// A selection that is an exact multiple of the block is filled with repeats; any other gets one
// block at its top left corner. A 2x3 clip into 4x3 gives down = 2, across = 1; into 5x3, 5 % 2 is
// 1, so down = 1 and two rows are written. The clip's origin must have at least one row and
// column, or the remainders divide by zero.
PasteLayout layoutOf(const CellClip& clip, const RangeRef& into, bool transpose) {
    PasteLayout l;
    const std::int64_t rows = clip.origin.rows();
    const std::int64_t cols = clip.origin.cols();
    l.h = transpose ? cols : rows;
    l.w = transpose ? rows : cols;
    const std::int64_t height = into.rows();
    const std::int64_t width = into.cols();
    // Whole columns would otherwise be filled with repeats down to the last row. A selection lower
    // than the block always leaves a remainder, so the count never falls to 0.
    l.down = (height % l.h == 0 && !into.isWholeColumns()) ? height / l.h : 1;
    l.across = (width % l.w == 0 && !into.isWholeRows()) ? width / l.w : 1;
    const std::int64_t r1 = std::min(into.r0 + l.down * l.h - 1, lastRow);
    const std::int64_t c1 = std::min(into.c0 + l.across * l.w - 1, lastCol);
    l.written = RangeRef(into.r0, into.c0, r1, c1);
    return l;
}

}  // namespace

// Builds a clip that stands on its own: expressions, results and styles are copied under lock_, so
// later edits of the source don't change what is pasted. Only stored cells get an entry; a
// position without one counts as blank.
CellClip CalcEngine::copy(std::int64_t sheet, const RangeRef& range) {
    requireSheet(*workbook_, sheet);
    requireOnGrid(range);
    std::lock_guard guard(lock_);
    const Sheet& sh = *workbook_->sheets[static_cast<std::size_t>(sheet)];
    const CellStore& store = sh.cells();

    CellClip clip;
    clip.sheetName = sh.name();
    RangeRef origin = range;
    // A selection of whole columns or rows is cut to the used part of the sheet, which keeps the
    // block small enough to paste away from the top. With used rows ending at index 9, whole
    // columns give rows 0 to 9; on an empty sheet one row remains.
    if (range.isWholeColumns() || range.isWholeRows()) {
        const std::optional<RangeRef> used = store.usedRange(false);
        if (range.isWholeColumns()) origin.r1 = std::max(origin.r0, used ? std::min(used->r1, lastRow) : 0);
        if (range.isWholeRows()) origin.c1 = std::max(origin.c0, used ? std::min(used->c1, lastCol) : 0);
    }
    clip.origin = origin;

    store.forEach(origin, [&](std::int64_t r, std::int64_t c, const CellView& v) {
        Cell cell(v);
        if (cell.isSpill) {
            // The formula behind a spilled value belongs to its anchor, so the clip takes the
            // value alone, as a constant.
            cell = Cell(v.value, nullptr, v.style, false);
        } else if (cell.formula) {
            // The clip keeps the expression and the result as they are now; the source may recalculate.
            FormulaPtr own = makeFormula(v.formula->expr());
            own->value = v.formula->value;
            // The copied result belongs to this expression, so the record is marked as up to date;
            // pasting values reads it from here.
            own->state = FormulaState::clean;
            cell.formula = std::move(own);
        }
        // A cell formatted through its row or column takes that format along: the clip shows, and pastes,
        // as the grid showed it.
        cell.style = effectiveStyle(sh.meta(), r, c, cell.style);
        // Style ids only have meaning in this workbook's table, so each one used travels with its
        // definition and is interned again on paste. Id 0 is left out because pasteCells maps it
        // to 0 itself.
        if (cell.style != 0 && !clip.styles.contains(cell.style))
            clip.styles.emplace(cell.style, workbook_->styles[cell.style]);
        clip.cells.push_back(CellClip::Entry{r - origin.r0, c - origin.c0, std::move(cell)});
    });
    // tsv walks the cells once from front to back and relies on this order.
    std::stable_sort(clip.cells.begin(), clip.cells.end(),
                     [](const CellClip::Entry& a, const CellClip::Entry& b) {
                         return a.dr != b.dr ? a.dr < b.dr : a.dc < b.dc;
                     });

    const auto& widths = sh.meta().colWidths;
    for (auto it = widths.lower_bound(origin.c0); it != widths.end() && it->first <= origin.c1; ++it)
        clip.colWidths.emplace(it->first - origin.c0, it->second);
    // A merge that sticks out of the copied range is left out, since the clip couldn't hold all of
    // it. The others are kept relative to the clip's top left cell.
    for (const RangeRef& m : sh.meta().merges)
        if (origin.contains(m)) clip.merges.push_back(m.offset(-origin.r0, -origin.c0));
    clip.isCut = false;
    return clip;
}

// Checks the arguments, then the edit rules, and only then writes. The rules are given the range
// that will be written, which can be larger or smaller than the selection. pasteCells works out
// the same layout from the same arguments, so the checked range and the written one agree.
RangeRef CalcEngine::paste(const CellClip& clip, std::int64_t sheet, const RangeRef& into, PasteMode mode,
                           bool transpose, bool skipBlanks) {
    requireSheet(*workbook_, sheet);
    requireOnGrid(into);
    if (clip.origin.rows() < 1 || clip.origin.cols() < 1)
        throw std::invalid_argument("clip with an empty origin");
    // Held over both the rule check and the write.
    PreemptingLockGuard guard(exclusive_);
    const PasteLayout layout = layoutOf(clip, into, transpose);
    EditRules::checkPaste(*workbook_, sheet, layout.written, mode);
    return pasteCells(clip, sheet, into, mode, transpose, skipBlanks);
}

// Makes no checks of its own: sheet, grid, origin and edit rules must have been settled as in
// paste. Inside one transaction it interns the styles, clears cells the clip leaves blank, writes
// the blocks and replaces the merges. Cells go through writeCell, which records undo, keeps the
// formula graph in step and propagates the change.
RangeRef CalcEngine::pasteCells(const CellClip& clip, std::int64_t sheet, const RangeRef& into,
                                PasteMode mode, bool transpose, bool skipBlanks) {
    const PasteLayout layout = layoutOf(clip, into, transpose);
    transaction("Paste", [&] {
        Sheet& sh = *workbook_->sheets[static_cast<std::size_t>(sheet)];

        // From the clip's style ids to this workbook's. The same number can stand for another
        // style here, so a clip's id must never be written to a cell directly.
        std::unordered_map<std::int32_t, std::int32_t> styleMap;
        {
            std::lock_guard lk(lock_);
            for (const auto& [id, style] : clip.styles) styleMap.emplace(id, workbook_->styles.intern(style));
        }
        auto mapped = [&](std::int32_t id) -> std::int32_t {
            if (id == 0) return 0;
            auto it = styleMap.find(id);
            return it == styleMap.end() ? 0 : it->second;
        };
        // On a protected sheet a paste is a content edit of unlocked cells: the pasted style keeps the
        // target's protection, so a paste never locks a cell the sheet's owner left open for entries.
        const bool keepProtection = mode == PasteMode::all && sh.meta().isProtected;
        // Keyed by pasted and target style, so a large paste builds and interns each combination
        // once.
        std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> protectedStyles;
        auto withTargetProtection = [&](std::int32_t pasted, std::int64_t r, std::int64_t c) -> std::int32_t {
            if (!keepProtection) return pasted;
            const std::int32_t target = sh.styleID(r, c);
            const auto key = std::pair{pasted, target};
            if (auto it = protectedStyles.find(key); it != protectedStyles.end()) return it->second;
            std::lock_guard lk(lock_);
            CellStyle style = workbook_->styles[pasted];
            const CellStyle& was = workbook_->styles[target];
            // Changes a copy: the entry in the style table is shared by other cells.
            style.locked = was.locked;
            style.formulaHidden = was.formulaHidden;
            return protectedStyles[key] = workbook_->styles.intern(style);
        };
        // Position within one block. Transposed, the entry at row 0, column 2 lands at row 2,
        // column 0.
        auto blockOffset = [&](const CellClip::Entry& e) {
            return transpose ? std::pair{e.dc, e.dr} : std::pair{e.dr, e.dc};
        };

        // Stored cells of the written range that no clip cell will cover.
        if (mode != PasteMode::formats && !skipBlanks) {
            // Offsets within a single block, enough for all repeats: a target cell is folded back
            // by the remainder. With into.r0 = 4 and h = 2, row 7 gives 3 % 2 = 1, the block's
            // second row.
            std::unordered_set<std::uint64_t> covered;
            covered.reserve(clip.cells.size());
            for (const CellClip::Entry& e : clip.cells) {
                const auto [ro, co] = blockOffset(e);
                covered.insert(UndoCellKey::make(ro, co));
            }
            // Collected first and written afterwards, because writeCell changes the store that
            // forEach is walking.
            std::vector<std::pair<CellRef, Cell>> stale;
            sh.cells().forEach(layout.written, [&](std::int64_t r, std::int64_t c, const CellView& v) {
                const std::int64_t ro = (r - into.r0) % layout.h;
                const std::int64_t co = (c - into.c0) % layout.w;
                if (!covered.contains(UndoCellKey::make(ro, co))) stale.emplace_back(CellRef(r, c), Cell(v));
            });
            for (const auto& [pos, c] : stale) {
                if (mode == PasteMode::all) {
                    // A full paste also takes away the format of a cell that is blank in the clip.
                    // On a protected sheet the default style still takes over the target's
                    // protection, so an unlocked cell stays unlocked.
                    const std::int32_t style = withTargetProtection(0, pos.row, pos.col);
                    writeCell(sheet, pos.row, pos.col,
                              style != 0 ? std::optional<Cell>(Cell(Value(), nullptr, style)) : std::nullopt);
                } else if (c.hasContent()) {
                    // Pasting values or formulas clears the content and leaves the format. A cell
                    // that holds only a format isn't touched.
                    writeCell(
                        sheet, pos.row, pos.col,
                        c.style != 0 ? std::optional<Cell>(Cell(Value(), nullptr, c.style)) : std::nullopt);
                }
            }
        }

        for (std::int64_t i = 0; i < layout.down; ++i) {
            for (std::int64_t j = 0; j < layout.across; ++j) {
                for (const CellClip::Entry& e : clip.cells) {
                    // Such an entry would land in a neighbouring repeat or outside layout.written,
                    // the range the rules were checked for.
                    if (e.dr < 0 || e.dc < 0 || e.dr >= clip.origin.rows() || e.dc >= clip.origin.cols())
                        continue;
                    const auto [ro, co] = blockOffset(e);
                    const std::int64_t tr = into.r0 + i * layout.h + ro;
                    const std::int64_t tc = into.c0 + j * layout.w + co;
                    // Repeats that run over the sheet's edge are cut off here, in line with the
                    // clamped layout.written.
                    if (tr < 0 || tc < 0 || tr > lastRow || tc > lastCol) continue;
                    const Cell& src = e.cell;
                    // A formula counts as content even when its result is blank. Pasting formats
                    // ignores skipBlanks, so the format of a blank clip cell is still applied.
                    if (skipBlanks && mode != PasteMode::formats && !src.formula && src.value.isBlank())
                        continue;

                    // The target as it stands; a spilled value counts as no content.
                    Value targetValue;
                    FormulaPtr targetFormula;
                    std::int32_t targetStyle = 0;
                    if (auto existing = sh.cells().find(tr, tc)) {
                        targetStyle = existing->style;
                        if (!existing->isSpill) {
                            targetValue = existing->value;
                            targetFormula = existing->formula;
                        }
                    }

                    Cell out;
                    switch (mode) {
                        case PasteMode::all:
                        case PasteMode::formulas: {
                            const std::int32_t style = mode == PasteMode::all
                                                           ? withTargetProtection(mapped(src.style), tr, tc)
                                                           : targetStyle;
                            if (src.formula) {
                                // Distance from the cell the formula came from, not from its place
                                // in the clip: after leaveOutRows the two differ. With origin.r0 =
                                // 2 and an entry at dr = 1 whose source offset is 3, the source
                                // row is 5; pasted at row 9, dRow is 4.
                                const std::int64_t dRow = tr - (clip.origin.r0 + clip.sourceRow(e.dr));
                                const std::int64_t dCol = tc - (clip.origin.c0 + e.dc);
                                // A cut formula keeps its expression unchanged; a copied one has
                                // its references shifted by the distance.
                                Expr expr = clip.isCut ? src.formula->expr()
                                                       : RefTransform::shift(dRow, dCol)
                                                             .apply(src.formula->expr(), clip.sheetName);
                                // Starts without a result: the one in the clip was computed at the
                                // source position.
                                out = Cell(Value(), makeFormula(std::move(expr)), style);
                            } else {
                                out = Cell(src.value, nullptr, style);
                            }
                            break;
                        }
                        case PasteMode::values:
                            // A formula turns into the result caught when the clip was made, not
                            // the source's present one.
                            out = Cell(src.formula ? src.formula->value.scalar() : src.value, nullptr,
                                       targetStyle);
                            break;
                        case PasteMode::formats:
                            // Hands back the target's own formula record, so writeCell recognises
                            // a write in place and the anchor of a kept area holds on to that
                            // area. A spilled target has a blank value here, so its computed value
                            // doesn't become typed content.
                            out = Cell(targetValue, targetFormula, mapped(src.style));
                            break;
                    }
                    writeCell(sheet, tr, tc, std::move(out));
                }
            }
        }

        if (mode == PasteMode::all && !transpose && !clip.merges.empty()) {
            editMeta(sheet, [&](SheetMeta& meta) {
                // Old merges that touch the written range go first, even those that reach beyond
                // it, so that no placed merge overlaps one of them.
                std::erase_if(meta.merges, [&](const RangeRef& m) { return m.intersects(layout.written); });
                for (std::int64_t i = 0; i < layout.down; ++i) {
                    for (std::int64_t j = 0; j < layout.across; ++j) {
                        for (const RangeRef& m : clip.merges) {
                            const RangeRef placed = m.offset(into.r0 + i * layout.h, into.c0 + j * layout.w);
                            // A merge that would reach past the sheet's edge is dropped.
                            if (placed.r1 > lastRow || placed.c1 > lastCol) continue;
                            meta.merges.push_back(placed);
                        }
                    }
                }
            });
        }
    });
    return layout.written;
}

// Enters each field as if it were typed, inside one surrounding transaction. Rows may differ in
// length: cells to the right of a short row keep their content. The position may lie off the grid;
// fields that fall outside it are skipped.
RangeRef CalcEngine::pasteText(const std::vector<std::vector<std::string>>& rows, std::int64_t sheet,
                               const CellRef& at, const InputParser& parser) {
    requireSheet(*workbook_, sheet);
    PreemptingLockGuard guard(exclusive_);

    std::size_t widest = 0;
    for (const auto& row : rows) widest = std::max(widest, row.size());
    const auto height = static_cast<std::int64_t>(std::max<std::size_t>(rows.size(), 1));
    const auto width = static_cast<std::int64_t>(std::max<std::size_t>(widest, 1));
    const std::int64_t r0 = std::clamp<std::int64_t>(at.row, 0, lastRow);
    const std::int64_t c0 = std::clamp<std::int64_t>(at.col, 0, lastCol);
    const RangeRef covered(r0, c0, std::min(r0 + height - 1, lastRow), std::min(c0 + width - 1, lastCol));
    // Every target that is written lies on the grid inside `targets`; a protected sheet is checked there.
    const bool anyTarget = !rows.empty() && at.row <= lastRow && at.col <= lastCol &&
                           at.row + height - 1 >= 0 && at.col + width - 1 >= 0;
    if (anyTarget) {
        // Only the part on the grid: three rows pasted at row -2 leave row 0 alone as a target.
        // The rectangle spans the widest row, so the check also takes in cells that shorter rows
        // don't reach.
        const RangeRef targets(std::max<std::int64_t>(at.row, 0), std::max<std::int64_t>(at.col, 0),
                               std::min(at.row + height - 1, lastRow), std::min(at.col + width - 1, lastCol));
        EditRules::checkPasteText(*workbook_, sheet, targets);
    }

    transaction("Paste", [&] {
        if (!anyTarget) return;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t k = 0; k < rows[r].size(); ++k) {
                const std::int64_t tr = at.row + static_cast<std::int64_t>(r);
                const std::int64_t tc = at.col + static_cast<std::int64_t>(k);
                if (!CellRef(tr, tc).isValid()) continue;
                const std::string& text = rows[r][k];
                try {
                    // The text is parsed before setInput opens its transaction, so when a
                    // ParseError arrives nothing has been written for this cell.
                    setInput(sheet, tr, tc, text, parser);
                } catch (const ParseError&) {
                    // An unfinished formula is kept as the text it is.
                    const auto existing =
                        workbook_->sheets[static_cast<std::size_t>(sheet)]->cells().find(tr, tc);
                    const std::int32_t style = existing ? existing->style : 0;
                    // The cell keeps its format. As the stored text begins with =, inputText shows
                    // it with a leading apostrophe, which stops it from being read as a formula.
                    writeCell(sheet, tr, tc, Cell(Value::text(text), nullptr, style));
                }
            }
        }
    });
    return covered;
}

// Takes row indexes of the sheet, not offsets in the clip, and closes the gaps. For a clip of rows
// 4 to 7 without row 5, newOffset becomes 0, -1, 1, 2, kept becomes 0, 2, 3 and the origin shrinks
// to rows 4 to 6.
void CellClip::leaveOutRows(const IndexSet& rows) {
    if (rows.countIn(origin.r0, origin.r1) == 0) return;
    // Each kept row's new offset, and the old offset of each new row.
    std::vector<std::int64_t> newOffset(static_cast<std::size_t>(origin.rows()), -1);
    // Becomes sourceRows, by which pasteCells finds the row a formula was copied from.
    std::vector<std::int64_t> kept;
    for (std::int64_t dr = 0; dr < origin.rows(); ++dr) {
        if (rows.contains(origin.r0 + dr)) continue;
        newOffset[static_cast<std::size_t>(dr)] = static_cast<std::int64_t>(kept.size());
        kept.push_back(sourceRow(dr));
    }
    std::vector<Entry> out;
    out.reserve(cells.size());
    for (Entry& e : cells) {
        // Keeps the index into newOffset in range; an entry outside the origin is dropped.
        if (e.dr < 0 || e.dr >= origin.rows()) continue;
        const std::int64_t to = newOffset[static_cast<std::size_t>(e.dr)];
        if (to < 0) continue;
        // New offsets rise with the old ones, so the cells stay sorted as tsv needs them.
        e.dr = to;
        out.push_back(std::move(e));
    }
    cells = std::move(out);
    // A merge that loses any row is dropped whole. The ones that stay have all their rows, still
    // next to each other, so moving the top row is enough: with row 1 left out, a merge over rows
    // 2 to 3 becomes 1 to 2.
    std::erase_if(merges, [&](const RangeRef& m) {
        for (std::int64_t dr = m.r0; dr <= m.r1; ++dr)
            if (dr < 0 || dr >= origin.rows() || newOffset[static_cast<std::size_t>(dr)] < 0) return true;
        return false;
    });
    for (RangeRef& m : merges) {
        const std::int64_t top = newOffset[static_cast<std::size_t>(m.r0)];
        m = RangeRef(top, m.c0, top + m.rows() - 1, m.c1);
    }
    // With every row left out the clip keeps one blank row, since paste refuses an empty origin
    // and layoutOf divides by its size.
    origin.r1 = origin.r0 + std::max<std::int64_t>(static_cast<std::int64_t>(kept.size()), 1) - 1;
    sourceRows = kept.empty() ? std::vector<std::int64_t>{0} : std::move(kept);
}

// Quotes a field only if it holds a tab, a line break or a quote, and doubles the quotes inside:
// a"b becomes "a""b". splitTSV undoes this.
std::string CellClip::quoteField(std::string_view field) {
    if (field.find_first_of("\t\r\n\"") == std::string_view::npos) return std::string(field);
    std::string out;
    out.reserve(field.size() + 2);
    out.push_back('"');
    for (char ch : field) {
        if (ch == '"') out.push_back('"');
        out.push_back(ch);
    }
    out.push_back('"');
    return out;
}

// Writes every row with cols - 1 tabs, so blank cells come out as empty fields. In a clip three
// columns wide, a row with x in the middle alone gives tab, x, tab. Rows are joined by line feeds,
// with none after the last.
std::string CellClip::tsv(const std::function<std::string(const Cell&)>& text) const {
    std::string out;
    const std::int64_t rows = origin.rows();
    const std::int64_t cols = origin.cols();
    std::size_t next = 0;  // cells are ordered by dr, then dc
    for (std::int64_t r = 0; r < rows; ++r) {
        if (r > 0) out.push_back('\n');
        std::int64_t col = 0;
        while (next < cells.size() && cells[next].dr < r) ++next;
        while (next < cells.size() && cells[next].dr == r) {
            const Entry& e = cells[next++];
            // Tabs already written can't be taken back, so an entry left of the current column is
            // passed over, as is one beyond the clip's width.
            if (e.dc < col || e.dc >= cols) continue;
            for (; col < e.dc; ++col) out.push_back('\t');
            out += quoteField(text(e.cell));
        }
        for (; col < cols - 1; ++col) out.push_back('\t');
    }
    return out;
}

// Accepts LF, CR LF and a lone CR as row ends. Rows keep their own lengths, and empty text gives
// no rows at all.
std::vector<std::vector<std::string>> CellClip::splitTSV(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    if (text.empty()) return rows;
    std::vector<std::string> row;
    const std::size_t n = text.size();
    std::size_t i = 0;
    auto isBreak = [&](std::size_t at) { return at < n && (text[at] == '\n' || text[at] == '\r'); };
    // Index just past the line break at `at`.
    auto skipBreak = [&](std::size_t at) {
        // CR LF counts as one break; taken as two it would add an empty row after each line.
        return (text[at] == '\r' && at + 1 < n && text[at + 1] == '\n') ? at + 2 : at + 1;
    };

    while (true) {
        // One field starting at i.
        std::string field;
        std::size_t end = i;  // where the field's text ends (at a tab, a break or the end)
        bool quoted = false;
        // Tabs and line breaks between the quotes belong to the field, so the closing quote is
        // looked for before any separator.
        if (i < n && text[i] == '"') {
            std::string inner;
            std::size_t j = i + 1;
            bool closed = false;
            while (j < n) {
                if (text[j] == '"') {
                    if (j + 1 < n && text[j + 1] == '"') {
                        inner.push_back('"');
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                inner.push_back(text[j++]);
            }
            // Quotes count as quoting only when the closing one ends the field. For "a"b, or a
            // quote that is never closed, the field is read again from i as plain text with its
            // quotes kept.
            if (closed && (j == n || text[j] == '\t' || isBreak(j))) {
                field = std::move(inner);
                end = j;
                quoted = true;
            }
        }
        if (!quoted) {
            end = i;
            while (end < n && text[end] != '\t' && !isBreak(end)) ++end;
            field.assign(text.substr(i, end - i));
        }
        row.push_back(std::move(field));
        // Reached with an empty field when the text ends in a tab, so a line holding a and a tab
        // gives two fields.
        if (end == n) {
            rows.push_back(std::move(row));
            break;
        }
        if (text[end] == '\t') {
            i = end + 1;
            continue;
        }
        // A line break: the row ends; one at the very end starts no new row.
        rows.push_back(std::move(row));
        // A moved-from vector has no specified content, so it is emptied before the next row.
        row.clear();
        i = skipBreak(end);
        // "a" with a line break after it is one row, while an empty line between two others is a
        // row with one empty field.
        if (i >= n) break;
    }
    return rows;
}

}  // namespace DiduzCore
