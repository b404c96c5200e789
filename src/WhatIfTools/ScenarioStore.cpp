/*
 * Keeps named sets of input values in the workbook, puts one back into the live cells and builds a
 * summary comparing them. Most edits follow one path: load the whole set, change it in memory and
 * save it whole, which also tells the session about the change. Stored cells name their sheet by
 * id, while addresses use the sheet's position, so the functions convert between the two and
 * handle ids whose sheet is gone. The summary is calculated on a snapshot, and only the finished
 * report is written to the live session.
 */
#include "WhatIfTools/ScenarioStore.hpp"

#include <cstdlib>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "WhatIfTools/Support.hpp"

namespace WhatIfTools::ScenarioStore {

using namespace AnalysisKit;
namespace S = WhatIfSupport;
using DiduzCore::Workbook;
using WhatIf::ScenarioValue;

namespace {

// The stored set for an operation that writes it back: one that no longer decodes is kept as it is.
ScenarioSet loadForWriting(DiduzUI::WorkbookSession& session) {
    // Returning an empty set here, as loadOrEmpty does, would let the save that follows overwrite
    // the unreadable data. Functions that save must therefore load through this one.
    try {
        return WhatIf::ScenarioStore::load(session.workbook());
    } catch (const std::exception&) {
        throw ToolError(T("The stored scenarios cannot be read, so they were left unchanged."));
    }
}

// Writes to the workbook directly, not through session.perform as apply does, so it has to report
// the change itself. Both calls come after the write; if the write throws, nothing is announced.
void save(const ScenarioSet& set, DiduzUI::WorkbookSession& session) {
    WhatIf::ScenarioStore::save(set, session.workbook());
    session.onChange()();
    session.invalidate(false);
}

// A position is valid only until sheets are moved, added or deleted, so it is looked up again at
// each use and not stored. The result is empty when no sheet has the id.
std::optional<std::int64_t> indexOf(std::int64_t sheetID, const Workbook& wb) { return wb.sheetIndex(sheetID); }

}  // namespace

// For reading only: unreadable data looks the same as no scenarios. Saving the returned set could
// erase what is stored.
ScenarioSet loadOrEmpty(const Workbook& wb) {
    try {
        return WhatIf::ScenarioStore::load(wb);
    } catch (const std::exception&) {
        return ScenarioSet{};
    }
}

// Checks name and cells before touching the store, so a refused call changes nothing. The scenario
// is returned only after it was saved.
Scenario capture(std::string_view name, std::string comment, const std::vector<CellAddress>& cells,
                 DiduzUI::WorkbookSession& session) {
    const std::string trimmed(S::trimBlanks(name));
    if (trimmed.empty()) throw ToolError(T("Give the scenario a name."));
    if (cells.empty()) throw ToolError(T("Choose the input cells of the scenario."));
    if (static_cast<std::int64_t>(cells.size()) > maxCells) throw ToolError(T("A scenario can hold at most %d cells.", {}, {maxCells}));
    std::vector<WhatIf::ModelCell> model;
    for (const auto& a : cells) model.push_back(S::modelCell(a));
    // Loading comes before the capture, so an unreadable store ends the call before any cell
    // values are read.
    auto set = loadForWriting(session);
    auto scenario = session.read([&] { return WhatIf::ScenarioManager::capture(trimmed, std::move(comment), model, session.engine()); });
    set.upsert(scenario);
    save(set, session);
    return scenario;
}

// Works in two passes: the first resolves all sheets and values and may throw, the second writes.
// A scenario with one bad cell therefore leaves the workbook as it was, where a single pass would
// stop with half of it applied.
void apply(const Scenario& scenario, DiduzUI::WorkbookSession& session) {
    struct Write {
        std::int64_t sheet;
        DiduzCore::CellRef cell;
        DiduzCore::CellInput input;
    };
    std::vector<Write> writes;
    for (const auto& c : scenario.cells) {
        const auto index = session.read([&] { return indexOf(c.sheetID, session.workbook()); });
        if (!index)
            throw ToolError(T("The scenario \xE2\x80\x9C%@\xE2\x80\x9D refers to a sheet that no longer exists. Nothing was changed.",
                              {scenario.name}));
        try {
            // Turning a stored value into cell input can fail, which is reported here as a formula
            // that is no longer valid. Doing it before session.perform keeps that failure out of
            // the edit.
            writes.push_back({*index, c.cell, c.value.cellInput()});
        } catch (const std::exception&) {
            throw ToolError(T("The stored formula \xE2\x80\x9C=%@\xE2\x80\x9D is no longer valid.", {c.value.textValue()}));
        }
    }
    // All cells go into one named call instead of one call per cell, so the session sees the
    // scenario as a single change.
    session.perform("Apply Scenario", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        for (const auto& w : writes) e.set(w.sheet, w.cell.row, w.cell.col, w.input);
    });
}

