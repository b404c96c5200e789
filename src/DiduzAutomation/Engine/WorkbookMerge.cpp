/*
 * Makes the open workbook match a result workbook by sending only the differences through the open
 * workbook's engine, inside one transaction. Sheets are first paired by id, then added, removed,
 * renamed and reordered, so that afterwards index j means the same sheet in both books; the cell
 * and layout passes depend on this and take a single index. Style ids belong to one workbook, so
 * styles are compared and carried over by value. Defined names come last, when the sheets they are
 * scoped to are in place.
 */
#include "DiduzAutomation/Engine/WorkbookMerge.hpp"

#include <map>
#include <set>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzIO/Native/SheetMetaFile.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAutomation::WorkbookMerge {

using DiduzCore::CalcEngine;
using DiduzCore::Workbook;

namespace {

// A temporary sheet name that neither workbook uses (ignoring case).
std::string placeholder(const Workbook& a, const Workbook& b, int& counter) {
    // The caller's counter goes up on each try, so later calls in the same merge go on from there
    // and do not hand out a name twice. Both books are checked because a name still to come from
    // the result must stay free too.
    while (true) {
        const std::string name = "zelk-merge-" + std::to_string(++counter);
        if (!a.sheetIndex(name) && !b.sheetIndex(name)) return name;
    }
}

// One pending write to a cell. An empty optional leaves that side of the cell alone, whereas an
// input holding blank() is a real edit that clears it.
struct Edit {
    std::int64_t row, col;
    std::optional<DiduzCore::CellInput> input;
    std::optional<DiduzCore::CellStyle> style;
};

// The input of a stored cell as the engine would take it back: the formula text, or the plain value.
std::optional<std::string> formulaText(CalcEngine& engine, std::int64_t sheet, std::int64_t row, std::int64_t col,
                                       const std::optional<DiduzCore::Cell>& cell) {
    // The empty result covers missing cells and plain values alike, so comparing two results also
    // shows a formula that became a constant, or the reverse.
    if (!cell || !cell->formula) return std::nullopt;
    return engine.inputText(sheet, row, col);
}

// Both sheets are read in full before the first write, because writing during the walk could
// change the cells being walked. Returns the number of cells touched; one that gets both an input
// and a style counts once.
std::int64_t mergeCells(CalcEngine& resultEngine, CalcEngine& to, std::int64_t j) {
    const Workbook& result = resultEngine.workbook();
    Workbook& open = to.workbook();
    const DiduzCore::Sheet& R = *result.sheets[static_cast<std::size_t>(j)];
    const DiduzCore::Sheet& O = *open.sheets[static_cast<std::size_t>(j)];
    std::vector<Edit> edits;
    R.cells().forEachAll([&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& view) {
        // A spilled value belongs to the formula that produced it; written as an input it would
        // become a constant.
        if (view.isSpill) return;
        const DiduzCore::Cell rc = view;
        const auto oc = O.cell(row, col);
        Edit e{row, col, std::nullopt, std::nullopt};
        const auto rf = formulaText(resultEngine, j, row, col, rc);
        const auto of = formulaText(to, j, row, col, oc);
        const bool oSpill = oc && oc->isSpill;
        if (rf) {
            if (rf != of) e.input = DiduzCore::CellInput::formula(DiduzCore::FormulaParser::parse(*rf));
        } else {
            // An open cell that holds a formula or a spilled value counts as blank here. If the
            // open cell is =2+3 and the result holds the constant 5, `of` is set, so 5 is written
            // although both show the same value.
            const DiduzCore::Value ov = oc && !oc->formula && !oSpill ? oc->value : DiduzCore::Value();
            if (of || !(rc.value == ov))
                e.input = rc.value.isBlank() ? DiduzCore::CellInput::blank() : DiduzCore::CellInput::value(rc.value);
        }
        // Compared by value: id 3 in one book and id 7 in the other may be the same style, which
        // needs no edit. A cell the open sheet lacks is taken to have style 0.
        const DiduzCore::CellStyle& rs = result.styles[rc.style];
        if (!(rs == open.styles[oc ? oc->style : 0])) e.style = rs;
        if (e.input || e.style) edits.push_back(std::move(e));
    });
    const DiduzCore::CellStyle& reference = result.styles[0];
    O.cells().forEachAll([&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& view) {
        // Only cells that the result lacks altogether go on from here; they lose their content and
        // fall back to the result's style 0.
        if (R.cell(row, col) || view.isSpill) return;
        Edit e{row, col, std::nullopt, std::nullopt};
        if (view.hasContent()) e.input = DiduzCore::CellInput::blank();
        if (!(open.styles[view.style] == reference)) e.style = reference;
        if (e.input || e.style) edits.push_back(std::move(e));
    });
    // Writes run row by row, then by column, whatever order the cell stores are walked in: (2, 0),
    // (2, 5), (3, 0).
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return std::pair(a.row, a.col) < std::pair(b.row, b.col); });
    for (const auto& e : edits) {
        if (e.input) to.set(j, e.row, e.col, *e.input);
        if (e.style) to.setStyle(j, e.row, e.col, *e.style);
    }
    return static_cast<std::int64_t>(edits.size());
}

// Replaces the sheet's layout as a whole when it differs, and returns whether it did; the caller
// adds that to its count as 0 or 1.
bool mergeLayout(const Workbook& result, CalcEngine& to, std::int64_t j) {
    Workbook& open = to.workbook();
    DiduzCore::SheetMeta wanted = result.sheets[static_cast<std::size_t>(j)]->meta();
    // Column and row style ids are translated into the open book's table before the comparison.
    // Left as they are, they would point at unrelated styles, and equal layouts could look
    // different.
    for (auto* styles : {&wanted.colStyles, &wanted.rowStyles})
        for (auto& [index, id] : *styles) id = open.styles.intern(result.styles[id]);
    // Two layouts count as equal when their file form is the same text.
    const auto json = [](const DiduzCore::SheetMeta& m) { return DiduzIO::NativeSchema::SheetMetaFile(m).toJSON().dump(); };
    if (json(wanted) == json(open.sheets[static_cast<std::size_t>(j)]->meta())) return false;
    to.editMeta(j, [&](DiduzCore::SheetMeta& meta) { meta = wanted; });
    return true;
}

}  // namespace

