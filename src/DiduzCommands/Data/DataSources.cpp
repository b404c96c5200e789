/*
 * Turns the sources named in a command's JSON into tables of a private data engine, and that
 * engine's errors into command errors. The check functions refuse malformed input, namedSources
 * pairs each entry with its JSON path, makeEngine opens an engine tied to the request's
 * cancellation, and load fills it. load does not repeat the checks, so they have to run before it.
 * The JSON path travels with each source so that a later failure can point at the member that
 * caused it.
 */
#include <cmath>
#include <mutex>
#include <set>

#include "DiduzCommands/Data/DataCommands.hpp"
#include "DiduzCommands/Data/Detail/DataSupport.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/DataFileFormat.hpp"
#include "DiduzData/Engine/SheetExchange.hpp"
#include "DiduzData/Import/ImportOptions.hpp"
#include "DiduzFormat/NumberFormat.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCommands::DataCommands {

using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;
using ::DiduzData::DataError;
using ::DiduzData::DataValue;

namespace {

// Treats a missing key and an explicit null alike. Both the source check and load rely on this, so
// they agree on which member counts.
bool given(const JSONValue& object, std::string_view key) { return object.contains(key) && !object[key].isNull(); }

// A value of another type falls back just as a missing one does, with no error raised here.
std::string stringOr(const JSONValue& value, std::string fallback = {}) {
    return value.stringValue() ? *value.stringValue() : std::move(fallback);
}

// The index counts from zero, so the third source is "$.sources[2]".
std::string sourcePath(std::size_t i) { return "$.sources[" + std::to_string(i) + "]"; }

}  // namespace

// ---- schemas ----

const std::vector<CommandSchema::Property>& sourceMembers() {
    static const std::vector<P> members = {
        // A member set to null counts as not given (checkSource), so a client may send both keys.
        P::optional("range", Fields::range("Worksheet range, or the name of a table or defined name.").orNull()),
        P::optional("diduz", Fields::sheetSchema()),
        P::optional("hasHeader", CommandSchema::boolean("The first row holds column names.").withDefault(true)),
        P::optional("path",
                    CommandSchema::string("Absolute path of a CSV, TSV, JSON, JSON Lines or Parquet file.", 1).orNull()),
        P::optional("format", CommandSchema::enumeration({"csv", "tsv", "json", "jsonLines", "parquet"},
                                                         "Default: detected from the file.")),
        P::optional("delimiter", CommandSchema::string("CSV field delimiter. Default: detected.", 1, 4)),
    };
    return members;
}

const CommandSchema& sourceSchema() {
    static const CommandSchema s = CommandSchema::object(
        sourceMembers(), "Where the rows come from: a worksheet range (\u201Crange\u201D) or a file (\u201Cpath\u201D).");
    return s;
}

const CommandSchema& namedSourceSchema() {
    static const CommandSchema s = [] {
        std::vector<P> members{P::required("name", CommandSchema::string("Table name used in the SQL.", 1, 63))};
        // Both calls return the same static vector, which is what makes the two iterators a valid
        // pair. The members are copied, so the shared list stays as it is.
        members.insert(members.end(), sourceMembers().begin(), sourceMembers().end());
        return CommandSchema::object(std::move(members),
                                     "A dataset made available to the query: a worksheet range or a file.");
    }();
    return s;
}

// ---- checks ----

void checkSource(const JSONValue& source, const std::string& path) {
    const auto* object = source.objectValue();
    // The inequality is an exclusive or. A range with "path" set to null gives true != false and
    // passes; both given, or neither, compares equal and fails.
    const bool valid = object && !object->empty() && (given(source, "range") != given(source, "path"));
    if (!valid) throw DiduzCommandError::invalidInput(path + ": give exactly one of \u201Crange\u201D and \u201Cpath\u201D", path);
}

void checkNamedSources(const JSONValue& input) {
    const auto* sources = input["sources"].arrayValue();
    // Input without a "sources" array passes, so a command that requires one has to say so in its
    // schema.
    if (!sources) return;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < sources->size(); ++i) {
        const JSONValue& element = (*sources)[i];
        checkSource(element, sourcePath(i));
        const std::string name = stringOr(element["name"]);
        // insert reports false when the lower-cased name is already there, so "Sales" and "sales"
        // clash. The message quotes the name as the client wrote it.
        if (!seen.insert(Platform::toLower(name)).second) {
            throw DiduzCommandError::invalidInput(
                sourcePath(i) + ".name: \u201C" + name + "\u201D is used twice", sourcePath(i) + ".name");
        }
    }
}