// Matches by id, so a scenario can be renamed and still replace its old entry. The set is saved
// only when the id is found; an unknown id changes nothing and reports no change.
void update(const Scenario& scenario, DiduzUI::WorkbookSession& session) {
    auto set = loadForWriting(session);
    for (auto& s : set.scenarios)
        if (s.id == scenario.id) {
            s = scenario;
            save(set, session);
            return;
        }
}

// Blank text gives a default value and is not an error. The same default is returned for a parsed
// value that is neither number, text nor boolean.
ScenarioValue parse(std::string_view text, DiduzUI::WorkbookSession& session) {
    const std::string trimmed(S::trimBlanks(text));
    if (trimmed.empty()) return {};
    DiduzCore::InputParser::Result r;
    try {
        r = session.parser().parse(trimmed);
    } catch (const std::exception&) {
        throw ToolError(T("\xE2\x80\x9C%@\xE2\x80\x9D is not a valid value or formula.", {trimmed}));
    }
    // Formulas are tested first and kept as text in the canonical syntax, not as typed. apply
    // turns that text back into cell input and reports it if that fails.
    if (const auto* e = r.input.formulaIf()) return ScenarioValue::formula(e->formulaText(DiduzCore::FormulaSyntax::canonical));
    if (const auto* v = r.input.valueIf()) {
        if (v->isNumber()) return ScenarioValue::number(v->asNumber());
        if (v->isText()) return ScenarioValue::text(std::string(v->textView()));
        if (v->isBool()) return ScenarioValue::boolean(v->asBool());
    }
    return {};
}

// Still gives a usable label when the sheet is gone, for example "B4 (sheet deleted)", so old
// entries can be listed and recognised.
std::string label(std::int64_t sheetID, DiduzCore::CellRef cell, const Workbook& wb) {
    const auto index = indexOf(sheetID, wb);
    if (!index) return T("%@ (sheet deleted)", {cell.a1()});
    return S::nameWithAddress({*index, cell}, wb);
}

// Replaces the whole list, so an empty vector clears it. Positions are turned into sheet ids here
// because ids still fit after sheets are reordered.
void setResultCells(const std::vector<CellAddress>& cells, DiduzUI::WorkbookSession& session) {
    auto set = loadForWriting(session);
    std::vector<WhatIf::ScenarioResultCell> stored;
    session.read([&] {
        const auto& wb = session.workbook();
        // Addresses outside the workbook are dropped without an error. The test for negative
        // numbers matters because the cast would turn -1 into a huge index.
        for (const auto& a : cells)
            if (a.sheet >= 0 && a.sheet < static_cast<std::int64_t>(wb.sheets.size()))
                stored.push_back({wb.sheets[static_cast<std::size_t>(a.sheet)]->id(), a.cell});
    });
    set.resultCells = std::move(stored);
    save(set, session);
}

// The reverse of setResultCells. Cells on deleted sheets are skipped, so the list can be shorter
// than the stored one; the order of the rest is kept.
std::vector<CellAddress> resultAddresses(const ScenarioSet& set, const Workbook& wb) {
    std::vector<CellAddress> out;
    for (const auto& r : set.resultCells)
        if (const auto index = indexOf(r.sheetID, wb)) out.push_back({*index, r.cell});
    return out;
}

