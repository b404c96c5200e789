/*
 * Brings what a workflow run changed in its copy of a workbook into the open workbook, which the
 * user may have edited meanwhile. It compares three states: the book at the start, the run's
 * result, and a clone of the open book. Merger edits the clone: a change by the run is taken where
 * the user left things alone, and is otherwise generally recorded as a conflict with the user's
 * version kept. The merged clone then goes into the session as one operation, after which
 * attachments are merged directly in the open workbook.
 */
#include "FeatureAutomation/Workflows/RunMerge.hpp"

#include <map>
#include <set>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzIO/Native/SheetMetaFile.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace FeatureAutomation::RunMerge {

using DiduzCore::CalcEngine;
using DiduzCore::Workbook;

namespace {

// What a cell holds as the engine would take it back: its input text (formula or value) and its style.
struct CellKey {
    bool formula = false;
    std::string input;
    DiduzCore::Value value;
    DiduzCore::CellStyle style;
    friend bool operator==(const CellKey& a, const CellKey& b) {
        // A formula is compared by its text alone, so a recalculated result does not count as a
        // change.
        return a.formula == b.formula && (a.formula ? a.input == b.input : a.value == b.value) && a.style == b.style;
    }
};

CellKey keyOf(CalcEngine& engine, std::int64_t sheet, std::int64_t row, std::int64_t col) {
    const Workbook& book = engine.workbook();
    CellKey k;
    const auto cell = book.sheets[static_cast<std::size_t>(sheet)]->cell(row, col);
    // Stores the style itself because style ids differ between workbooks. A position without a
    // cell takes style 0.
    k.style = book.styles[cell ? cell->style : 0];
    // A spilled value belongs to the formula that produced it, so the cell counts as blank here
    // and keeps only its style.
    if (!cell || cell->isSpill) return k;
    if (cell->formula) {
        k.formula = true;
        k.input = engine.inputText(sheet, row, col);
    } else {
        k.value = cell->value;
    }
    return k;
}

// A formula travels as text and is parsed anew for the target engine. A blank value has to be sent
// as blank input, so that a cell the run emptied is emptied here too.
void write(CalcEngine& to, std::int64_t sheet, std::int64_t row, std::int64_t col, const CellKey& k) {
    if (k.formula) to.set(sheet, row, col, DiduzCore::CellInput::formula(DiduzCore::FormulaParser::parse(k.input)));
    else to.set(sheet, row, col, k.value.isBlank() ? DiduzCore::CellInput::blank() : DiduzCore::CellInput::value(k.value));
    to.setStyle(sheet, row, col, k.style);
}

std::string metaJSON(const Workbook& book, const DiduzCore::SheetMeta& meta) {
    // Styles of rows and columns are compared by what they are, not by their ids in each workbook.
    nlohmann::json j = DiduzIO::NativeSchema::SheetMetaFile(meta).toJSON();
    for (const auto* styles : {&meta.colStyles, &meta.rowStyles})
        for (const auto& [index, id] : *styles) j["styles"].push_back({index, book.styles[id].hash()});
    return j.dump();
}

// The union of both sheets also covers cells the run deleted. Cells that exist only in the user's
// book are not visited and stay as they are.
std::set<std::pair<std::int64_t, std::int64_t>> positions(const DiduzCore::Sheet& a, const DiduzCore::Sheet& b) {
    std::set<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto* sheet : {&a, &b})
        sheet->cells().forEachAll([&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& view) {
            if (!view.isSpill) out.emplace(row, col);
        });
    return out;
}

// Each book numbers its sheets independently, so s, r and w are the positions of one sheet in
// start, result and wanted. Only wanted is modified.
struct Merger {
    CalcEngine& start;
    CalcEngine& result;
    CalcEngine& wanted;
    std::vector<MergeConflict>& conflicts;

    const Workbook& S() const { return start.workbook(); }
    const Workbook& R() const { return result.workbook(); }
    Workbook& W() const { return wanted.workbook(); }

    void cells(std::int64_t s, std::int64_t r, std::int64_t w) {
        const auto& name = W().sheets[static_cast<std::size_t>(w)]->name();
        for (const auto& [row, col] : positions(*S().sheets[static_cast<std::size_t>(s)], *R().sheets[static_cast<std::size_t>(r)])) {
            const CellKey before = keyOf(start, s, row, col), after = keyOf(result, r, row, col);
            if (before == after) continue;
            const CellKey now = keyOf(wanted, w, row, col);
            // Suppose the run changed 5 to 7. If the user's cell still holds 5, it becomes 7; if
            // it already holds 7, nothing happens; if it holds 9, the 9 stays and the cell is
            // reported, for example as "Sheet1!B2".
            if (now == before) write(wanted, w, row, col, after);
            else if (!(now == after)) conflicts.push_back({name + "!" + DiduzCore::CellRef(row, col).a1()});
        }
    }

    // Layout is taken or refused for the sheet as a whole. Any layout change by the user since the
    // start makes it a conflict.
    void layout(std::int64_t s, std::int64_t r, std::int64_t w) {
        const auto& rs = R().sheets[static_cast<std::size_t>(r)]->meta();
        if (metaJSON(S(), S().sheets[static_cast<std::size_t>(s)]->meta()) == metaJSON(R(), rs)) return;
        if (metaJSON(W(), W().sheets[static_cast<std::size_t>(w)]->meta()) !=
            metaJSON(S(), S().sheets[static_cast<std::size_t>(s)]->meta())) {
            conflicts.push_back({W().sheets[static_cast<std::size_t>(w)]->name()});
            return;
        }
        adoptLayout(rs, w);
    }