std::vector<NamedSource> namedSources(const JSONValue& input) {
    std::vector<NamedSource> out;
    const auto* sources = input["sources"].arrayValue();
    if (!sources) return out;
    for (std::size_t i = 0; i < sources->size(); ++i) {
        // Does no checking of its own. An entry without a text name gets an empty one, and the
        // index is that of the input array, so later messages point at the right element.
        out.push_back({stringOr((*sources)[i]["name"]), (*sources)[i], sourcePath(i)});
    }
    return out;
}

std::vector<DataValue> parameters(const JSONValue& value) {
    std::vector<DataValue> out;
    const auto* items = value.arrayValue();
    if (!items) return out;
    for (const JSONValue& item : *items) {
        switch (item.kind()) {
            case JSONValue::Kind::boolean: out.push_back(DataValue::boolean(*item.boolValue())); break;
            case JSONValue::Kind::number: {
                // JSON has one number type, so whole values are told apart here: 3.0 is bound as
                // the integer 3, while 2.5 and 1e16 stay real. NaN fails the first test and
                // infinity the second, so the cast to int64 only sees values that fit.
                const double x = *item.doubleValue();
                // std::round rounds halves away from zero; 2^53 itself is no longer exact as an integer.
                if (std::round(x) == x && std::fabs(x) < 9007199254740992.0) {
                    out.push_back(DataValue::integer(static_cast<std::int64_t>(x)));
                } else {
                    out.push_back(DataValue::real(x));
                }
                break;
            }
            case JSONValue::Kind::string: out.push_back(DataValue::string(*item.stringValue())); break;
            case JSONValue::Kind::null: out.push_back(DataValue::null()); break;
            // A nested array or object fills a single placeholder with its text; it is not spread
            // over several, so the number of values always equals the number of elements.
            case JSONValue::Kind::array:
            case JSONValue::Kind::object: out.push_back(DataValue::string(item.text(false))); break;
        }
    }
    return out;
}

bool writesOutput(const JSONValue& input) { return given(input, "output"); }

// ---- the engine ----

void Detail::requireTarget(const DiduzCommandContext& context) {
    // Called only for the error it may raise, since the handle is thrown away. A context without a
    // directory is not checked at all.
    if (context.directory) (void)context.handle();
}

std::shared_ptr<::DiduzData::DataEngine> makeEngine(const DiduzCommandContext& context) {
    Detail::registerTranslator();  // engine errors raised inside reads and writes are converted there
    ::DiduzData::DataEngineOptions options;
    // Loading creates tables in the engine, so it has to accept writes.
    options.readOnly = false;
    options.maxMaterializedCells = 2'000'000;
    options.sqliteViewTimeout = 120;
    std::shared_ptr<::DiduzData::DataEngine> engine;
    try {
        engine = ::DiduzData::DataEngine::open(std::nullopt, options);
    } catch (...) {
        // Any failure to open is reported as a data error whatever its own kind; only its message
        // is kept.
        throw DiduzCommandError(Code::dataError, "The data engine could not start: " +
                                                     DiduzCommandError::wrap(std::current_exception()).message());
    }
    // The handler holds the engine weakly, so that the engine (its memory and its working folder) goes
    // with the run rather than with the request's token.
    std::weak_ptr<::DiduzData::DataEngine> weak = engine;
    context.cancellation->onCancel([weak] {
        // lock() takes a share for the length of the call, so the engine cannot be destroyed in
        // the middle of cancel(). Once the run has dropped the engine, lock() gives null and a
        // late cancellation does nothing.
        if (auto live = weak.lock()) live->cancel();
    });
    return engine;
}

void Detail::checkCancelled(const DiduzCommandContext& context) { context.checkCancelled(); }