// An unknown id removes nothing, but unlike in update the set is still saved and the change
// reported.
void remove(const Platform::Uuid& id, DiduzUI::WorkbookSession& session) {
    auto set = loadForWriting(session);
    std::erase_if(set.scenarios, [&](const Scenario& s) { return s.id == id; });
    save(set, session);
}

// The model must not be the live one, since scenario values are written into it during the run.
// The scenarios are passed in stored order, which report also uses for its column headings.
WhatIf::ScenarioSummary summary(const ScenarioSet& set, const std::vector<CellAddress>& resultCells, DiduzCore::CalcEngine& model,
                                const Platform::TaskContext& context) {
    std::vector<WhatIf::ModelCell> cells;
    for (const auto& a : resultCells) cells.push_back(S::modelCell(a));
    // The model is private: each scenario is written in place and rolled back.
    return WhatIf::ScenarioManager::summary(set.scenarios, cells, model, WhatIf::WhatIfIsolation::inPlace, context);
}

// Needs the same set and result cells that were given to summary. Values are joined to headings
// and cells by position, so a different order would put figures under the wrong name.
ToolResult report(const WhatIf::ScenarioSummary& summary, const ScenarioSet& set, const std::vector<CellAddress>& resultCells,
                  const Workbook& wb) {
    // Two columns identify the cell, the third holds the current values, and one follows per
    // scenario. Two scenarios give five columns, so a row of values needs three entries to fill
    // them.
    std::vector<Value> header{Value::text(T("Cell")), Value::text(T("Address")), Value::text(T("Current values"))};
    for (const auto& s : set.scenarios) header.push_back(Value::text(s.name));
    // The changing cells as the engine lists them: distinct, in order of first appearance.
    std::vector<CellAddress> changing;
    // A cell used by several scenarios gets one row: B4 in all three example scenarios is listed
    // once. Cells whose sheet no longer exists have no address and are left out of this list.
    for (const auto& s : set.scenarios)
        for (const auto& c : s.cells)
            if (const auto index = indexOf(c.sheetID, wb)) {
                const CellAddress a{*index, c.cell};
                if (std::find(changing.begin(), changing.end(), a) == changing.end()) changing.push_back(a);
            }
    // Shared by both tables. Rows with a known address take name, address and number format from
    // the workbook; a row beyond those falls back to the label from the summary, with an empty
    // address.
    auto table = [&](std::string title, const std::vector<CellAddress>& cells, const std::vector<std::string>& labels,
                     const std::vector<std::vector<Value>>& values) {
        std::vector<std::vector<Value>> rows{header};
        std::map<std::int64_t, CellFormat> rowFormats;
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::vector<Value> row;
            if (i < cells.size()) {
                row = {Value::text(S::name(cells[i], wb)), Value::text(S::label(cells[i], wb))};
                // Row 0 is the header, so the format of values[i] belongs to row i + 1.
                rowFormats[static_cast<std::int64_t>(i + 1)] = S::format(cells[i], wb);
            } else {
                row = {Value::text(i < labels.size() ? labels[i] : std::string()), Value::text("")};
            }
            row.insert(row.end(), values[i].begin(), values[i].end());
            rows.push_back(std::move(row));
        }
        return ReportTable(std::move(title), std::move(rows), 1, true, {}, rowFormats);
    };
    std::vector<ResultBlock> blocks{{table(T("Changing cells"), changing, summary.changingCellLabels, summary.changingValues)}};
    if (!summary.resultValues.empty())
        blocks.push_back({table(T("Result cells"), resultCells, summary.resultCellLabels, summary.resultValues)});
    else
        blocks.push_back(ResultBlock::note({T("No result cells were chosen: the summary lists the changing cells only.")}));
    std::vector<std::string> lines{T("\xE2\x80\x9C" "Current values\xE2\x80\x9D shows the workbook as it is now; each scenario column "
                                     "shows the result cells recalculated with that scenario's values.")};
    for (const auto& s : set.scenarios)
        if (!s.comment.empty()) lines.push_back(s.name + ": " + s.comment);
    blocks.push_back(ResultBlock::note(std::move(lines)));
    return ToolResult(T("Scenario Summary"),
                      T("%d scenarios, %d result cells", {},
                        {static_cast<std::int64_t>(set.scenarios.size()), static_cast<std::int64_t>(resultCells.size())}),
                      std::move(blocks), {}, T("Scenario Summary"), true);
}

