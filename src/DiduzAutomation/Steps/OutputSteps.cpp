// Export file, Export PDF and Save workbook: the steps that write the run's workbook to staged files,
// moved into place only when the whole run succeeds.

#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Output/PDFFacts.hpp"
#include "DiduzAutomation/Output/PDFRendering.hpp"
#include "DiduzAutomation/Steps/Steps.hpp"
#include "DiduzAutomation/Steps/WorkflowFormats.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAutomation::Steps {

using DiduzIO::FileFormat;

namespace {

// Formats whose file holds a single sheet, for which the export step must choose one and name it
// in its message.
bool oneSheet(FileFormat f) {
    return f == FileFormat::csv || f == FileFormat::tsv || f == FileFormat::json || f == FileFormat::jsonl;
}

}  // namespace

// Checks what the format would lose before writing, so that a refused export leaves no output
// behind.
StepOutcome exportFile(const Settings& s, RunContext& ctx) {
    ctx.requireWorkbook();
    ctx.settle();
    // Data is written to the staged path, while the format choice, messages and outputs use the
    // final one, which is where the user will find the file.
    const auto [staged, final] = ctx.writeURL(s.text("path"), "Destination");
    const FileFormat format = WorkflowFormats::writable(final, s.text("format"));
    DiduzCore::Workbook& book = *ctx.workbook;
    const std::int64_t active = book.activeSheet;
    // Puts the active sheet back on every way out, including the loss error and a failed save;
    // otherwise an export would change the workbook that later steps use.
    struct Restore {
        DiduzCore::Workbook& book;
        std::int64_t active;
        ~Restore() { book.activeSheet = active; }
    } restore{book, active};
    std::string sheetName;
    if (oneSheet(format)) {
        const std::int64_t sheet = ctx.sheetIndex(s.text("diduz"), false);
        // The writer is given no sheet argument, so the sheet to export is passed to it by making
        // it the active one.
        book.activeSheet = sheet;
        sheetName = book.sheets[static_cast<std::size_t>(sheet)]->name();
    }
    // Preserved parts are handed over only for these three formats. The pointer refers into the
    // run context, which keeps ownership.
    const bool keepsParts = format == FileFormat::zelksheet || format == FileFormat::xlsx || format == FileFormat::xlsm;
    const DiduzIO::PreservedParts* parts = keepsParts && ctx.preserved ? &*ctx.preserved : nullptr;
    const DiduzIO::SaveOptions options = ctx.host().exportOptions();
    const auto preflight = DiduzIO::WorkbookWriter::preflight(book, format, options, parts);
    std::vector<std::string> lines;
    // These point into the preflight list, which is constant and outlives them.
    std::vector<const DiduzIO::CompatibilityIssue*> losses;
    for (const auto& issue : preflight) {
        lines.push_back(WorkflowFormats::describe(issue));
        if (issue.severity == DiduzIO::CompatibilityIssue::Severity::loss) losses.push_back(&issue);
    }
    const std::string raw(DiduzIO::FileFormats::rawValue(format));
    // The error quotes the first loss and carries every preflight finding, not only the losses.
    if (s.flag("failOnLoss") && !losses.empty())
        throw WorkflowError::findings("Saving as " + raw + " would lose content (" + std::to_string(losses.size()) + " issue" +
                                          plural(static_cast<std::int64_t>(losses.size())) + "): " + losses.front()->detail,
                                      lines);
    const auto written = DiduzIO::WorkbookWriter::save(book, staged, format, options, parts);
    // The save can report the same issues as the preflight; only new ones are added, so none of
    // those is listed twice.
    for (const auto& issue : written)
        if (std::find(preflight.begin(), preflight.end(), issue) == preflight.end()) lines.push_back(WorkflowFormats::describe(issue));
    std::string message = "Exported " + final.filename().string() + " as " + raw;
    if (!sheetName.empty()) message += " (sheet " + sheetName + ")";
    const auto n = static_cast<std::int64_t>(losses.size());
    // Spelled out because the plural is "losses": two give ", with 2 losses."
    message += n == 0 ? "." : ", with " + std::to_string(n) + " loss" + (n == 1 ? "" : "es") + ".";
    return {message, {{StepOutput::Kind::file, Platform::toUpper(raw), final.string()}}, lines};
}

