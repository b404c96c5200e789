/*
 * Imports a data file into a sheet in one asynchronous command. The body settles the target
 * workbook and the readable path first, then loads the file into an engine table off the calling
 * thread of control, fetches a bounded number of rows and counts them all. Cancellation and the
 * row cap are checked before the workbook is written to. Without an output, the destination is a
 * new sheet whose name is derived from the file name and kept clear of the names in use.
 */
#include <set>

#include "DiduzCommands/Data/DataCommands.hpp"
#include "DiduzCommands/Data/Detail/DataSupport.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzData/Engine/DataType.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCommands::DataCommands {

using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;

namespace {

CommandSchema importInput() {
    return Fields::input({
        P::required("path", CommandSchema::string("Absolute path of the file.", 1)),
        P::optional("format", CommandSchema::enumeration({"csv", "tsv", "json", "jsonLines", "parquet"},
                                                         "Default: detected from the file.")),
        P::optional("delimiter", CommandSchema::string("CSV field delimiter. Default: detected.", 1, 4)),
        P::optional("hasHeader", CommandSchema::boolean("The first row holds column names. Default: detected.")),
        P::optional("maxRows",
                    CommandSchema::integer("Import at most this many rows (the response says when the file has more).", 1)
                        .orNull()),
        outputMember(),
    });
}

CommandSchema importOutput() {
    return CommandSchema::object(
        {P::required("written", CommandSchema::string("Range written.")), P::required("diduzId", CommandSchema::integer()),
         P::required("diduz", CommandSchema::string()), P::required("rows", CommandSchema::integer("Data rows imported.")),
         P::required("columns", CommandSchema::array(CommandSchema::object(
                                    {P::required("name", CommandSchema::string()), P::required("type", CommandSchema::string())}))),
         P::required("truncated", CommandSchema::boolean("The file holds more rows than were imported."))},
        {}, true);
}

// Code points, not bytes, so that a name is never cut inside a character.
std::string firstCharacters(const std::string& text, std::size_t count) {
    std::size_t i = 0, taken = 0;
    // Stops at the count or at the end of the text, so a shorter text comes back whole. The loop
    // relies on the decoder moving i past one character: for "éa" and a count of 1, i ends at 2
    // and "é" is returned.
    while (i < text.size() && taken < count) {
        (void)Platform::decodeUTF8(text, i);
        ++taken;
    }
    return text.substr(0, i);
}

}  // namespace

std::string Detail::importSheetName(const std::string& fileStem, const std::vector<std::string>& taken) {
    std::string base;
    // Going byte by byte is sound for UTF-8, because the characters dropped are ASCII and never
    // occur inside a longer sequence. "Sales: Q1/2024" becomes "Sales Q12024".
    for (char c : fileStem) {
        if (std::string_view(":\\/?*[]'").find(c) == std::string_view::npos) base.push_back(c);
    }
    base = firstCharacters(base, 28);
    // Trimming follows the cut because cutting can leave a blank at the end. For "  Q1 " first is
    // 2 and the last non-blank is 3, so two characters are kept; a text of blanks alone has no
    // first and becomes empty.
    const std::size_t first = base.find_first_not_of(" \t");
    base = first == std::string::npos ? std::string() : base.substr(first, base.find_last_not_of(" \t") - first + 1);
    if (base.empty()) base = "Data";
    std::set<std::string> used;
    for (const auto& name : taken) used.insert(Platform::toLower(name));
    std::string candidate = base;
    // Each n gives a different name and the taken ones are finite, so the loop ends. With "data"
    // in use, the base "Data" collides despite its case and "Data 2" is tried next.
    for (int n = 2; used.contains(Platform::toLower(candidate)); ++n) {
        // From " 100" on the suffix would push a 28-character base past the 31 characters a sheet name holds.
        const std::string suffix = " " + std::to_string(n);
        // The suffix is ASCII, so its size in bytes is also its length in characters. " 2" leaves
        // room for 29 and keeps a 28-character base whole; " 100" leaves 27 and drops one
        // character.
        std::string head = firstCharacters(base, 31 - suffix.size());
        // The shorter cut may end on a blank, which would stand doubled before the suffix.
        head.erase(head.find_last_not_of(" \t") + 1);
        candidate = head + suffix;
    }
    return candidate;
}