Summary apply(const DiduzCore::WorkbookPtr& resultBook, CalcEngine& to, const std::string& label, bool copyAttachments) {
    const Workbook& result = *resultBook;
    // The result needs an engine of its own because mergeCells asks for formula texts through one.
    CalcEngine resultEngine(resultBook, DiduzCore::FunctionRegistry::standard(), true);
    Workbook& open = to.workbook();
    Summary s;
    to.transaction(label, [&] {
        // 1–3: sheets matched by id; new ones added under their own names (under a placeholder only when
        // an open sheet holds that name, which the renaming below then frees), missing ones removed.
        std::map<std::int64_t, DiduzCore::Sheet*> byID;
        // Keyed by the result's sheet id, with pointers as values: adding, removing and moving
        // shift indexes but leave the sheet objects where they are.
        for (const auto& sheet : open.sheets)
            if (result.sheetIndex(sheet->id())) byID[sheet->id()] = sheet.get();
        int counter = 0;
        // Adding comes before removing, so a run that replaced every sheet does not leave the open
        // workbook empty in between.
        for (const auto& r : result.sheets) {
            if (byID.contains(r->id())) continue;
            const bool free = !open.sheetIndex(std::string_view(r->name()));
            const std::int64_t at = to.addSheet(free ? r->name() : placeholder(open, result, counter),
                                                std::nullopt, CalcEngine::Activation::keepActive);
            byID[r->id()] = open.sheets[static_cast<std::size_t>(at)].get();
            ++s.sheetsAdded;
        }
        std::set<const DiduzCore::Sheet*> kept;
        for (const auto& [id, sheet] : byID) kept.insert(sheet);
        // Goes from the last sheet to the first, so that a removal does not shift the indexes
        // still to be visited.
        for (auto i = static_cast<std::int64_t>(open.sheets.size()) - 1; i >= 0; --i)
            if (!kept.contains(open.sheets[static_cast<std::size_t>(i)].get())) {
                to.removeSheet(i);
                ++s.sheetsRemoved;
            }
        const auto indexOf = [&](const DiduzCore::Sheet* sheet) {
            for (std::size_t i = 0; i < open.sheets.size(); ++i)
                if (open.sheets[i].get() == sheet) return static_cast<std::int64_t>(i);
            return std::int64_t{-1};
        };
        // 4–5: renames in two passes, so that names can swap without a clash.
        std::vector<std::pair<DiduzCore::Sheet*, std::string>> renames;
        for (const auto& r : result.sheets) {
            DiduzCore::Sheet* o = byID[r->id()];
            if (o->name() == r->name()) continue;
            // To swap A and B, both first become placeholders, zelk-merge-1 and zelk-merge-2, and
            // only then take their final names.
            to.renameSheet(indexOf(o), placeholder(open, result, counter));
            renames.emplace_back(o, r->name());
        }
        for (const auto& [o, name] : renames) {
            to.renameSheet(indexOf(o), name);
            ++s.sheetsRenamed;
        }
        // 6: order.
        for (std::size_t j = 0; j < result.sheets.size(); ++j) {
            // After round j, positions 0 to j are final. From [C, A, B] to [A, B, C]: moving 1 to
            // 0 gives [A, C, B], moving 2 to 1 gives [A, B, C], and the last round moves nothing.
            const std::int64_t k = indexOf(byID[result.sheets[j]->id()]);
            if (k != static_cast<std::int64_t>(j))
                to.moveSheet(k, static_cast<std::int64_t>(j), CalcEngine::Activation::keepActive);
        }
        // 7: cells and layout.
        for (std::size_t j = 0; j < result.sheets.size(); ++j) {
            s.cellsChanged += mergeCells(resultEngine, to, static_cast<std::int64_t>(j));
            s.metadataChanged += mergeLayout(result, to, static_cast<std::int64_t>(j));
        }
        // 8: defined names, sheet scopes mapped to the open workbook's sheets.
        std::map<std::string, DiduzCore::DefinedName> wanted;
        for (const auto& [key, name] : result.names) {
            DiduzCore::DefinedName n = name;
            if (n.scopeSheetID) {
                const auto it = byID.find(*n.scopeSheetID);
                if (it == byID.end()) continue;
                n.scopeSheetID = it->second->id();
            }
            // The scope's sheet id is part of the key, so the key is built again after the
            // mapping.
            wanted[Workbook::nameKey(n.name, n.scopeSheetID)] = n;
        }
        // Collected first, since removing a name while walking open.names would upset the
        // iteration.
        std::vector<DiduzCore::DefinedName> stale;
        for (const auto& [key, name] : open.names)
            if (!wanted.contains(key)) stale.push_back(name);
        for (const auto& n : stale) {
            to.removeDefinedName(n.name, n.scopeSheetID);
            ++s.namesChanged;
        }
        for (const auto& [key, n] : wanted) {
            const auto it = open.names.find(key);
            if (it != open.names.end() && it->second == n) continue;
            to.setDefinedName(n);
            ++s.namesChanged;
        }
    });
    // Not counted in the summary, so its total can be 0 although the attachments changed.
    if (copyAttachments && open.attachments != result.attachments) open.attachments = result.attachments;
    return s;
}

}  // namespace DiduzAutomation::WorkbookMerge