namespace {

void loadRange(const NamedSource& entry, ::DiduzData::DataEngine& engine, WorkbookScope& scope) {
    // Checked for each range, so a request with many ranges can stop between two of them.
    scope.checkCancelled();
    const JSONValue& source = entry.source;
    const JSONValue named = source.contains("diduz") ? source["diduz"] : JSONValue();
    const auto [index, resolved] = scope.resolveRange(stringOr(source["range"]), named, entry.path + ".range");
    const auto clipped = scope.clipped(resolved, index, true);
    // A range with nothing left after clipping is an error here rather than an empty table for the
    // query. The message shows the range as resolved, before clipping.
    if (!clipped) throw DiduzCommandError::invalidRange(resolved.a1(), "the range holds no data");
    bool header = source["hasHeader"].boolValue().value_or(true);
    const auto& sheet = *scope.workbook.sheets[static_cast<std::size_t>(index)];
    // When the block is exactly a worksheet table, that table's own header setting wins, even over
    // a "hasHeader" in the input. For a table at A1:C20 a source of A1:C20 takes the table's
    // setting, while A1:C10 keeps the caller's.
    if (const auto table = sheet.table(clipped->r0, clipped->c0); table && table->range == *clipped) {
        header = table->hasHeader;
    }
    // Finds the columns whose number formats mark them as dates or times, and passes them to the
    // import below. Both calls must get the same block and header flag, or the columns found would
    // not match the rows imported.
    const auto dates = ::DiduzData::SheetExchange::dateColumns(scope.workbook, index, *clipped, header, [](std::string_view format) {
        return DiduzFormat::NumberFormat::cached(format)->isDateTime();
    });
    ::DiduzData::SheetExchange::importRange(engine, scope.engine, index, *clipped, entry.name, header,
                                            std::set<std::int64_t>(dates.begin(), dates.end()), true);
}

void loadFile(const NamedSource& entry, ::DiduzData::DataEngine& engine, const DiduzCommandContext& context) {
    if (context.cancellation->isCancelled()) throw DiduzCommandError::cancelled();
    const JSONValue& source = entry.source;
    std::filesystem::path file;
    try {
        // Access is settled before the engine touches the file, and the path that authorize
        // returns, not the text from the input, is the one imported.
        file = context.authorize(stringOr(source["path"]), FileAccessPolicy::Access::read);
    } catch (DiduzCommandError& e) {
        // The path of a named source is its own member, not the input's top-level "path".
        if (e.code() == Code::invalidInput) e.setDetails(JSONValue::object({{"path", entry.path + ".path"}}));
        // Rethrows the same object, so the details set above go with it. Errors with other codes
        // keep the details they came with.
        throw;
    }
    ::DiduzData::ImportOptions options;
    // Options are set only when the input gives them, so the importer's own defaults, such as
    // detecting the delimiter, stay in force otherwise.
    if (const auto* d = source["delimiter"].stringValue()) options.delimiter = *d;
    if (const auto h = source["hasHeader"].boolValue()) options.hasHeader = *h;
    std::optional<::DiduzData::DataFileFormat> format;
    // format stays empty when the input names none, which leaves the importer to detect it from
    // the file.
    if (const auto* f = source["format"].stringValue()) format = ::DiduzData::dataFileFormatFromString(*f);
    // Sent before the import because that call blocks until the file is loaded. It names the file
    // without its folder.
    context.report("Importing " + file.filename().string());
    offload([&] { return engine.importFile(file, entry.name, format, options); });
}

}  // namespace

void load(const std::vector<NamedSource>& sources, ::DiduzData::DataEngine& engine, const DiduzCommandContext& context) {
    // Pointers into the caller's vector, valid because it outlives the call and is not changed
    // here. A source giving both members would land in both lists and be loaded twice, which
    // checkSource rules out.
    std::vector<const NamedSource*> ranges, files;
    for (const auto& s : sources) {
        if (!s.source.isObject()) continue;
        if (given(s.source, "range")) ranges.push_back(&s);
        if (given(s.source, "path")) files.push_back(&s);
    }
    // With file sources only, no read is started, so load asks nothing of a workbook.
    if (!ranges.empty()) {
        context.read([&](WorkbookScope& scope) {
            // Has to come before the first range. During a background recalculation settle may
            // leave the body with SettledReadNeeded, and the body is then run again; a range
            // loaded earlier would be imported a second time under the same name.
            scope.settle();
            for (const NamedSource* s : ranges) loadRange(*s, engine, scope);
        });
    }
    // Runs after the read has returned, so a long file import does not hold up the workbook's
    // executor.
    for (const NamedSource* s : files) loadFile(*s, engine, context);
}

// ---- errors of the data engine ----

std::optional<DiduzCommandError> translate(const std::exception& error) {
    const auto* e = dynamic_cast<const DataError*>(&error);
    if (!e) return std::nullopt;
    using K = DataError::Kind;
    switch (e->kind()) {
        case K::unsupportedFormat: return DiduzCommandError(Code::unsupported, e->message());
        case K::fileNotFound: return DiduzCommandError(Code::fileNotFound, "File not found: " + e->detail());
        case K::invalidArgument: return DiduzCommandError(Code::invalidInput, e->message());
        case K::datasetNotFound: return DiduzCommandError(Code::notFound, e->message());
        // Three kinds of size failure share one code; the message still tells them apart.
        case K::exceedsSheetLimits:
        case K::tooLarge:
        case K::exceedsCellBudget: return DiduzCommandError(Code::limitExceeded, e->message());
        // The cancellation hook set in makeEngine interrupts the engine, and this turns the result
        // into the same error that an ordinary cancellation check gives.
        case K::interrupted: return DiduzCommandError::cancelled();
        default: return DiduzCommandError(Code::dataError, e->message());
    }
}

void Detail::registerTranslator() {
    static std::once_flag once;
    // makeEngine comes through here on every run, possibly on several threads at once. call_once
    // adds the translator a single time and makes concurrent first callers wait until it is in
    // place.
    std::call_once(once, [] { DiduzCommandError::addTranslator(translate); });
}

}  // namespace DiduzCommands::DataCommands
