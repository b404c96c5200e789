// The context of the sheet a user looks at: the block of cells the question is about, its header, typed
// columns and sample rows, the labels around the active cell, names, tables, the active cell's content and
// the sheet's facts, all read from a private clone that the context keeps with an engine over it.

#include <algorithm>

#include "Audit/Tables/TableOps.hpp"
#include "DiduzCore/Model/ListedNames.hpp"
#include "Audit/Tables/TableProfile.hpp"
#include "DiduzCore/Engine/Concurrency.hpp"
#include "DiduzIntelligence/ContextBuilder.hpp"

namespace DiduzIntelligence::ContextBuilder {

namespace {

using DiduzCore::CellRef;
using DiduzCore::RangeRef;

// Cell positions count from 0 and addresses from 1, so row index 4 is written as 5.
std::string a1(CellRef c) { return DiduzCore::A1::columnName(c.col) + std::to_string(c.row + 1); }
// Both ends of a range belong to it, hence the + 1: rows 2 to 4 are three rows.
std::int64_t area(const RangeRef& r) { return (r.r1 - r.r0 + 1) * (r.c1 - r.c0 + 1); }
bool singleCell(const RangeRef& r) { return r.r0 == r.r1 && r.c0 == r.c1; }

// A cell can be in the store and still have no content, so finding it is not enough.
bool hasContent(const DiduzCore::Sheet& sheet, std::int64_t row, std::int64_t col) {
    const auto cell = sheet.cells().find(row, col);
    return cell && cell->hasContent();
}

// Picks the block the question is about. A selection of several cells wins outright where it
// overlaps the used range; otherwise the block at the active cell, or failing that the nearest
// one, competes with the largest block of the sheet. With the active cell in a block of 6 cells
// and a separate table of 500, the table is returned and the small block is reported through
// activeBlock. A small block that lies inside the largest one is returned itself.
std::optional<RangeRef> chooseRegion(const DiduzCore::Sheet& sheet, RangeRef selection, CellRef active,
                                     const std::optional<RangeRef>& used, const ContextLimits& limits,
                                     std::optional<RangeRef>& activeBlock) {
    if (!singleCell(selection) && used)
        if (auto overlap = selection.intersection(*used)) return overlap;
    auto block = Audit::TableOps::currentRegion(sheet, active);
    if (!block) block = nearestRegion(sheet, active, used);
    const auto largest = largestRegion(sheet, used, limits.maxScannedCells);
    if (!block) return largest;
    if (largest && area(*block) < area(*largest) && !largest->contains(*block)) {
        // Looked up again instead of reusing block, which may have come from nearestRegion and
        // then does not surround the active cell. activeBlock stays empty when there is no region
        // at that cell.
        activeBlock = Audit::TableOps::currentRegion(sheet, active);
        return largest;
    }
    return block;
}

// Fills the header flag, data rows, columns and samples of the context. ctx.limits must already be
// set, because every cap used here comes from it.
void describeRegion(SheetContext& ctx, const DiduzCore::Workbook& wb, std::int64_t index, const RangeRef& region) {
    const DiduzCore::Sheet& sheet = *wb.sheets[static_cast<std::size_t>(index)];
    const ContextLimits& limits = ctx.limits;
    ctx.hasHeader = Audit::TableOps::detectHeader(wb, index, region);
    const auto names = Audit::TableOps::columnNames(sheet, region, ctx.hasHeader);
    const std::int64_t dataStart = region.r0 + (ctx.hasHeader ? 1 : 0);
    // A region that is nothing but its header has no data rows, so columns and samples stay empty
    // although hasHeader is set.
    if (dataStart > region.r1) return;
    // Row numbers in the context count from 1. A region over row indexes 0 to 9 with a header has
    // dataStart 1, so firstDataRow is 2 and lastDataRow is 10.
    ctx.firstDataRow = dataStart + 1;
    ctx.lastDataRow = region.r1 + 1;
    // Types are inferred over this range, which leaves out the header, so that a text heading does
    // not weigh on the type of a numeric column. The column index j counts from the region's left
    // edge, not from column A.
    const RangeRef data(dataStart, region.c0, region.r1, region.c1);
    const std::int64_t described = std::min(region.c1 - region.c0 + 1, limits.maxColumns);
    for (std::int64_t j = 0; j < described; ++j) {
        ctx.columns.push_back({DiduzCore::A1::columnName(region.c0 + j), shorten(names[static_cast<std::size_t>(j)], limits.maxCellCharacters),
                               std::string(Audit::toString(Audit::TableOps::inferType(wb, index, data, j).type))});
    }
    if (!limits.includeSampleValues || limits.sampleRows <= 0) return;
    for (std::int64_t r = dataStart; r <= std::min(dataStart + limits.sampleRows - 1, region.r1); ++r) {
        // The first entry is the row number on the sheet, so each sample row is one entry longer
        // than the list of columns.
        std::vector<std::string> row{std::to_string(r + 1)};
        for (std::int64_t j = 0; j < described; ++j) row.push_back(clip(sheet.value(r, region.c0 + j).description(), limits.maxCellCharacters));
        ctx.sampleRows.push_back(std::move(row));
    }
}

// Collects text cells to the left of the active cell and then above it, nearest first, within 12
// columns and 60 rows. Numbers and empty texts are passed over and use up none of the limit.
void nearbyLabels(SheetContext& ctx, const DiduzCore::Sheet& sheet, CellRef active) {
    const ContextLimits& limits = ctx.limits;
    const auto take = [&](std::int64_t r, std::int64_t c) {
        const DiduzCore::Value v = sheet.value(r, c);
        if (v.isText() && !v.textView().empty()) ctx.nearbyLabels.push_back(a1(CellRef(r, c)) + ": " + clip(v.textView(), limits.maxCellCharacters));
    };
    for (std::int64_t c = active.col - 1; c >= std::max<std::int64_t>(0, active.col - 12); --c) {
        // The left side may take half of the labels at most, which keeps room for column headings
        // above. What it leaves goes to the upward walk: with maxLabels 8 and one label found on
        // the left, up to 7 can come from above.
        if (static_cast<std::int64_t>(ctx.nearbyLabels.size()) >= limits.maxLabels / 2) break;
        take(active.row, c);
    }
    for (std::int64_t r = active.row - 1; r >= std::max<std::int64_t>(0, active.row - 60); --r) {
        if (static_cast<std::int64_t>(ctx.nearbyLabels.size()) >= limits.maxLabels) break;
        take(r, active.col);
    }
}

void namesAndTables(SheetContext& ctx, const DiduzCore::Workbook& wb, const DiduzCore::Sheet& sheet) {
    // Pointers into wb.names spare copying each name for the sort; they hold because the workbook
    // is not changed here.
    std::vector<const DiduzCore::DefinedName*> names;
    for (const auto& [key, name] : wb.names)
        if (DiduzCore::isListedName(name)) names.push_back(&name);
    // Sorting comes before the cut at maxNames, so the names that survive are the first in order
    // of name, whatever order the container has. Equal names keep the order of the container.
    std::stable_sort(names.begin(), names.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
    for (std::size_t i = 0; i < names.size() && static_cast<std::int64_t>(i) < ctx.limits.maxNames; ++i)
        ctx.definedNames.push_back({names[i]->name, clip(names[i]->formula, 60)});
    const auto& tables = sheet.meta().tables;
    for (std::size_t i = 0; i < tables.size() && static_cast<std::int64_t>(i) < ctx.limits.maxNames; ++i) {
        SheetContext::TableFact fact{tables[i].name, tables[i].range.a1(), {}};
        for (std::size_t c = 0; c < tables[i].columns.size() && static_cast<std::int64_t>(c) < ctx.limits.maxColumns; ++c)
            fact.columns.push_back(shorten(tables[i].columns[c].name, ctx.limits.maxCellCharacters));
        ctx.tables.push_back(std::move(fact));
    }
}

// A formula is given even when sample values may not be shared; a constant is then replaced by a
// fixed phrase, so the model learns that the cell is filled but not with what.
std::string activeContent(const DiduzCore::Sheet& sheet, CellRef active, bool share) {
    const auto cell = sheet.cell(active.row, active.col);
    if (!cell) return {};
    std::string text;
    if (cell->formula) text = "=" + cell->formula->expr().formulaText(DiduzCore::FormulaSyntax::canonical);
    else text = share ? cell->value.description() : "(a value)";
    return clip(text, 200);
}

// Both public entry points end here with a clone of their own, so nothing below touches a workbook
// that is being edited. The limits go into the context first because the helpers read them from
// there. includeSampleValues governs the sample rows, the nearby labels and the active cell's
// constant together.
SheetContext build(std::shared_ptr<DiduzCore::Workbook> snapshot, std::int64_t sheetIndex, RangeRef selection, CellRef active,
                   std::shared_ptr<DiduzCore::FunctionRegistry> registry, const ContextLimits& limits) {
    SheetContext ctx;
    ctx.limits = limits;
    ctx.snapshot = snapshot;
    ctx.engine = std::make_shared<DiduzCore::CalcEngine>(snapshot, std::move(registry), true);
    // Without sheets there is nothing to index, so the context goes back with its snapshot, engine
    // and limits alone.
    if (snapshot->sheets.empty()) return ctx;
    // Brought current once here: formula validation later only reads this engine, and checks abandoned
    // earlier may still be reading it.
    ctx.engine->evaluate(DiduzCore::Expr::blankProbe(), 0, CellRef(0, 0));
    const auto count = static_cast<std::int64_t>(snapshot->sheets.size());
    // An index out of range is moved to the nearest sheet: of three sheets, 7 means the last (2)
    // and -1 the first (0).
    ctx.sheetIndex = std::clamp<std::int64_t>(sheetIndex, 0, std::max<std::int64_t>(0, count - 1));
    ctx.active = active;
    const DiduzCore::Sheet& sheet = *snapshot->sheets.at(static_cast<std::size_t>(ctx.sheetIndex));
    const auto used = sheet.cells().usedRange(true);
    std::optional<RangeRef> activeBlock;
    const auto region = chooseRegion(sheet, selection, active, used, limits, activeBlock);
    // A lone cell is not worth describing as a table, so region and columns stay empty for it.
    if (region && !singleCell(*region)) {
        ctx.region = region->a1();
        if (activeBlock) ctx.activeBlock = activeBlock->a1();
        describeRegion(ctx, *snapshot, ctx.sheetIndex, *region);
    }
    if (limits.includeSampleValues) nearbyLabels(ctx, sheet, active);
    namesAndTables(ctx, *snapshot, sheet);
    ctx.activeCellContent = activeContent(sheet, active, limits.includeSampleValues);
    ctx.sheetName = sheet.name();
    for (std::int64_t i = 0; i < count && ctx.otherSheets.size() < 12; ++i)
        if (i != ctx.sheetIndex) ctx.otherSheets.push_back(snapshot->sheets[static_cast<std::size_t>(i)]->name());
    if (used) ctx.usedRange = used->a1();
    ctx.selection = selection.a1();
    ctx.activeCell = a1(active);
    // Reads the engine, so it has to come after the evaluate call above that brought it current.
    ctx.facts = facts(*ctx.engine, ctx.sheetIndex, limits);
    return ctx;
}

// The cells in row-major order. The store is walked column by column, so a stable counting sort by row
// gives row-major order in linear time; any other order is sorted outright.
std::vector<CellRef> rowMajor(std::vector<CellRef> cells, const RangeRef& used) {
    const auto columnMajor = [](CellRef a, CellRef b) { return a.col != b.col ? a.col < b.col : a.row < b.row; };
    if (!std::is_sorted(cells.begin(), cells.end(), columnMajor)) {
        std::sort(cells.begin(), cells.end(), [](CellRef a, CellRef b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
        return cells;
    }
    // One slot for each row plus one, so that the running sums turn counts into first positions.
    // For used rows 2 to 4 and cells in rows 2, 4, 2 the counts are 0, 2, 0, 1 and the sums 0, 2,
    // 2, 3: row 2 starts at 0 and row 4 at 2. Every cell's row must lie within the used range, or
    // the index leaves the vector.
    std::vector<std::size_t> start(static_cast<std::size_t>(used.r1 - used.r0 + 2), 0);
    for (CellRef c : cells) ++start[static_cast<std::size_t>(c.row - used.r0 + 1)];
    for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<CellRef> out(cells.size());
    // Each placement moves its row's start on by one. Cells arrive by column, so those of one row
    // land from left to right.
    for (CellRef c : cells) out[start[static_cast<std::size_t>(c.row - used.r0)]++] = c;
    return out;
}

}  // namespace

// Looks for the block a cell outside any block most likely belongs to: first to the left in its
// row, then upwards in its column, as labels and data usually come before the cell. Cells to the
// right or below are reached only through the last scan.
std::optional<RangeRef> nearestRegion(const DiduzCore::Sheet& sheet, CellRef cell, std::optional<RangeRef> used) {
    if (!used) return std::nullopt;
    const RangeRef u = *used;
    // Starting at the used range's edge skips the empty stretch when the cell lies far to the
    // right of the data.
    if (cell.row >= u.r0 && cell.row <= u.r1)
        for (std::int64_t c = std::min(u.c1, cell.col - 1); c >= u.c0; --c)
            if (hasContent(sheet, cell.row, c)) return Audit::TableOps::currentRegion(sheet, CellRef(cell.row, c));
    if (cell.col >= u.c0 && cell.col <= u.c1)
        for (std::int64_t r = std::min(u.r1, cell.row - 1); r >= u.r0; --r)
            if (hasContent(sheet, r, cell.col)) return Audit::TableOps::currentRegion(sheet, CellRef(r, cell.col));
    // The fallback takes the first filled cell within the top left 201 rows and 51 columns of the
    // used range, which bounds the work on a sparse sheet.
    for (std::int64_t r = u.r0; r <= std::min(u.r0 + 200, u.r1); ++r)
        for (std::int64_t c = u.c0; c <= std::min(u.c0 + 50, u.c1); ++c)
            if (hasContent(sheet, r, c)) return Audit::TableOps::currentRegion(sheet, CellRef(r, c));
    return std::nullopt;
}

// Gives nothing for a sheet with more stored cells than maxScannedCells; chooseRegion then stays
// with the block it found near the active cell.
std::optional<RangeRef> largestRegion(const DiduzCore::Sheet& sheet, std::optional<RangeRef> used, std::int64_t maxScannedCells) {
    if (!used || sheet.cells().count() > maxScannedCells) return std::nullopt;
    std::vector<CellRef> cells;
    sheet.cells().forEachAll([&](std::int64_t r, std::int64_t c, const DiduzCore::CellView& v) {
        if (v.hasContent()) cells.emplace_back(r, c);
    });
    // The search below stops at 12 blocks, so the order decides which ones are compared: by rows,
    // they are the ones met first from the top of the sheet.
    cells = rowMajor(std::move(cells), *used);
    std::vector<RangeRef> found;
    for (CellRef c : cells) {
        if (found.size() >= 12) break;
        // A cell inside a block already found would lead to the same block again, so skipping it
        // saves a search for each filled cell of a large table.
        if (std::any_of(found.begin(), found.end(), [&](const RangeRef& f) { return f.contains(c); })) continue;
        if (auto region = Audit::TableOps::currentRegion(sheet, c)) found.push_back(*region);
    }
    std::optional<RangeRef> best;
    for (const RangeRef& r : found) {
        // Between blocks of equal area the upper one wins, then the one further left, so the
        // choice does not depend on the order of discovery.
        if (!best || area(r) > area(*best) || (area(r) == area(*best) && (r.r0 < best->r0 || (r.r0 == best->r0 && r.c0 < best->c0))))
            best = r;
    }
    return best;
}

SheetContext sheetContext(const DiduzCore::Workbook& workbook, std::int64_t sheet, RangeRef selection, CellRef active,
                          std::shared_ptr<DiduzCore::FunctionRegistry> registry, const ContextLimits& limits) {
    // No lock is taken here, unlike in the overload for a live engine, so the caller must keep the
    // workbook unchanged until the clone exists.
    return build(workbook.clone(), sheet, selection, active, std::move(registry), limits);
}

SheetContext sheetContext(DiduzCore::CalcEngine& live, std::int64_t sheet, RangeRef selection, CellRef active, const ContextLimits& limits) {
    std::shared_ptr<DiduzCore::Workbook> snapshot;
    {
        // The writer lock keeps every edit and recalculation pass out while the clone is taken.
        DiduzCore::PreemptingLockGuard guard(live.exclusive());
        snapshot = live.workbook().clone();
    }
    // The guard has been released by now, so edits wait only for the clone and not for the
    // analysis. The registry is shared with the live engine, not cloned.
    return build(std::move(snapshot), sheet, selection, active, live.registry(), limits);
}

}  // namespace DiduzIntelligence::ContextBuilder