    void adoptLayout(const DiduzCore::SheetMeta& from, std::int64_t w) {
        DiduzCore::SheetMeta meta = from;
        for (auto* styles : {&meta.colStyles, &meta.rowStyles})
            for (auto& [index, id] : *styles) id = W().styles.intern(R().styles[id]);
        wanted.editMeta(w, [&](DiduzCore::SheetMeta& m) { m = meta; });
    }

    void addSheet(std::int64_t r) {
        const auto& sheet = *R().sheets[static_cast<std::size_t>(r)];
        std::string name = sheet.name();
        // If "Report" is taken, "Report (2)" is tried, then "Report (3)", until a name is free.
        for (int n = 2; W().sheetIndex(name); ++n) name = sheet.name() + " (" + std::to_string(n) + ")";
        const std::int64_t w = wanted.addSheet(name, std::nullopt, CalcEngine::Activation::keepActive);
        sheet.cells().forEachAll([&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& view) {
            if (!view.isSpill) write(wanted, w, row, col, keyOf(result, r, row, col));
        });
        adoptLayout(sheet.meta(), w);
    }

    // Sheets are matched by id, so a renamed or moved sheet is still recognised. One whose id is
    // not in the start book was added by the run.
    void run() {
        for (std::size_t r = 0; r < R().sheets.size(); ++r) {
            const auto& sheet = *R().sheets[r];
            const auto s = S().sheetIndex(sheet.id());
            if (!s) {
                addSheet(static_cast<std::int64_t>(r));
                continue;
            }
            const auto w = W().sheetIndex(sheet.id());
            if (!w) {
                conflicts.push_back({S().sheets[static_cast<std::size_t>(*s)]->name()});  // the user removed it
                continue;
            }
            cells(*s, static_cast<std::int64_t>(r), *w);
            layout(*s, static_cast<std::int64_t>(r), *w);
            const auto& before = S().sheets[static_cast<std::size_t>(*s)]->name();
            if (before != sheet.name()) {
                // The new name is taken only if the user's sheet still has its old one; otherwise
                // the old name is reported as a conflict.
                if (W().sheets[static_cast<std::size_t>(*w)]->name() == before) wanted.renameSheet(*w, sheet.name());
                else conflicts.push_back({before});
            }
        }
        for (const auto& sheet : S().sheets)
            if (!R().sheetIndex(sheet->id()))
                if (const auto w = W().sheetIndex(sheet->id())) wanted.removeSheet(*w);
        // Defined names are merged as one block: if both sides changed them, the user's set stays.
        if (S().names != R().names) {
            if (W().names == S().names) W().names = R().names;
            else conflicts.push_back({"defined names"});
        }
    }
};

}  // namespace

Outcome apply(const Workbook& startBook, const DiduzCore::WorkbookPtr& result, DiduzUI::WorkbookSession& session,
              const std::string& label) {
    Outcome out;
    const auto registry = DiduzCore::FunctionRegistry::standard();
    auto wantedBook = session.read([&] { return session.workbook().clone(); });
    {
        // The start book is cloned because it is const and an engine needs its own to work on. The
        // wanted engine edits wantedBook itself, which is passed on below once this block has
        // ended the engines.
        CalcEngine start(startBook.clone(), registry, true), run(result, registry, true), wanted(wantedBook, registry, true);
        Merger merger{start, run, wanted, out.conflicts};
        wanted.transaction(label, [&] { merger.run(); });
    }
    out.summary = session.perform(label, DiduzUI::MutationOrigin::interface, [&](CalcEngine& engine) {
        return DiduzAutomation::WorkbookMerge::apply(wantedBook, engine, label, false);
    });
    // Attachments, one by one: what the run changed is taken unless the user changed it too.
    auto& open = session.workbook().attachments;
    // Only names known to the start or the result are examined, so an attachment the user added
    // under another name is untouched.
    std::set<std::string> keys;
    for (const auto* m : {&startBook.attachments, static_cast<const decltype(startBook.attachments)*>(&result->attachments)})
        for (const auto& [k, v] : *m) keys.insert(k);
    const auto find = [](const auto& m, const std::string& k) -> const std::vector<std::uint8_t>* {
        const auto it = m.find(k);
        return it == m.end() ? nullptr : &it->second;
    };
    bool changed = false;
    for (const auto& k : keys) {
        const auto *before = find(startBook.attachments, k), *after = find(result->attachments, k), *now = find(open, k);
        // A null pointer means the attachment is absent, so two absent ones are equal and an
        // absent one differs from an empty one. Additions and deletions thus follow the same rule
        // as edits.
        const auto same = [](const auto* a, const auto* b) { return (!a && !b) || (a && b && *a == *b); };
        if (same(before, after) || same(now, after)) continue;
        if (!same(now, before)) {
            out.conflicts.push_back({k});
            continue;
        }
        if (after) open[k] = *after;
        else open.erase(k);
        changed = true;
    }
    // Attachments are written straight into the workbook, outside perform, so the change is
    // announced here, once for all of them.
    if (changed) session.onChange()();
    return out;
}

}  // namespace FeatureAutomation::RunMerge