namespace {

JSONValue importBody(const JSONValue& input, const DiduzCommandContext& context) {
    Detail::requireTarget(context);
    const std::string pathText = input["path"].stringValue() ? *input["path"].stringValue() : std::string();
    // From here on the path returned by the authorization is used, not the caller's text; keep it
    // that way when adding another file access.
    const std::filesystem::path file = context.authorize(pathText, FileAccessPolicy::Access::read);
    const auto engine = makeEngine(context);
    ::DiduzData::ImportOptions options;
    if (const auto* d = input["delimiter"].stringValue()) options.delimiter = *d;
    if (const auto h = input["hasHeader"].boolValue()) options.hasHeader = *h;
    std::optional<::DiduzData::DataFileFormat> format;
    if (const auto* f = input["format"].stringValue()) format = ::DiduzData::dataFileFormatFromString(*f);
    const std::int64_t cap = context.limits.maxMaterializedRows;
    const auto maxRows = input["maxRows"].intValue();
    // A maxRows above the cap is lowered to it without an error: with a cap of 1000, 2000 fetches
    // 1000 and 50 fetches 50.
    const std::int64_t limit = maxRows ? std::min(*maxRows, cap) : cap;
    const std::string fileName = file.filename().string();
    context.report("Reading " + fileName);
    // The query holds at most limit rows in memory, while rowCount covers the whole imported
    // table. That difference is what the cap check and the truncated member below are worked out
    // from.
    const auto [table, total] = offload([&] {
        engine->importFile(file, "imported", format, options);
        auto rows = engine->query("SELECT * FROM imported", {}, static_cast<std::size_t>(limit));
        return std::pair{std::move(rows), engine->rowCount("imported")};
    });
    Detail::checkCancelled(context);
    // A caller who gave no maxRows expects the whole file, so a larger one is refused instead of
    // being cut silently. With maxRows given, the cut was asked for and is reported through
    // truncated.
    if (!maxRows && total > cap) {
        throw DiduzCommandError::limitExceeded(fileName + " has " + std::to_string(total) + " rows; at most " +
                                                   std::to_string(cap) +
                                                   " are imported into a sheet. Pass maxRows to import the first rows, "
                                                   "or use data.query to aggregate.",
                                               cap, total);
    }
    JSONValue destination = input["output"];
    // This copy serves the response; the write itself takes includeHeader from the destination.
    // Both defaults must therefore agree, as they do for the sheet created below.
    bool header = true;
    if (writesOutput(input)) {
        header = destination["includeHeader"].boolValue().value_or(true);
    } else {
        const std::vector<std::string> names = context.read([](WorkbookScope& scope) {
            std::vector<std::string> out;
            for (const auto& sheet : scope.workbook.sheets) out.push_back(sheet->data.name);
            return out;
        });
        destination = JSONValue::object({{"diduz", Detail::importSheetName(file.stem().string(), names)},
                                         {"cell", "A1"},
                                         {"createDiduz", true},
                                         {"includeHeader", true}});
    }
    const Written written = write(table, destination, "Import Data", context);
    JSONValue::Array columns;
    for (const auto& c : table.columns) {
        columns.push_back(JSONValue::object({{"name", c.name}, {"type", std::string(::DiduzData::toString(c.type()))}}));
    }
    JSONValue::Object out{{"written", JSONValue(written.range)},
                          {"rows", JSONValue(static_cast<std::int64_t>(table.rowCount))},
                          {"columns", JSONValue(std::move(columns))},
                          {"truncated", JSONValue(static_cast<std::int64_t>(table.rowCount) < total)},
                          {"includeHeader", JSONValue(header)}};
    // Adds what the write reports about the sheet. diduzId and diduz, which the output schema
    // requires, are not set above and can only come from here; a member of the same name would
    // replace the one above.
    if (const auto* sheet = written.sheet.objectValue()) {
        for (const auto& [k, v] : *sheet) out[k] = v;
    }
    return JSONValue(std::move(out));
}

}  // namespace

const DiduzCommandPtr& importFile() {
    static const DiduzCommandPtr c = [] {
        Detail::registerTranslator();
        CommandFunctions f;
        // Counts as a write for every input, since a sheet is created even when no output is
        // given.
        f.writes = [](const JSONValue&) { return true; };
        return std::make_shared<AsyncCommand>(
            DiduzCommands::Detail::describeCommand(
                "data.import", "Import a data file into a sheet",
                "Reads a CSV, TSV, JSON, JSON Lines or Parquet file with DuckDB (types are inferred) and writes its rows "
                "into a sheet as one undoable step. Without \u201Coutput\u201D, a sheet named after the file is created.",
                importInput(), importOutput(), {CommandScope::dataQuery}, CommandSideEffect::mutatesWorkbook,
                Detail::writing),
            importBody, f);
    }();
    return c;
}

}  // namespace DiduzCommands::DataCommands
