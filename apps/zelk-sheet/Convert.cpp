// zelk-sheet convert: reads a workbook in any readable format and writes it in
// the format of the output path's extension, with the compatibility report of
// reading and writing.

#include <memory>
#include <string>
#include <vector>

#include "Commands.hpp"
#include "ConvertPDF.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzIO/SaveOptions.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "Formats.hpp"
#include "FullRecalc.hpp"
#include "LoadWorkbook.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Support.hpp"
#include "WorkbookFacts.hpp"

namespace CLI {
namespace {

// Adds the suffix for every count but 1, zero included: 1 with "loss" and "es" gives "1 loss", 0
// gives "0 losses". It suits only words whose plural is a plain ending.
std::string plural(std::size_t n, std::string_view word, std::string_view suffix) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : std::string(suffix));
}

}  // namespace

// Reads the input, settles the output path, optionally recalculates, and then either hands over to
// the PDF path or runs the writer's preflight, counts the losses and saves. The order matters: the
// preflight must see recalculated values and the chosen sheet, and the loss check must come before
// the save, because --fail-on-loss promises that nothing is written.
int convertCommand(std::span<const std::string> args) {
    Arguments parsed(args, {"sheet"}, {"fail-on-loss", "recalc", "json", "neutralise-formulas", "overwrite", kAllowExpansion},
                     {{"diduz", "sheet"}, {"neutralize-formulas", "neutralise-formulas"}});
    if (parsed.positionals.size() != 2)
        throw CLIError{64,
                       "Usage: zelk-sheet convert <in> <out> [--sheet N] "
                       "[--fail-on-loss] [--recalc]"};
    const bool json = parsed.flag("json");

    LoadedWorkbook loaded = loadWorkbook(
        parsed.positionals[0], {.command = "convert", .allowExpansion = parsed.flag(kAllowExpansion)});
    DiduzCore::Workbook& workbook = *loaded.workbook;
    const std::filesystem::path output = outputPath(fileURL(parsed.positionals[1]), loaded.url, parsed.positionals[1]);
    // Checked ahead of the recalculation and the reports, so that an output that may not be
    // replaced is found before the long work.
    checkReplaceable(output, parsed.positionals[1], parsed.flag("overwrite"));
    const auto& readIssues = loaded.result.issues;
    // With --json standard output carries a single object, so these lines are held back and the
    // issues go into the report instead.
    if (!json)
        for (const auto& line : issueLines(readIssues)) printOut("read   " + line);

    const std::optional<std::int64_t> sheet = sheetIndex(parsed.value("sheet"), workbook);
    if (!parsed.flag("recalc"))
        if (const std::int64_t uncomputed = formulasWithoutValue(workbook); uncomputed > 0)
            printError("zelk-sheet convert: note: " + plural(static_cast<std::size_t>(uncomputed), "formula", "s") +
                       (uncomputed == 1 ? " holds" : " hold") +
                       " no stored value and " + (uncomputed == 1 ? "is" : "are") +
                       " written without one; --recalc computes them first.");
    if (parsed.flag("recalc")) {
        // Ownership passes to keepUntilExit; only a reference stays here.
        DiduzCore::CalcEngine& engine = keepUntilExit(
            std::make_unique<DiduzCore::CalcEngine>(loaded.workbook, DiduzCore::FunctionRegistry::standard(), true));
        recalculateFully(engine);
    }

    std::string extension = output.extension().string();
    // path::extension() includes the dot: "Report.PDF" gives ".PDF", then "PDF", and compares
    // equal to "pdf" once lowered.
    if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
    if (Platform::toLower(extension) == "pdf")
        return convertToPDF({.loaded = loaded, .output = output, .sheet = sheet, .json = json});

    const DiduzIO::FileFormat format = writableFormat(output);
    const std::string formatName(DiduzIO::FileFormats::rawValue(format));

    DiduzIO::SaveOptions options;
    options.csv.lineEnding = DiduzIO::CSVWriteOptions::LineEnding::lf;
    if (parsed.flag("neutralise-formulas")) options.csv.formulaText = DiduzIO::CSVWriteOptions::FormulaText::neutralize;
    // The index goes to both single-sheet writers, and the sheet also becomes the active one of
    // the workbook in memory, which the preflight and the save then see.
    if (sheet) {
        options.csv.sheetIndex = *sheet;
        options.json.sheetIndex = *sheet;
        workbook.activeSheet = *sheet;
    }
    // Points into loaded, which must therefore outlive the save. It stays null when the format
    // cannot keep these parts or the input had none.
    const DiduzIO::PreservedParts* preserved =
        keepsPreservedParts(format) && loaded.result.preserved ? &*loaded.result.preserved : nullptr;

    // The report sees what the workbook carries, the preserved content included, whether or not the format
    // can write it.
    const std::vector<DiduzIO::CompatibilityIssue> writeIssues = DiduzIO::WorkbookWriter::preflight(
        workbook, format, options, loaded.result.preserved ? &*loaded.result.preserved : nullptr);
    if (!json)
        for (const auto& line : issueLines(writeIssues)) printOut("write  " + line);
    std::size_t writeLosses = 0;
    for (const auto& issue : writeIssues)
        if (issue.severity == DiduzIO::CompatibilityIssue::Severity::loss) ++writeLosses;
    // Whatever is not a loss counts as a note. With five write issues, two of them losses, and one
    // read loss, this gives 3 notes and 3 losses in all.
    const std::size_t notes = writeIssues.size() - writeLosses;
    // What reading already lost is lost in the output too.
    const std::size_t readLosses = loaded.readLosses().size();
    const std::size_t losses = writeLosses + readLosses;

    // Captures by reference and is called only after the counts are final; the flag alone tells a
    // refused conversion from a finished one.
    auto report = [&](bool written) {
        return jsonString({{"input", loaded.url.string()},
                           {"output", output.string()},
                           {"format", formatName},
                           {"written", written},
                           {"readIssues", issuesJSON(readIssues)},
                           {"writeIssues", issuesJSON(writeIssues)},
                           {"losses", losses},
                           {"readLosses", readLosses},
                           {"damaged", loaded.damaged()}});
    };

    // Losses from reading count too, so a lossless target format can still be refused. The JSON
    // report is printed even then, with written set to false.
    if (parsed.flag("fail-on-loss") && losses > 0) {
        if (json) printOut(report(false));
        printError("zelk-sheet convert: " + plural(losses, "loss", "es") +
                   (readLosses > 0 ? " reading the input and" : "") + " converting to " + formatName +
                   "; nothing was written (--fail-on-loss).");
        return 2;
    }
    // Success is reported only after this call has returned, so a save that throws leaves no
    // "Wrote" line behind.
    saveWorkbook(loaded, output, format, options, preserved);
    if (json) {
        printOut(report(true));
    } else {
        printOut("Wrote " + output.string() + " (" + formatName + ", " + plural(losses, "loss", "es") + ", " +
                 plural(notes, "other note", "s") + ")");
    }
    return loaded.exitStatus(0);
}

}  // namespace CLI
