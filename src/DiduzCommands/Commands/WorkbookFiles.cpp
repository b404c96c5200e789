// workbook.create, workbook.open, workbook.close, workbook.save, workbook.export and
// workbook.recalculate: the commands that work through the directory and the handles, outside any
// workbook transaction.

#include <cmath>
#include <system_error>

#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Commands/WorkbookCommands.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/FileFormat.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCommands::WorkbookCommands {

using namespace DiduzCore;
using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;
using Access = FileAccessPolicy::Access;

namespace {

// For create and open, which do not start from a workbook that is already open. It differs from
// targeted only in the fourth flag.
constexpr Detail::Capabilities outside{false, false, false, false, false};
// For close, save and export, which act on one open workbook.
constexpr Detail::Capabilities targeted{false, false, false, true, false};

// Joins the format names for the command descriptions. The separator goes in front of every name
// but the first, so csv and tsv give "csv, tsv" with nothing trailing.
std::string joinedFormats() {
    std::string out;
    for (const std::string& f : formatNames()) out += (out.empty() ? "" : ", ") + f;
    return out;
}

// Schema of the sheets array in the results of create and open. Both bodies build their result
// through opened(), so this shape has to follow what that function writes.
CommandSchema sheetRefs() {
    return CommandSchema::array(CommandSchema::object(
        {P::required("diduzId", CommandSchema::integer()), P::required("diduz", CommandSchema::string())}));
}

// Puts the members of one command after the shared information members. It works on a copy because
// infoProperties() returns a reference to a list that other schemas use too.
std::vector<P> withInfo(std::vector<P> more) {
    std::vector<P> all = infoProperties();
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// Fills a request from the input and lets the directory create the workbook. Sheet names keep
// their input order, and entries that are not strings are skipped. Without a name, the request
// keeps its own default.
JSONValue createBody(const JSONValue& input, const DiduzCommandContext& context) {
    NewWorkbookRequest request;
    if (const JSONValue::Array* sheets = input["sheets"].arrayValue()) {
        for (const JSONValue& s : *sheets)
            if (const std::string* name = s.stringValue()) request.sheetNames.push_back(*name);
    } else {
        // Used when sheets is missing or not an array; it matches the default in the command's
        // schema.
        request.sheetNames = {"Sheet1"};
    }
    if (const std::string* name = input["name"].stringValue()) request.name = *name;
    WorkbookHandlePtr handle = context.directory->create(request);
    return opened(*handle, JSONValue::object());
}

// Authorizes the path first, then either looks at the file (preview) or has the directory open it.
// Both branches work with the path that authorize returned, not with the text from the input.
JSONValue openBody(const JSONValue& input, const DiduzCommandContext& context) {
    const std::string* text = input["path"].stringValue();
    // This comes before any access to the file, so a refusal also ends a preview. A missing path
    // is passed on as an empty string.
    const std::filesystem::path url = context.authorize(text ? *text : std::string(), Access::read);
    // A preview (an approver's look, a dry run of a transaction) must not bring the file in: it only learns
    // whether the file may be read and what it holds.
    if (context.mode == ExecutionMode::preview) {
        const auto format = DiduzIO::FileFormats::detect(url);
        if (!format) {
            // With the error_code overload a failing file system query does not throw. It counts
            // as "not a folder", and the message about the unrecognised format is used instead.
            std::error_code ec;
            if (std::filesystem::is_directory(url, ec))
                throw DiduzCommandError(Code::unsupported,
                                        "\u201C" + url.filename().string() + "\u201D is a folder, not a workbook file.");
            throw DiduzCommandError(Code::unsupported,
                                    "The format of \u201C" + url.filename().string() + "\u201D is not recognised.");
        }
        // No handle exists at this point, so the result has only the path, the format and opened
        // set to false, without the workbook information of a real open.
        return JSONValue::object({{"path", url.string()}, {"format", std::string(DiduzIO::toString(*format))}, {"opened", false}});
    }
    // From here the workbook is open in the directory. What was learned while reading it, such as
    // issues and macros, is passed as extra members for opened() to add to the information object.
    const OpenedWorkbook result = context.directory->open(url);
    return opened(*result.handle, JSONValue::object({{"format", std::string(DiduzIO::toString(result.format))},
                                                     {"issues", issuesJSON(result.issues)},
                                                     {"hasMacros", result.hasMacros},
                                                     {"hasExternalLinks", result.hasExternalLinks}}));
}

// Closes the target workbook through the directory. An exception from close passes straight
// through, so closed: true is returned only after close came back normally.
JSONValue closeBody(const JSONValue& input, const DiduzCommandContext& context) {
    WorkbookHandlePtr handle = context.directory->resolve(context.workbookID);
    // The handle is held in a local shared pointer, which keeps it alive past the close so that
    // its id can still be read for the result.
    const WorkbookID id = handle->id();
    // The comparison is with the JSON value true itself, so a missing member, null or the string
    // "true" all keep unsaved changes protected.
    context.directory->close(id, input["discardChanges"] == JSONValue(true));
    return JSONValue::object({{"closed", true}, {"workbook", handle->id().rawValue}});
}

// Gives no value both when format is absent and when its name is unknown. Callers then choose:
// saveBody passes the empty value on to the handle, while exportBody tries the file extension.
std::optional<DiduzIO::FileFormat> namedFormat(const JSONValue& input) {
    if (const std::string* f = input["format"].stringValue()) return DiduzIO::FileFormats::fromRawValue(*f);
    return std::nullopt;
}

// Saves through the handle, after asking for write access to the path that was given or, without
// one, to the file the workbook already has. The result reports the path and format that save
// returned, not those requested.
JSONValue saveBody(const JSONValue& input, const DiduzCommandContext& context) {
    WorkbookHandlePtr handle = context.directory->resolve(context.workbookID);
    std::optional<std::filesystem::path> destination;
    if (const std::string* path = input["path"].stringValue()) {
        destination = context.authorize(*path, Access::write);
    } else if (auto file = handle->info().fileURL) {
        // Called only for its check; the returned path is dropped. The destination stays empty,
        // which leaves it to the handle to save to its own file.
        context.authorize(file->string(), Access::write);
    }
    const WorkbookSaveResult result = handle->save(destination, namedFormat(input));
    return JSONValue::object({{"path", result.url.string()},
                              {"format", std::string(DiduzIO::toString(result.format))},
                              {"issues", issuesJSON(result.issues)}});
}

// Treats an explicit null like an absent member, so {"path": null} does not count as giving a
// path.
bool given(const JSONValue& input, std::string_view key) { return input.contains(key) && !input[key].isNull(); }

// Checks how the export members combine, which the property list alone does not express. A path is
// enough by itself, because the format can come from its extension. {"preflightOnly": true,
// "format": "csv"} passes; {"preflightOnly": true} fails at $.format, and {"format": "csv"} fails
// at $.path.
void exportCheck(const JSONValue& input) {
    if (input["preflightOnly"] == JSONValue(true) || given(input, "path")) {
        if (given(input, "path") || given(input, "format")) return;
        throw DiduzCommandError::invalidInput("$.format: is required when no path is given", "$.format");
    }
    throw DiduzCommandError::invalidInput("$.path: is required unless preflightOnly is true", "$.path");
}

// Settles destination and format before touching the workbook, then does the rest in one read:
// pick the sheet, collect the issues, and write if there is a destination. An empty destination is
// what marks a report-only run further down.
JSONValue exportBody(const JSONValue& input, const DiduzCommandContext& context) {
    const bool preflightOnly = input["preflightOnly"] == JSONValue(true);
    const std::string* path = input["path"].stringValue();
    std::optional<std::filesystem::path> destination;
    // A preflight writes nothing, so its path is not authorized and destination stays empty. The
    // path still serves below as a source for the extension.
    if (path && !preflightOnly) destination = context.authorize(*path, Access::write);
    std::string extension = path ? std::filesystem::path(*path).extension().string() : std::string();
    // Drops the leading dot and the case, so "Book.XLSX" gives "xlsx", the form in which format
    // names are written.
    if (!extension.empty()) extension = Platform::toLower(extension.substr(1));
    auto format = namedFormat(input);
    // An explicit format wins over the extension: "out.txt" with format csv is written as CSV.
    if (!format) format = DiduzIO::FileFormats::fromRawValue(extension);
    if (!format) {
        throw DiduzCommandError::invalidInput(
            "Cannot tell the format from the extension \u201C." + extension + "\u201D: give \u201Cformat\u201D.", "$.format");
    }
    // Being a known format is not enough, since some may be readable only. Testing here ends the
    // command before the workbook is read.
    if (!DiduzIO::FileFormats::canWrite(*format)) {
        throw DiduzCommandError(Code::unsupported, std::string(DiduzIO::FileFormats::displayName(*format)) + " cannot be written.");
    }
    // The lambda captures the locals by reference, which works because read returns its result and
    // so has finished with it before they go away.
    return context.read([&](WorkbookScope& scope) {
        scope.settle();
        const std::int64_t active = scope.workbook.activeSheet;
        // Formats that hold one sheet take the active one, so a requested sheet is chosen by
        // switching activeSheet for the length of the export. If sheetIndex throws, the assignment
        // has not happened and there is nothing to undo.
        if (input.contains("diduz")) scope.workbook.activeSheet = scope.sheetIndex(input["diduz"]);
        // Puts the earlier active sheet back on every way out of the lambda, including an
        // exception from the preflight, the target check or the save. Without it an export would
        // leave the open workbook on another sheet.
        struct Restore {
            Workbook& wb;
            std::int64_t active;
            ~Restore() { wb.activeSheet = active; }
        } restore{scope.workbook, active};
        // The report sees what the file carried beyond the model, and an export keeps it where the
        // format can (XLSX and XLSM write the preserved parts back).
        auto issues = DiduzIO::WorkbookWriter::preflight(scope.workbook, *format, {}, scope.preserved);
        const std::string formatName(DiduzIO::toString(*format));
        // The report-only result has a null path even if the input named one, because nothing was
        // written there.
        if (!destination) {
            return JSONValue::object({{"path", JSONValue()}, {"format", formatName}, {"issues", issuesJSON(issues)}, {"written", false}});
        }
        // An optional hook, called only when set. It runs last before the write, so an exception
        // from it leaves the destination untouched by this export.
        if (scope.checkExportTarget) scope.checkExportTarget(*destination);
        // Saving can report issues the preflight already found, so only new ones are appended: A
        // and B from the preflight with B and C from the save give A, B, C.
        for (auto& issue : DiduzIO::WorkbookWriter::save(scope.workbook, *destination, *format, {}, scope.preserved)) {
            if (std::find(issues.begin(), issues.end(), issue) == issues.end()) issues.push_back(std::move(issue));
        }
        std::error_code ec;
        // A destination that is a directory has no file size of its own and is reported as 0
        // bytes. If the size cannot be read, the error code turns bytes into null; the file is
        // already written, so the command does not fail over it.
        const auto size = std::filesystem::is_directory(*destination, ec) ? std::uintmax_t{0}
                                                                          : std::filesystem::file_size(*destination, ec);
        return JSONValue::object({{"path", destination->string()},
                                  {"format", formatName},
                                  {"issues", issuesJSON(issues)},
                                  {"written", true},
                                  {"bytes", ec ? JSONValue() : JSONValue(static_cast<std::int64_t>(size))}});
    });
}

// Recalculates through the handle, then counts formulas and errors in a separate read. The figures
// in the result therefore have two sources: evaluated, seconds and remaining describe this run,
// while formulas and errors describe the whole workbook afterwards.
JSONValue recalculateBody(const JSONValue& input, const DiduzCommandContext& context) {
    WorkbookHandlePtr handle = context.directory->resolve(context.workbookID);
    const CancellationTokenPtr token = context.cancellation;
    // The callback holds its own copy of the token pointer and asks it anew at each call, so a
    // cancellation that arrives during the run is noticed.
    const RecalcStats stats = handle->recalculate(input["force"] == JSONValue(true), [token] { return token->isCancelled(); });
    // Cancellation ends the command with an error, before anything is counted.
    if (stats.cancelled) throw DiduzCommandError::cancelled();
    // Running out of budget is not an error: the caller gets a warning, and the usual result with
    // the pending number in remaining.
    if (stats.budgetExceeded) {
        context.warn("Recalculation stopped early: " + std::to_string(stats.remaining) + " formulas are still pending.");
    }
    auto [formulas, errors] = context.read([](WorkbookScope& scope) {
        std::int64_t f = 0, e = 0;
        for (const auto& sheet : scope.workbook.sheets) {
            // The two tests are independent, so a formula cell with an error value adds to both
            // totals. Spill cells are left out of the error total, so an array result is not
            // counted again for each cell it fills.
            sheet->cells().forEachAll([&](std::int64_t, std::int64_t, const auto& cell) {
                if (cell.formula) ++f;
                if (!cell.isSpill && cell.computed().scalar().isError()) ++e;
            });
        }
        return std::pair(f, e);
    });
    return JSONValue::object({{"evaluated", stats.evaluated},
                              {"seconds", std::isfinite(stats.seconds) ? JSONValue(stats.seconds) : JSONValue()},
                              {"remaining", stats.remaining},
                              {"formulas", formulas},
                              {"errors", errors}});
}

}  // namespace

// The input has no workbook member, since nothing is open yet. Its limits are 1 to 100 sheets with
// names of 1 to 31 characters.
const DiduzCommandPtr& create() {
    static const DiduzCommandPtr c = std::make_shared<AsyncCommand>(
        Detail::describeCommand(
            "workbook.create", "Create a workbook", "Creates a new, empty workbook and returns its identifier.",
            CommandSchema::object(
                {P::optional("name", CommandSchema::string("Display name.", 1, 200)),
                 P::optional("sheets", CommandSchema::array(CommandSchema::string({}, 1, 31), "Sheet names.", 1, 100)
                                           .withDefault(JSONValue(JSONValue::Array{JSONValue("Sheet1")})))}),
            CommandSchema::object(withInfo({P::required("sheets", sheetRefs())}), {}, true), {CommandScope::workbookWrite},
            CommandSideEffect::mutatesWorkbook, outside),
        createBody);
    return c;
}

// The members listed after the shared information are the ones openBody passes to opened(), so a
// change to either list needs the same change in the other.
const DiduzCommandPtr& open() {
    static const DiduzCommandPtr c = std::make_shared<AsyncCommand>(
        Detail::describeCommand(
            "workbook.open", "Open a workbook file",
            "Opens an .zelksheet, .xlsx, .xlsm, .ods, .csv, .tsv, .json or .jsonl file and returns the identifier of the "
            "open workbook. Macros are never run; external links are never fetched.",
            CommandSchema::object({P::required("path", CommandSchema::string("Absolute path of the file.", 1))}),
            CommandSchema::object(withInfo({P::required("sheets", sheetRefs()), P::required("format", CommandSchema::string()),
                                            P::required("issues", issuesSchema()),
                                            P::required("hasMacros", CommandSchema::boolean()),
                                            P::required("hasExternalLinks", CommandSchema::boolean())}),
                                  {}, true),
            {CommandScope::workbookRead}, CommandSideEffect::readOnly, outside),
        openBody);
    return c;
}

// The workbook member is required here, so a close always names its target. closeBody does not
// read it from the input but takes the id from the context.
const DiduzCommandPtr& close() {
    static const DiduzCommandPtr c = std::make_shared<AsyncCommand>(
        Detail::describeCommand(
            "workbook.close", "Close a workbook",
            "Closes an open workbook. Refused when it has unsaved changes unless discardChanges is true.",
            CommandSchema::object({P::required("workbook", CommandSchema::string("Identifier of the workbook to close.", 1)),
                                   P::optional("discardChanges",
                                               CommandSchema::boolean("Close even with unsaved changes.").withDefault(false))}),
            CommandSchema::object({P::required("closed", CommandSchema::boolean()), P::required("workbook", CommandSchema::string())},
                                  {}, true),
            {CommandScope::workbookWrite}, CommandSideEffect::mutatesWorkbook, targeted),
        closeBody);
    return c;
}

// The formats in the description and those the schema accepts both come from formatNames(), so
// they stay in step.
const DiduzCommandPtr& save() {
    static const DiduzCommandPtr c = std::make_shared<AsyncCommand>(
        Detail::describeCommand(
            "workbook.save", "Save a workbook",
            "Saves the workbook to its file, or to a new path (which becomes its file). Formats: " + joinedFormats() + ".",
            Fields::input({P::optional("path", CommandSchema::string("Absolute destination path. Default: the file the "
                                                                     "workbook was opened from or last saved to.",
                                                                     1)),
                           P::optional("format", CommandSchema::enumeration(formatNames(), "Default: from the file extension."))}),
            CommandSchema::object({P::required("path", CommandSchema::string()), P::required("format", CommandSchema::string()),
                                   P::required("issues", issuesSchema())},
                                  {}, true),
            {CommandScope::workbookWrite}, CommandSideEffect::writesFiles, targeted),
        saveBody);
    return c;
}

// Not named after the command because export is a C++ keyword. exportCheck is handed over beside
// the body to test the combination of members. In the result, bytes is optional as well as
// nullable: a preflight omits it, and an unreadable size makes it null.
const DiduzCommandPtr& exportCopy() {
    static const DiduzCommandPtr c = std::make_shared<AsyncCommand>(
        Detail::describeCommand(
            "workbook.export", "Export a workbook",
            "Writes a copy of the workbook in another format without changing the open workbook or its file. Formats: " +
                joinedFormats() +
                ". CSV, TSV, JSON and JSON Lines hold one sheet (\u201Csheet\u201D, default: the active sheet). Use "
                "preflightOnly to learn what a format would lose.",
            Fields::input(
                {P::optional("path", CommandSchema::string("Absolute destination path. Required unless preflightOnly is true.", 1)),
                 P::optional("format", CommandSchema::enumeration(formatNames(), "Default: from the file extension.")),
                 Fields::sheet(),
                 P::optional("preflightOnly",
                             CommandSchema::boolean("Only report what the format cannot keep; write nothing.").withDefault(false))}),
            CommandSchema::object({P::required("path", CommandSchema::string().orNull()),
                                   P::required("format", CommandSchema::string()), P::required("issues", issuesSchema()),
                                   P::required("written", CommandSchema::boolean()),
                                   P::optional("bytes", CommandSchema::integer().orNull())},
                                  {}, true),
            {CommandScope::exportCreate}, CommandSideEffect::writesFiles, targeted),
        exportBody, CommandFunctions{nullptr, exportCheck});
    return c;
}

// Sets the third capability flag along with the fourth, so neither of the two shared constants
// fits.
const DiduzCommandPtr& recalculate() {
    static const DiduzCommandPtr c = std::make_shared<AsyncCommand>(
        Detail::describeCommand(
            "workbook.recalculate", "Recalculate a workbook",
            "Computes pending formulas (and volatile ones); with force, every formula. Returns statistics and the number "
            "of error values.",
            Fields::input({P::optional("force", CommandSchema::boolean("Recalculate every formula, not only pending ones.")
                                                    .withDefault(false))}),
            CommandSchema::object({P::required("evaluated", CommandSchema::integer()),
                                   P::required("seconds", CommandSchema::number()),
                                   P::required("remaining", CommandSchema::integer()),
                                   P::required("formulas", CommandSchema::integer()),
                                   P::required("errors", CommandSchema::integer())},
                                  {}, true),
            {CommandScope::formulaExecute}, CommandSideEffect::readOnly, Detail::Capabilities{false, false, true, true, false}),
        recalculateBody);
    return c;
}

// Each call returns a new vector, but the pointers in it are the shared ones held by the
// accessors. The first call builds the commands not yet asked for. A new command has to be added
// here to be part of the set.
std::vector<DiduzCommandPtr> all() {
    return {list(), inspect(), create(), open(), close(), save(), recalculate(), audit(), exportCopy()};
}

}  // namespace DiduzCommands::WorkbookCommands
