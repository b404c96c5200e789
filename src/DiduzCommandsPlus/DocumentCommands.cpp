/*
 * Exports chosen sheets of an open workbook as a PDF, either written to a path or returned as
 * base64. A call authorises the path, then picks the sheets and clones the workbook inside one
 * read step, and renders from the clone once that step is over. The PDF must have at least one
 * page before it goes to disk or into the answer. Renderer and file failures are turned into
 * command errors with a code the client can act on. The renderer and the inline size limit both
 * come from the host in the shared state.
 */
#include "DiduzCommandsPlus/DocumentCommands.hpp"

#include <filesystem>
#include <system_error>

#include "DiduzAutomation/Output/PDFFacts.hpp"
#include "DiduzAutomation/PDF/PrintPDFRenderer.hpp"
#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/WrittenFile.hpp"
#include "Platform/Base64.hpp"
#include "Platform/FileSystemError.hpp"

namespace DiduzCommandsPlus::DocumentCommands {

using namespace DiduzCommands;
using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;

namespace {

CommandDescriptor descriptor() {
    const std::string summary =
        "Paginated vector PDF of sheets, through the same print renderer as File \u25B8 Print (page setup, "
        "print "
        "areas, headers, embedded charts). With \u201Cpath\u201D the file is written there (the caller's "
        "file-access policy must allow it); without it the PDF is returned as base64 when it is small "
        "enough. The "
        "open workbook is not changed: the renderer works on a private copy.";
    CommandSchema input = Fields::input(
        {P::optional("sheets",
                     CommandSchema::array(Fields::sheetSchema(),
                                          "Sheets to print, in this order. Default: every visible sheet "
                                          "that has content.",
                                          1, 1000)),
         P::optional("path", CommandSchema::string("Absolute destination path (.pdf).", 1)),
         P::optional("orientation", CommandSchema::enumeration({"asSet", "portrait", "landscape"},
                                                               "asSet: each sheet's own page setup.")
                                        .withDefault(JSONValue("asSet"))),
         P::optional("fitToWidth", CommandSchema::boolean("Scale each sheet to one page wide when it has no "
                                                          "fit-to-page setting of its own.")
                                       .withDefault(JSONValue(false)))});
    // pdfBase64 is optional because only an inline answer has it. path and written are in both
    // kinds of answer: null and false when the PDF is returned inline.
    CommandSchema output = CommandSchema::object(
        {P::required("pages", CommandSchema::integer("Number of pages in the PDF.")),
         P::required("bytes", CommandSchema::integer("Size of the PDF in bytes.")),
         P::required("sheets", CommandSchema::array(CommandSchema::string(), "Names of the sheets printed.")),
         P::required("path", CommandSchema::string(
                                 "The absolute, standardised path written; null when nothing was written.")
                                 .orNull()),
         P::required("written", CommandSchema::boolean("True when the file was written.")),
         P::optional("pdfBase64", CommandSchema::string(
                                      "The PDF in standard base64 (no line breaks), when returned inline.")
                                      .orNull())},
        {}, true);
    // Cancellable and aimed at one workbook; no preview, undo or transaction.
    CommandDescriptor d = Detail::describeCommand(
        "document.exportPDF", "Export sheets as PDF", summary, std::move(input), std::move(output),
        {CommandScope::workbookRead, CommandScope::exportCreate}, CommandSideEffect::writesFiles,
        Detail::Capabilities{false, false, true, true, false});
    d.version = 1;
    return d;
}

// What the read step hands over: the private copy and what of it prints.
struct Chosen {
    DiduzCore::WorkbookPtr copy;
    // Positions in the copy's sheet list, in print order; names runs parallel to it.
    std::vector<std::int64_t> indexes;
    std::vector<std::string> names;
    std::string title;
};

// Runs inside the read step. Settling comes first, so that the indexes and the clone are both
// taken from the settled workbook and the indexes fit the clone.
Chosen choose(const JSONValue& input, WorkbookScope& scope) {
    scope.settle();
    Chosen out;
    // A given list keeps its order, and a sheet named twice is kept twice. Without a list the
    // printable sheets are looked up.
    if (const JSONValue::Array* sheets = input["sheets"].arrayValue()) {
        for (const JSONValue& designator : *sheets) out.indexes.push_back(scope.sheetIndex(designator));
    } else {
        out.indexes = DiduzAutomation::printableSheets(scope.workbook);
    }
    // Checked before cloning, so that an empty choice costs no copy.
    if (out.indexes.empty())
        throw DiduzCommandError(Code::validationFailed, "There is nothing to print: every sheet is empty.");
    out.copy = scope.workbook.clone();
    const std::string* orientation = input["orientation"].stringValue();
    const bool fit = input["fitToWidth"] == JSONValue(true);
    for (std::int64_t index : out.indexes) {
        DiduzCore::Sheet& sheet = *out.copy->sheets.at(static_cast<std::size_t>(index));
        auto& print = sheet.meta().print;
        // asSet leaves the sheet's own setting alone, while portrait sets landscape to false even
        // on a sheet laid out as landscape. The change goes to the clone, not to the open
        // workbook.
        if (orientation && *orientation != "asSet") print.landscape = *orientation == "landscape";
        // A sheet with a fit setting of its own keeps it: one that has only fitToHeight stays as
        // it is, and one with neither becomes one page wide.
        if (fit && !print.fitToWidth && !print.fitToHeight) print.fitToWidth = 1;
        out.names.push_back(sheet.name());
    }
    out.title = out.copy->properties.title;
    return out;
}

// Finds the document name for the renderer. A destination gives its file name without the last
// extension, so Q1.final.pdf becomes Q1.final. Otherwise the workbook's display name is used, or
// the title from the copy if the lookup throws, since a missing name should not stop the export.
// An empty result becomes "Workbook".
std::string documentName(const std::optional<std::filesystem::path>& destination, const Chosen& chosen,
                         const DiduzCommandContext& context) {
    std::string name;
    if (destination) {
        name = destination->stem().string();
    } else {
        try {
            name = context.directory->resolve(context.workbookID)->info().displayName;
        } catch (const std::exception&) {
            name = chosen.title;
        }
    }
    return name.empty() ? "Workbook" : name;
}

// Translates whatever the renderer throws. The general handler stands last, so that a page limit
// keeps its numbers and a command error keeps its own code instead of becoming unsupported.
DiduzAutomation::RenderedPDF render(const PlusState& state, const Chosen& chosen, const std::string& name) {
    try {
        // The empty text is deliberate: the last handler below turns it into the message that PDF
        // export is not available.
        if (!state.host.pdfRenderer) throw std::runtime_error("");
        return state.host.pdfRenderer->render(chosen.copy, chosen.indexes, name);
    } catch (const DiduzAutomation::PDFPageLimitExceeded& e) {
        throw DiduzCommandError::limitExceeded(e.what(), e.limit(), e.pages());
    } catch (const DiduzCommandError&) {
        throw;
    } catch (const std::exception& e) {
        // "std::exception" is a default what() text that tells the client nothing, so it is
        // treated like an empty one.
        const std::string text = e.what();
        throw DiduzCommandError(Code::unsupported, text.empty() || text == "std::exception"
                                                       ? "PDF export is not available in this environment."
                                                       : text);
    }
}

// Authorising comes first, so a refused path fails before any copying or rendering. Cancellation
// is checked before and after rendering but not again later, so this function does not stop
// between writing the file and reporting it.
JSONValue body(const PlusState& state, const JSONValue& input, const DiduzCommandContext& context) {
    std::optional<std::filesystem::path> destination;
    if (const std::string* path = input["path"].stringValue())
        destination = context.authorize(*path, FileAccessPolicy::Access::write);
    const Chosen chosen = context.read([&](WorkbookScope& scope) { return choose(input, scope); });
    context.checkCancelled();
    const std::string name = documentName(destination, chosen, context);
    const std::size_t n = chosen.indexes.size();
    context.report("Rendering " + std::to_string(n) + " sheet" + (n == 1 ? "" : "s"));
    const DiduzAutomation::RenderedPDF pdf = render(state, chosen, name);
    context.checkCancelled();
    // The pages are counted from the finished bytes, so output without a page is an error even if
    // the renderer returned normally.
    const std::int64_t pages = DiduzAutomation::PDFFacts::pageCount(pdf.data);
    if (pdf.data.empty() || pages == 0)
        throw DiduzCommandError(Code::ioError, "The PDF renderer produced no page.");
    const auto bytes = static_cast<std::int64_t>(pdf.data.size());
    // Starts out as the answer for nothing written; path and written are changed only after the
    // file has passed its check.
    JSONValue result = JSONValue::object({{"pages", pages},
                                          {"bytes", bytes},
                                          {"sheets", JSONArrays::strings(chosen.names)},
                                          {"path", JSONValue()},
                                          {"written", false}});
    if (!destination) {
        const std::int64_t limit = state.host.maxInlinePDFBytes;
        // The limit is inclusive and applies to the PDF itself, not to the base64 text, which is
        // about a third longer: 3000 bytes become 4000 characters.
        if (bytes > limit) {
            throw DiduzCommandError::limitExceeded(
                "The PDF is " + std::to_string(bytes) + " bytes; at most " + std::to_string(limit) +
                    " are returned inline. Give \u201Cpath\u201D to write it to a file.",
                limit, bytes);
        }
        (*result.mutableObject())["pdfBase64"] = Platform::base64Encode(pdf.data);
        return result;
    }
    try {
        std::error_code ec;
        // create_directories also returns false when the folder already exists, so only a false
        // together with an error code is a failure. It is thrown as a FileSystemError to get the
        // same message as a failed write.
        if (!std::filesystem::create_directories(destination->parent_path(), ec) && ec)
            throw Platform::FileSystemError(destination->parent_path(), ec.value());
        AutomationPDF::writePDF(*destination, pdf.data);
    } catch (const Platform::FileSystemError& e) {
        throw DiduzCommandError(Code::ioError, "Cannot write " + destination->string() + ": " + e.reason());
    }
    // A write that returned normally is not taken as proof: the file on disk is checked before the
    // answer claims it was written.
    if (const auto problem = DiduzIO::WrittenFile::problem(*destination, "pdf"))
        throw DiduzCommandError(Code::ioError, "Cannot write " + destination->string() + ": " + *problem);
    (*result.mutableObject())["path"] = destination->string();
    (*result.mutableObject())["written"] = true;
    return result;
}

}  // namespace

DiduzCommandPtr exportPDF(PlusStatePtr state) {
    PlusCommand::Callbacks callbacks;
    // The descriptor declares writesFiles for the command as a whole, but a single call without a
    // path, or with a null one, only reads. This must agree with how body decides whether there is
    // a destination.
    callbacks.effect = [](const JSONValue& input) {
        return input.contains("path") && !input["path"].isNull() ? CommandSideEffect::writesFiles
                                                                 : CommandSideEffect::readOnly;
    };
    return std::make_shared<PlusCommand>(
        descriptor(),
        [state](const JSONValue& input, const DiduzCommandContext& context) {
            return body(*state, input, context);
        },
        callbacks);
}

}  // namespace DiduzCommandsPlus::DocumentCommands
