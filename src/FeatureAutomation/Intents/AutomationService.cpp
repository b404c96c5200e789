/*
 * Carries out the conversion, recalculation, cell lookup and workflow actions on files already on
 * disk, each call loading its own workbook or workflow. The workbook actions go through load,
 * which fills the registries before reading; recalculate and cellValue then run a calculation
 * engine over the loaded workbook, while convert writes what was loaded. Files that are written
 * are opened again by checkWritten before their paths are returned. Errors thrown by the readers,
 * the writers and the workflow engine are caught where they occur and rethrown as
 * AutomationIntentError with a message naming the file or giving the cause.
 */
#include "FeatureAutomation/Intents/AutomationService.hpp"

#include <algorithm>
#include <charconv>

#include "DiduzAutomation/Engine/Validator.hpp"
#include "DiduzAutomation/Engine/WorkflowEngine.hpp"
#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Output/PDFRendering.hpp"
#include "DiduzAutomation/Steps/WorkflowFormats.hpp"
#include "DiduzAutomation/Store/WorkflowHistory.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/RecalcUntilSettled.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzIO/WrittenFile.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Calendar.hpp"

namespace FeatureAutomation::Intents::AutomationService {

namespace fs = std::filesystem;
namespace DA = DiduzAutomation;

namespace {

std::string quote(const std::string& s) {
    return "“" + s + "”";
}

// Tests the character that starts at byte i and, on a match, puts its size in bytes into length.
// When nothing matches, length keeps its earlier value, so callers look at it only after true.
bool isSpaceOrTab(std::string_view s, std::size_t i, std::size_t& length) {
    // Tab, and the Unicode space separators as UTF-8 (U+0020, U+00A0, U+1680, U+2000-200A, U+202F, U+205F, U+3000).
    static constexpr std::string_view spaces[] = {"\t", " ", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (std::string_view sp : spaces)
        if (s.substr(i).starts_with(sp)) return length = sp.size(), true;
    // U+2000 to U+200A share their first two bytes and differ only in the third, 0x80 to 0x8A, so
    // a range test replaces eleven table entries. The size test keeps s[i + 2] inside the text.
    if (s.substr(i).starts_with("\xE2\x80") && i + 2 < s.size()) {
        const auto b = static_cast<unsigned char>(s[i + 2]);
        if (b >= 0x80 && b <= 0x8A) return length = 3, true;
    }
    return false;
}

// The front is trimmed by reading forward. At the back the start of the last character is unknown,
// so tails of one, two and three bytes are tried, and the search starts over after each removal
// until none of them is a space.
std::string trimSpaces(std::string_view s) {
    std::size_t n = 0;
    while (!s.empty() && isSpaceOrTab(s, 0, n)) s.remove_prefix(n);
    bool trimmed = true;
    while (trimmed && !s.empty()) {
        trimmed = false;
        for (std::size_t len : {1u, 2u, 3u}) {
            if (s.size() < len) break;
            // The match must cover the whole tail. In "A 1" the two-byte tail " 1" begins with a
            // space, but n is 1 and not 2, so the text is left alone.
            if (isSpaceOrTab(s, s.size() - len, n) && n == len) {
                s.remove_suffix(len);
                trimmed = true;
                break;
            }
        }
    }
    return std::string(s);
}

// A result that a reader could not open ends the action as a failed write, never as a success.
void checkWritten(const fs::path& file, std::string_view format) {
    if (const auto problem = DiduzIO::WrittenFile::problem(file, format))
        throw AutomationIntentError("Cannot write " + file.filename().string() + ": " + *problem);
}

void freshRun(const DA::WorkflowRun& run) {
    DA::WorkflowHistory::append(run);
}

}  // namespace

DiduzIO::LoadResult load(const fs::path& file) {
    // The registry is filled once per process under std::call_once; concurrent first calls wait for it.
    DiduzEngine::bootstrap();
    DiduzIO::registerFileFormats();
    try {
        return DiduzIO::WorkbookReader::load(file, std::nullopt, {});
    } catch (const std::exception& e) {
        // Only the last component of the path goes into the message, so the working folder's
        // location is not shown.
        throw AutomationIntentError("Cannot open " + file.filename().string() + ": " + describe(e));
    }
}

std::string describe(const std::exception& error) {
    return error.what();
}

// The result counts from zero, and nullopt means that the caller's own default applies: the
// printable sheets for a PDF, the active sheet for a cell. With three sheets, "2" and "+2" both
// give 1, while "0", "4" and "-1" end in the error unless a sheet has that name.
std::optional<std::int64_t> sheetIndex(const std::optional<std::string>& text, const DiduzCore::Workbook& workbook) {
    if (!text || text->empty()) return std::nullopt;
    if (const auto named = workbook.sheetIndex(std::string_view(*text))) return named;
    std::string_view digits = *text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    const bool numeric = !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    if (numeric && text->front() != '-') {
        std::int64_t n = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // A number too large for 64 bits sets ec and so falls through to the same error as one
        // beyond the last sheet.
        if (ec == std::errc() && end == digits.data() + digits.size() && n >= 1 && n <= static_cast<std::int64_t>(workbook.sheets.size()))
            return n - 1;
    }
    std::string names;
    for (const auto& s : workbook.sheets) names += (names.empty() ? "" : ", ") + s->name();
    throw AutomationIntentError("There is no sheet named " + quote(*text) + ". Sheets: " + names + ".");
}

// The format is checked before the file is loaded, so an unknown one costs no reading. PDF takes
// its own path through the renderer and returns early; the other formats go through the workbook
// writer.
fs::path convert(const fs::path& input, const std::string& format, const std::optional<std::string>& sheet, const fs::path& out,
                 const std::shared_ptr<const DA::DiduzPDFRendering>& renderer) {
    if (std::ranges::find(conversionFormats, format) == std::end(conversionFormats))
        throw AutomationIntentError(quote(format) + " is not a format Zelk Vedur can write.");
    DiduzIO::LoadResult loaded = load(input);
    const auto chosen = sheetIndex(sheet, *loaded.workbook);
    // Only the last extension is replaced: Budget.xlsx converted to csv becomes Budget.csv in out.
    const fs::path output = out / (input.stem().string() + "." + format);
    if (format == "pdf") {
        // A sheet the caller chose is handed to the renderer without the printable filter, so the
        // list can be empty only when no sheet was chosen.
        const std::vector<std::int64_t> sheets = chosen ? std::vector<std::int64_t>{*chosen} : DA::printableSheets(*loaded.workbook);
        if (sheets.empty()) throw AutomationIntentError("There is nothing to print: every sheet is empty.");
        if (!renderer) throw AutomationIntentError("PDF is not available in this build.");
        DA::RenderedPDF pdf;
        try {
            pdf = renderer->render(loaded.workbook, sheets, input.stem().string());
        } catch (const std::exception& e) {
            throw AutomationIntentError("Cannot write " + output.filename().string() + ": " + describe(e));
        }
        Platform::AtomicWriteOptions ownerOnly;
        ownerOnly.permissions = Platform::FilePermissions::ownerOnly;
        Platform::writeFileAtomically(output, std::string_view(pdf.data), ownerOnly);
        checkWritten(output, format);
        return output;
    }
    const auto fileFormat = DA::WorkflowFormats::fileFormat(format);
    if (!fileFormat || !DiduzIO::FileFormats::canWrite(*fileFormat))
        throw AutomationIntentError(quote(format) + " is not a format Zelk Vedur can write.");
    DiduzIO::SaveOptions options;
    options.csv.lineEnding = DiduzIO::CSVWriteOptions::LineEnding::lf;
    // The choice is set for both CSV and JSON whatever the target format is; without a choice both
    // keep the defaults of SaveOptions.
    if (chosen) {
        options.csv.sheetIndex = *chosen;
        options.json.sheetIndex = *chosen;
    }
    // Parts kept from the source file are passed on only when the target is xlsx or xlsm; other
    // targets get a null pointer. The pointer leads into loaded, which therefore has to outlive
    // the save.
    const bool keeps = *fileFormat == DiduzIO::FileFormat::xlsx || *fileFormat == DiduzIO::FileFormat::xlsm;
    const DiduzIO::PreservedParts* preserved = keeps && loaded.preserved ? &*loaded.preserved : nullptr;
    try {
        DiduzIO::WorkbookWriter::save(*loaded.workbook, output, *fileFormat, options, preserved);
    } catch (const std::exception& e) {
        throw AutomationIntentError("Cannot write " + output.filename().string() + ": " + describe(e));
    }
    checkWritten(output, DiduzIO::FileFormats::rawValue(*fileFormat));
    return output;
}

// The engine works on the same workbook object that is saved afterwards, so the new results reach
// the file without being copied back.
fs::path recalculate(const fs::path& input, const fs::path& out) {
    DiduzIO::LoadResult loaded = load(input);
    DiduzCore::CalcEngine engine(loaded.workbook, DiduzCore::FunctionRegistry::standard(), true);
    // Marking everything dirty makes the engine compute each formula again instead of relying on
    // results stored in the file.
    engine.markAllDirty();
    DiduzCore::recalculateUntilSettled(engine, nullptr, nullptr);
    // The format reported by the reader comes first; the path is consulted only when the reader
    // gave none.
    const DiduzIO::FileFormat format = loaded.format ? *loaded.format : DA::WorkflowFormats::readable(input, "");
    // Into "out": the result keeps the input's name without overwriting the copy it was read from.
    const fs::path output = out / input.filename();
    try {
        DiduzIO::WorkbookWriter::save(*loaded.workbook, output, format, {}, loaded.preserved ? &*loaded.preserved : nullptr);
    } catch (const std::exception& e) {
        throw AutomationIntentError("Cannot write " + output.filename().string() + ": " + describe(e));
    }
    checkWritten(output, DiduzIO::FileFormats::rawValue(format));
    return output;
}

std::string cellValue(const fs::path& input, const std::optional<std::string>& sheet, const std::string& cell) {
    DiduzIO::LoadResult loaded = load(input);
    const DiduzCore::Workbook& book = *loaded.workbook;
    // This has to come before the clamp below, whose upper bound would be -1 for a workbook
    // without sheets, and std::clamp needs a lower bound no greater than the upper one.
    if (book.sheets.empty()) throw AutomationIntentError("The workbook has no sheet.");
    // An active sheet index outside the workbook is pulled to the nearest sheet: with three
    // sheets, 7 becomes 2.
    const std::int64_t index = sheetIndex(sheet, book).value_or(
        std::clamp<std::int64_t>(book.activeSheet, 0, static_cast<std::int64_t>(book.sheets.size()) - 1));
    // Absolute markers are dropped after trimming, so " $B$2 " is parsed as B2. Anything left over
    // after the address makes the cell invalid, and the message quotes the text as it was typed.
    std::string cleaned = trimSpaces(cell);
    std::erase(cleaned, '$');
    const auto parsed = DiduzCore::A1::parseCell(cleaned);
    if (!parsed || !parsed->rest.empty()) throw AutomationIntentError(quote(cell) + " is not a valid cell (example: B2).");
    // A formula answers its value: the file's stored results may be missing or stale (a file written
    // without them, or by a program that does not recalculate), so the workbook is calculated first.
    DiduzCore::CalcEngine engine(loaded.workbook, DiduzCore::FunctionRegistry::standard(), true);
    engine.markAllDirty();
    DiduzCore::recalculateUntilSettled(engine, nullptr, nullptr);
    // book refers to the workbook the engine has just calculated, so this reads the fresh value.
    // The index is in range, coming either from sheetIndex or from the clamp.
    return book.sheets[static_cast<std::size_t>(index)]->value(parsed->row, parsed->col).description();
}

// Decodes the workflow, binds the input to a parameter, redirects outputs into out, runs the
// engine, records the run and then checks the files it produced. The order matters: outputs are
// resolved with the input already bound, and the run is recorded before its status can throw.
RunOutcome runWorkflow(const fs::path& workflowFile, const std::optional<fs::path>& input, const WorkingFolder& folder,
                       const std::shared_ptr<const DA::DiduzPDFRendering>& renderer, DA::CancelFlagPtr cancel) {
    DA::Workflow workflow;
    try {
        workflow = DA::WorkflowStore::decodeFile(DA::WorkflowStore::readFileData(workflowFile), workflowFile.filename().string());
    } catch (const std::exception& e) {
        throw AutomationIntentError(describe(e));
    }
    using Kind = DA::WorkflowParameter::Kind;
    DA::WorkflowVariables::Values values;
    if (input) {
        const auto receiving = [&](Kind kind) {
            return std::ranges::find_if(workflow.parameters, [&](const auto& p) { return p.kind == kind; });
        };
        // The first file parameter receives the input, and the first folder parameter is used only
        // when there is no file parameter. A workflow with neither is refused rather than run
        // without its input.
        auto it = receiving(Kind::file);
        if (it == workflow.parameters.end()) it = receiving(Kind::folder);
        if (it == workflow.parameters.end())
            throw AutomationIntentError(quote(workflow.name) + " has no file parameter to receive the input file.");
        values[it->name] = input->string();
    }
    const fs::path out = folder.out();
    std::vector<fs::path> readable;
    if (input) readable.push_back(*input);
    // The input is listed as readable and out as the one writable folder; the redirection below
    // asks this same host what it permits.
    auto host = std::make_shared<DA::StandardWorkflowHost>(out, readable, std::vector<fs::path>{out}, false, renderer);
    // Output parameters that point outside the working folder are sent into "out" under their own name.
    const auto resolved = DA::WorkflowValidator::resolvedParameters(workflow, values, Platform::Instant(std::chrono::system_clock::now()));
    for (const auto& p : workflow.parameters) {
        // A parameter that already has a value, which here means the one bound to the input, must
        // not be redirected, or the workflow would look for its input in out.
        if ((p.kind != Kind::file && p.kind != Kind::folder) || values.contains(p.name)) continue;
        const auto it = resolved.find(p.name);
        if (it == resolved.end() || it->second.empty()) continue;
        const fs::path where = DA::WorkflowPaths::resolve(it->second, out);
        // A relative path is resolved against out. If the host permits writing there the value
        // stays as it is; otherwise only the last component is kept, so /data/reports/sum.pdf
        // becomes sum.pdf in out.
        if (host->isAuthorized(where, DA::FileAccess::write)) continue;
        values[p.name] = (out / where.filename()).string();
    }
    DA::WorkflowEngine::Result result;
    try {
        DA::WorkflowEngine engine(host, std::move(cancel));
        result = engine.run(workflow, values, nullptr, std::nullopt, [](const DA::WorkflowProgress&) {});
    } catch (const AutomationIntentError&) {
        throw;
    } catch (const std::exception& e) {
        throw AutomationIntentError(describe(e));
    }
    // Recording comes before the status test, so failed and cancelled runs that the engine
    // returned are in the history too.
    freshRun(result.run);
    using Status = DA::RunStatus;
    if (result.run.status == Status::failed || result.run.status == Status::cancelled)
        throw AutomationIntentError(quote(workflow.name) + (result.run.status == Status::failed ? " failed: " : " was cancelled: ") + result.run.message);
    RunOutcome outcome{result.run, {}};
    for (const std::string& f : result.run.outputFiles()) {
        outcome.files.emplace_back(f);
        std::error_code ec;
        // Folders among the outputs are returned but not opened for checking. The error_code
        // overload keeps a failed lookup from throwing, and the path then goes on to checkWritten.
        if (fs::is_directory(outcome.files.back(), ec)) continue;
        const std::string extension = outcome.files.back().extension().string();
        // The format is the extension without its dot, xlsx for sum.xlsx, or an empty view when
        // there is no extension, since substr(1) on an empty view would throw.
        checkWritten(outcome.files.back(),
                     extension.empty() ? std::string_view() : std::string_view(extension).substr(1));
    }
    return outcome;
}

}  // namespace FeatureAutomation::Intents::AutomationService