// Set and addresses are read from the live session first, then all calculation happens on the
// copy, and the last step writes a new sheet. A failure during the calculation therefore leaves
// the live workbook unchanged.
ReportWriter::Outcome writeSummary(DiduzUI::WorkbookSession& session) {
    const auto set = session.read([&] { return loadOrEmpty(session.workbook()); });
    if (set.scenarios.empty()) throw ToolError(T("Create at least one scenario first."));
    const auto results = session.read([&] { return resultAddresses(set, session.workbook()); });
    // model is a reference obtained from this copy, so the copy has to stay in scope until the
    // report is built.
    auto copy = S::snapshot(session);
    auto& model = copy->engine({});
    const auto result = report(summary(set, results, model), set, results, model.workbook());
    return ReportWriter::write(result, ReportWriter::Destination::newSheet(), false, session);
}

// Returns false when there is no sheet called Model, when replacing is not confirmed or when
// saving fails. A missing callback counts as a refusal, but it is consulted only if scenarios are
// already stored.
bool installDemo(DiduzUI::WorkbookSession& session, const std::function<bool()>& confirmReplace) {
    const auto found = session.read([&] {
        const auto& wb = session.workbook();
        const auto index = wb.sheetIndex(std::string_view("Model"));
        struct R {
            std::optional<std::int64_t> id;
            bool hasStored;
        };
        // Takes just the id and a flag out of the read, so no reference to the workbook is held
        // while the user is being asked.
        return R{index ? std::optional(wb.sheets[static_cast<std::size_t>(*index)]->id()) : std::nullopt,
                 wb.attachments.contains(std::string(WhatIf::ScenarioStore::attachmentKey))};
    });
    if (!found.id) return false;
    // The example replaces the stored scenarios, which no undo brings back: ask first.
    if (found.hasStored && !(confirmReplace && confirmReplace())) return false;
    struct Row {
        const char *name, *comment;
        double b4, b5, b6;
    };
    static constexpr Row rows[] = {{"Base", "Current plan", 48, 12000, 29},
                                   {"Optimistic", "Higher price and volume, lower unit cost", 52, 14000, 27},
                                   {"Pessimistic", "Price pressure and weaker demand", 44, 9500, 31}};
    ScenarioSet set;
    for (const auto& r : rows) {
        Scenario s;
        s.id = Platform::Uuid::random();
        s.name = T(r.name);
        s.comment = T(r.comment);
        // Rows and columns count from 0, so row 3 in column 1 is B4, and rows 4 and 5 are B5 and
        // B6.
        for (auto [row, x] : {std::pair{3, r.b4}, std::pair{4, r.b5}, std::pair{5, r.b6}})
            s.cells.push_back({*found.id, {row, 1}, ScenarioValue::number(x)});
        set.scenarios.push_back(std::move(s));
    }
    // By the same counting these are B12, B15 and B17.
    for (int row : {11, 14, 16}) set.resultCells.push_back({*found.id, {row, 1}});
    try {
        save(set, session);
    } catch (const std::exception&) {
        return false;
    }
    // Only the presence of the variable counts, so a value of 0 also switches this on. It has to
    // follow the save, because writeSummary reads the scenarios back from the session.
    if (std::getenv("ZELK_WHATIF_DEMO_WRITE_SUMMARY")) {
        try {
            writeSummary(session);
        } catch (const std::exception&) {
            // The example stands without its report.
        }
    }
    return true;
}

}  // namespace WhatIfTools::ScenarioStore
