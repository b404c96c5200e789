// zelk-sheet info: a description of a workbook file (sheets, formulas, functions, workflows, issues).

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Commands.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/ColumnReader.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FileFormat.hpp"
#include "DiduzIO/XLSX/FormulaCompat.hpp"
#include "Info.hpp"
#include "LoadWorkbook.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
#include "StoredWorkflows.hpp"
#include "Support.hpp"

namespace CLI {
namespace {

// Special forms need a test of their own because the registry may not list them; without it they
// would be reported as unsupported.
bool isSpecialForm(std::string_view name) {
    return std::find(DiduzEngine::specialForms.begin(), DiduzEngine::specialForms.end(), name) !=
           DiduzEngine::specialForms.end();
}

// Adds the calls of one formula to counts, which may already hold those of others. The names are
// collected first and counted after the walk, since only the whole tree tells which names are
// bound. LET(f, LAMBDA(x, x+1), f(2)) adds one LET and one LAMBDA, but nothing for f. A special
// form is counted even when its name is also bound.
void countCalls(const DiduzCore::Expr& expr, std::map<std::string, std::int64_t>& counts) {
    std::vector<const std::string*> calls;
    bool binds = false;
    expr.walk([&](const DiduzCore::Expr& node) {
        if (const auto* call = node.getIf<DiduzCore::Expr::Call>()) {
            calls.push_back(&call->name);
            // Remembers whether the tree can bind names at all, so that formulas without LET or
            // LAMBDA skip the search for bound names.
            binds = binds || call->name == "LET" || call->name == "LAMBDA";
        }
    });
    // A call of a name that LET or LAMBDA binds calls the LAMBDA bound to it, not a function.
    const std::set<std::string> bound = binds ? DiduzIO::FormulaCompat::boundNames(expr) : std::set<std::string>{};
    // A function the library does not know keeps the prefix of the file it came from (_xlfn.ANCHORARRAY
    // with a range): it is counted under the name that users write.
    for (const std::string* name : calls)
        if (!bound.contains(*name) || isSpecialForm(*name)) counts[DiduzCore::FormulaParser::canonicalFunctionName(*name)] += 1;
}

// The facts of one sheet, as both the JSON and the table show them. A sheet without a used range
// keeps an empty usedRange and 0 rows and columns.
struct SheetFacts {
    std::string name;
    std::string usedRange;
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    std::int64_t cells = 0;
    std::int64_t formulas = 0;
    bool hidden = false;
    std::int64_t tables = 0;
    std::int64_t objects = 0;
};

// Takes the size of the sheet from its used range and the cell counts from a read of every column,
// so cells is usually smaller than rows times columns when the range has gaps.
SheetFacts factsOf(const DiduzCore::Sheet& sheet) {
    SheetFacts facts;
    facts.name = sheet.name();
    if (auto used = sheet.cells().usedRange(true)) {
        facts.usedRange = used->a1();
        facts.rows = used->rows();
        facts.columns = used->cols();
    }
    // Every cell of a large sheet is read: its columns are counted on the pool's threads, from their blocks.
    const std::vector<std::int64_t> columns = sheet.cells().columnIndexes();
    // Each column has a slot of its own, so the threads write without a lock; the slots are added
    // up only after the loop over the columns is done.
    std::vector<std::pair<std::int64_t, std::int64_t>> counts(columns.size());  // cells with content, formulas
    Platform::forEach(Platform::ThreadPool::shared(), columns.size(), std::min<std::size_t>(columns.size(), 7),
                      [&](std::size_t i) {
                          const DiduzCore::ColumnReader reader(sheet.cells(), columns[i]);
                          // Rows count from 0, so the last one is maxRows - 1.
                          reader.forEachRun(0, DiduzCore::Limits::maxRows - 1, [&](const auto& run) {
                              for (int k = run.slot; k < run.slot + run.count; ++k) {
                                  // A run without formulas may have no formula array, so the
                                  // pointer is tested before it is indexed.
                                  const bool formula = run.formulas && run.formulas[k];
                                  // A formula counts as content even when its value is blank, so
                                  // formulas never exceed cells. A run with the number 5, a
                                  // formula without a value and a blank cell adds 2 cells and 1
                                  // formula.
                                  counts[i].first += formula || !run.values[k].isBlank();
                                  counts[i].second += formula;
                              }
                              return true;
                          });
                      });
    for (const auto& [cells, formulas] : counts) {
        facts.cells += cells;
        facts.formulas += formulas;
    }
    facts.hidden = sheet.meta().isHidden;
    facts.tables = static_cast<std::int64_t>(sheet.meta().tables.size());
    facts.objects = static_cast<std::int64_t>(sheet.meta().objects.size());
    return facts;
}

}  // namespace

// Counts the calls in all cell formulas and defined names, keyed by the name that users write.
// Cell formulas are already parsed and are shared out among threads; defined names hold text and
// are parsed here, one after another.
std::map<std::string, std::int64_t> functionsUsed(const DiduzCore::Workbook& workbook) {
    // The trees are walked on several threads, each counting into a map of its own: the nodes of a large
    // workbook's trees lie all over memory, and a single thread would mostly wait for them.
    std::vector<const DiduzCore::Expr*> trees;
    for (const auto& sheet : workbook.sheets) {
        sheet->cells().forEachFormula([&](std::int64_t, std::int64_t, const DiduzCore::CellView& cell) {
            // Only the address of the tree is kept, so the workbook must not change until the
            // threads are done.
            trees.push_back(&cell.formula->expr());
        });
    }
    const Platform::WorkPlan plan = Platform::WorkPlan::of(trees.size(), 8192);
    // One map for each thread of the plan, indexed by the thread number that splitWork passes,
    // which is why countCalls needs no lock.
    std::vector<std::map<std::string, std::int64_t>> partial(plan.threads);
    Platform::splitWork(plan, [&](std::size_t thread, std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) countCalls(*trees[i], partial[thread]);
    });
    // Adds the maps up by name: 3 calls of SUM in one part and 4 in another give 7. The total does
    // not depend on how the work was split.
    std::map<std::string, std::int64_t> counts;
    for (const auto& part : partial)
        for (const auto& [name, count] : part) counts[name] += count;
    // The formula of a name is counted once, however many cells use that name.
    for (const auto& [key, name] : workbook.names) {
        try {
            countCalls(DiduzCore::FormulaParser::parse(name.formula), counts);
        } catch (const DiduzCore::ParseError&) {
            // A name whose formula does not parse calls nothing that can be counted.
        }
    }
    return counts;
}