// Applies the step's print options to a copy of the workbook, has the host render it, and writes
// the bytes only after the cancel and empty-result checks.
StepOutcome exportPDF(const Settings& s, RunContext& ctx) {
    ctx.requireWorkbook();
    ctx.settle();
    const auto [staged, final] = ctx.writeURL(s.text("path"), "Destination");
    std::vector<std::int64_t> sheets;
    for (const auto& name : s.list("sheets")) sheets.push_back(ctx.sheetIndex(name, false));
    // With no sheets named, the printable ones are taken; if there are none either, the step stops
    // here with an error.
    if (s.list("sheets").empty()) sheets = printableSheets(*ctx.workbook);
    if (sheets.empty()) throw WorkflowError::step("There is nothing to print: every sheet is empty.");
    // The print settings below are changed on this clone, so the run's own workbook keeps its page
    // setup.
    const DiduzCore::WorkbookPtr copy = ctx.workbook->clone();
    const std::string orientation = s.text("orientation");
    for (const auto index : sheets) {
        auto& print = copy->sheets[static_cast<std::size_t>(index)]->meta().print;
        // Another orientation value leaves each sheet with its own setting.
        if (orientation == "landscape" || orientation == "portrait") print.landscape = orientation == "landscape";
        // A sheet that already has a fit to width or height keeps it; only sheets with neither are
        // set to one page wide.
        if (s.flag("fitToWidth") && !print.fitToWidth && !print.fitToHeight) print.fitToWidth = 1;
    }
    const RenderedPDF pdf = ctx.host().renderPDF(copy, sheets, final.stem().string());
    // Rendering can take long, so a cancel that arrived meanwhile is honoured before a file is
    // written.
    ctx.checkCancelled();
    if (pdf.data.empty()) throw WorkflowError::step("The PDF renderer produced no page.");
    Platform::writeFileAtomically(staged, pdf.data);
    const std::int64_t pages = PDFFacts::pageCount(pdf.data);
    const auto n = static_cast<std::int64_t>(sheets.size());
    return {"Exported " + final.filename().string() + ": " + std::to_string(pages) + " page" + plural(pages) + " from " +
                std::to_string(n) + " sheet" + plural(n) + ".",
            {{StepOutput::Kind::file, "PDF", final.string()}, {StepOutput::Kind::count, "Pages", std::to_string(pages)}},
            {}};
}

// Saves to the given path or, when that is blank, to the workbook's own location. Either way the
// path goes through the same staging, so the existing document is not overwritten directly.
StepOutcome saveWorkbook(const Settings& s, RunContext& ctx) {
    ctx.requireWorkbook();
    ctx.settle();
    std::filesystem::path staged, final;
    const std::string path = s.text("path");
    // Compared without regard to case, so "Report.ZELKSHEET" is accepted.
    const auto isNative = [](const std::filesystem::path& p) { return Platform::caseFold(p.extension().string()) == ".zelksheet"; };
    if (!trimBlanks(path).empty()) {
        std::tie(staged, final) = ctx.writeURL(path, "Destination");
        if (!isNative(final))
            throw WorkflowError::step("\u201CSave workbook\u201D writes Zelk Vedur documents: the path must end in .zelksheet. Use "
                                      "\u201CExport file\u201D for other formats.");
    } else {
        if (!ctx.workbookURL)
            throw WorkflowError::step("The workbook has not been saved yet: give \u201CSave workbook\u201D a path ending in .zelksheet.");
        if (!isNative(*ctx.workbookURL)) {
            const std::string ext = ctx.workbookURL->extension().string();
            throw WorkflowError::step(ctx.workbookURL->filename().string() +
                                      " is not an Zelk Vedur document. Give \u201CSave workbook\u201D a path ending in .zelksheet, or use "
                                      "\u201CExport file\u201D to write " + (ext.empty() ? ext : ext.substr(1)) + ".");
        }
        std::tie(staged, final) = ctx.writeURL(ctx.workbookURL->string(), "Destination");
    }
    const DiduzIO::PreservedParts* parts = ctx.preserved ? &*ctx.preserved : nullptr;
    const auto issues = DiduzIO::WorkbookWriter::save(*ctx.workbook, staged, FileFormat::zelksheet, {}, parts);
    // Changed only after the save succeeded, so a later save without a path goes to this new
    // location.
    ctx.workbookURL = final;
    StepOutcome out{"Saved " + final.filename().string() + ".",
                    {{StepOutput::Kind::file, "Zelk Vedur", final.string()}},
                    {}};
    for (const auto& issue : issues) out.issues.push_back(WorkflowFormats::describe(issue));
    return out;
}

}  // namespace DiduzAutomation::Steps
