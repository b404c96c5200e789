// zelk-sheet recalc: recalculates every formula of a workbook and saves it.

#include <cstdio>
#include <string>

#include "Commands.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzIO/SaveOptions.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "Formats.hpp"
#include "FullRecalc.hpp"
#include "LoadWorkbook.hpp"
#include "Support.hpp"
#include "WorkbookFacts.hpp"

namespace CLI {
namespace {

std::string threeDecimals(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
    return buffer;
}

}  // namespace

int recalcCommand(std::span<const std::string> args) {
    Arguments parsed(args, {"out"}, {"json"});
    if (parsed.positionals.size() != 1) throw CLIError{64, "Usage: zelk-sheet recalc <file> [--out file]"};
    const auto out = parsed.value("out");
    // Formulas of a CSV or TSV file are computed when the result goes to another file; saved in place, the
    // file keeps its formula texts rather than having them replaced by their values.
    LoadedWorkbook loaded =
        loadWorkbook(parsed.positionals[0], {.command = "recalc", .parseCSVFormulas = out.has_value()});
    const std::filesystem::path destination =
        out ? outputPath(fileURL(*out), loaded.url, *out) : loaded.url;
    if (!out) checkSaveInPlace(loaded, parsed.positionals[0]);

    DiduzCore::CalcEngine engine(loaded.workbook, DiduzCore::FunctionRegistry::standard(), true);
    const DiduzCore::RecalcStats stats = recalculateFully(engine);

    const FormulaCounts counts = formulaCounts(*loaded.workbook);
    const DiduzIO::FileFormat format = out ? writableFormat(destination) : readableFormat(loaded.url);
    if (isUnwritable(format))
        throw CLIError{1, std::string(DiduzIO::FileFormats::displayName(format)) +
                              " cannot be written; use --out with another format."};

    DiduzIO::SaveOptions options;
    options.csv.lineEnding = DiduzIO::CSVWriteOptions::LineEnding::lf;
    const DiduzIO::PreservedParts* preserved =
        keepsPreservedParts(format) && loaded.result.preserved ? &*loaded.result.preserved : nullptr;
    saveWorkbook(loaded, destination, format, options, preserved);

    const std::size_t listed = parsed.flag("json") ? 100 : 10;
    const std::vector<ErrorCell> errors = errorCells(*loaded.workbook, listed);
    if (parsed.flag("json")) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& e : errors) list.push_back({{"location", e.location}, {"error", e.error}});
        printOut(jsonString({{"file", loaded.url.string()},
                             {"saved", destination.string()},
                             {"format", std::string(DiduzIO::FileFormats::rawValue(format))},
                             {"formulas", counts.formulas},
                             {"evaluated", stats.evaluated},
                             {"seconds", stats.seconds},
                             {"errorValues", counts.errorValues},
                             {"errors", list},
                             {"damaged", loaded.damaged()},
                             {"readIssues", issuesJSON(loaded.damageIssues())}}));
        return 0;
    }
    printOut("Formulas: " + std::to_string(counts.formulas));
    printOut("Evaluated: " + std::to_string(stats.evaluated) + " in " + threeDecimals(stats.seconds) + " s");
    printOut("Error values: " + std::to_string(counts.errorValues));
    for (const auto& e : errors) printOut("  " + e.location + "  " + e.error);
    printOut("Saved " + destination.string());
    return 0;
}

}  // namespace CLI