// Gathers all facts before it prints any, so that the JSON and the text are built from the same
// values. Nothing is recalculated: the cells are described as they were loaded.
int infoCommand(std::span<const std::string> args) {
    Arguments parsed(args, {}, {"json", kAllowExpansion});
    if (parsed.positionals.size() != 1) throw CLIError{64, "Usage: zelk-sheet info <file> [--json]"};
    LoadedWorkbook loaded = loadWorkbook(parsed.positionals[0], {.command = "info", .allowExpansion = parsed.flag(kAllowExpansion)});
    const DiduzCore::Workbook& workbook = *loaded.workbook;
    // The format the file was read in, as the load detected it.
    const std::optional<DiduzIO::FileFormat> format = loaded.result.format;

    std::vector<SheetFacts> sheets;
    std::int64_t totalCells = 0, totalFormulas = 0;
    for (const auto& sheet : workbook.sheets) {
        sheets.push_back(factsOf(*sheet));
        totalCells += sheets.back().cells;
        totalFormulas += sheets.back().formulas;
    }
    const std::map<std::string, std::int64_t> used = functionsUsed(workbook);
    std::vector<std::string> unsupported;
    const auto& registry = DiduzCore::FunctionRegistry::standard();
    // The map is ordered by name, so the unsupported functions come out in alphabetical order
    // without a sort.
    for (const auto& [name, count] : used)
        if (!isSpecialForm(name) && !registry->lookup(name)) unsupported.push_back(name);
    const std::vector<std::string> workflows = storedWorkflowNames(workbook);
    const auto& issues = loaded.result.issues;
    const auto definedNames = static_cast<std::int64_t>(workbook.names.size());

    if (parsed.flag("json")) {
        nlohmann::json sheetList = nlohmann::json::array();
        for (const auto& s : sheets) {
            sheetList.push_back({{"name", s.name},
                                 {"usedRange", s.usedRange},
                                 {"rows", s.rows},
                                 {"columns", s.columns},
                                 {"cells", s.cells},
                                 {"formulas", s.formulas},
                                 {"hidden", s.hidden},
                                 {"tables", s.tables},
                                 {"objects", s.objects}});
        }
        // Starts as an object so that a workbook without functions gives {} and not null.
        nlohmann::json functionMap = nlohmann::json::object();
        for (const auto& [name, count] : used) functionMap[name] = count;
        printOut(
            jsonString({{"file", loaded.url.string()},
                        {"format", format ? std::string(DiduzIO::FileFormats::rawValue(*format)) : "unknown"},
                        {"sheets", sheetList},
                        {"cells", totalCells},
                        {"formulas", totalFormulas},
                        {"definedNames", definedNames},
                        {"functionsUsed", functionMap},
                        {"unsupportedFunctions", unsupported},
                        {"hasMacros", loaded.result.hasMacros},
                        {"hasExternalLinks", loaded.result.hasExternalLinks},
                        {"workflows", workflows},
                        {"issues", issuesJSON(issues)}}));
        // The status goes through the loaded workbook, so that a damaged input can still show in
        // it after the whole description has been printed.
        return loaded.exitStatus(0);
    }

    printOut("File: " + loaded.url.string());
    printOut("Format: " +
             (format ? std::string(DiduzIO::FileFormats::displayName(*format)) : std::string("unknown")));
    printOut("Sheets: " + std::to_string(sheets.size()));
    // The header cells start with the same two spaces as the sheet names below, so that the first
    // column lines up.
    std::vector<std::vector<std::string>> table{
        {"  Name", "Used range", "Rows", "Columns", "Cells", "Formulas"}};
    for (const auto& s : sheets) {
        table.push_back({"  " + s.name + (s.hidden ? " (hidden)" : ""),
                         s.usedRange.empty() ? "empty" : s.usedRange, std::to_string(s.rows),
                         std::to_string(s.columns), std::to_string(s.cells), std::to_string(s.formulas)});
    }
    printOut(alignedTable(table));
    printOut("Cells: " + std::to_string(totalCells));
    printOut("Formulas: " + std::to_string(totalFormulas));
    printOut("Defined names: " + std::to_string(definedNames));

    // The map is sorted by name, so it is copied into a vector to rank by count, largest first,
    // with ties in name order. IF 3, SUM 5 and ABS 3 become SUM×5, ABS×3, IF×3.
    std::vector<std::pair<std::string, std::int64_t>> ranking(used.begin(), used.end());
    std::stable_sort(ranking.begin(), ranking.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    // The number is that of all distinct functions, though at most 20 are named: with 25 in use
    // the line says 25, lists the first 20 and ends with "…".
    std::string functionsLine = "Functions used: " + std::to_string(ranking.size());
    if (!ranking.empty()) {
        functionsLine += " — ";
        for (std::size_t i = 0; i < ranking.size() && i < 20; ++i) {
            if (i > 0) functionsLine += ", ";
            functionsLine += ranking[i].first + "×" + std::to_string(ranking[i].second);
        }
        if (ranking.size() > 20) functionsLine += ", …";
    }
    printOut(functionsLine);
    std::string unsupportedLine;
    for (const auto& name : unsupported) unsupportedLine += (unsupportedLine.empty() ? "" : ", ") + name;
    printOut("Unsupported functions: " + (unsupported.empty() ? std::string("none") : unsupportedLine));
    printOut(std::string("Macros: ") +
             (loaded.result.hasMacros ? "yes (kept when saving as .xlsm, never run)" : "no"));
    printOut(std::string("External links: ") + (loaded.result.hasExternalLinks ? "yes" : "no"));
    // This line is left out when there are no workflows, whereas the JSON has the list even when
    // it is empty.
    if (!workflows.empty()) {
        std::string names;
        for (const auto& name : workflows) names += (names.empty() ? "" : ", ") + name;
        printOut("Embedded workflows: " + names + " (never run automatically)");
    }
    // The count is printed even when it is 0, so that a file without issues says so.
    printOut("Compatibility issues: " + std::to_string(issues.size()));
    for (const auto& line : issueLines(issues)) printOut("  " + line);
    return loaded.exitStatus(0);
}

}  // namespace CLI
