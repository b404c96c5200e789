/*
 * Runs pipelines in two stages: the source must first exist as a relation in the engine, then one
 * compiled SQL text reads it. Preview, run, export and materialize go through ensureSource, which
 * keeps a file or range relation that is already there, while refresh calls loadSource directly
 * and so loads the source anew. The relation name derived from the pipeline links the loading to
 * the query. The store functions work apart from the engine: they turn pipelines into JSON bytes
 * in the workbook's attachments and back.
 */
#include "DiduzData/Transform/TransformRunner.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "DiduzData/Engine/SheetExchange.hpp"
#include "DiduzData/Transform/TransformCompiler.hpp"
#include "DiduzData/Transform/TransformJSON.hpp"
#include "Platform/Json.hpp"

namespace DiduzData::Transform {
namespace {

// Looks the name up through a read with no time limit; whichever kind comes back, its presence
// alone counts.
bool relationExists(DataEngine& engine, const std::string& name) {
    return engine.reading(std::nullopt, [&](DuckConnection& c, const DataEngine::ReadCheck&) {
        return DataEngine::relationKind(c, name).has_value();
    });
}

// Loads a file or range source only when its relation is missing, so a second preview reuses what
// the first one made. A dataset source returns at once and is left to the compile and query that
// follow.
void ensureSource(const TransformPipeline& p, DataEngine& engine, DiduzCore::CalcEngine* calc, const TransformRunner::FileGrant& grant) {
    if (std::holds_alternative<DatasetSource>(p.source)) return;
    if (!relationExists(engine, p.sourceRelationName())) TransformRunner::loadSource(p, engine, calc, grant);
}

}  // namespace

std::optional<std::filesystem::path> TransformRunner::localPath(const std::string& url) {
    constexpr std::string_view scheme = "file://";
    if (!url.starts_with(scheme)) return std::nullopt;
    std::string_view rest = std::string_view(url).substr(scheme.size());
    // "localhost/" has ten characters and nine are removed, so the slash that starts the absolute
    // path stays for the next check.
    if (rest.starts_with("localhost/")) rest.remove_prefix(9);
    if (!rest.starts_with('/')) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // An escape counts only when two hexadecimal digits follow; any other percent sign is kept
        // as it stands. "/a%20b%" becomes "/a b%".
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    // A decoded %00 would end the C string given to stat early, so the file checked would not be
    // the path returned.
    if (out.find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(out).lexically_normal();
}

std::string TransformRunner::fileURL(const std::filesystem::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    // Works on unsigned bytes, because a negative char would be invalid for isalnum and as an
    // index into the digits. A space (0x20) becomes "%20", and a two-byte UTF-8 letter becomes two
    // escapes.
    for (unsigned char c : std::filesystem::absolute(path).lexically_normal().string()) {
        const bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string TransformStore::key(const Platform::Uuid& id) { return std::string(prefix) + id.string() + ".json"; }

void TransformStore::save(const TransformPipeline& pipeline, DiduzCore::Workbook& workbook) {
    // nlohmann's object keeps its members sorted, so dump() writes them in ascending key order.
    const std::string text = JSON::encode(pipeline).dump();
    // Assigning by key overwrites an earlier save of the same id, so a pipeline has one
    // attachment.
    workbook.attachments[key(pipeline.id)] = std::vector<std::uint8_t>(text.begin(), text.end());
}

std::optional<TransformPipeline> TransformStore::load(const Platform::Uuid& id, const DiduzCore::Workbook& workbook) {
    const auto it = workbook.attachments.find(key(id));
    if (it == workbook.attachments.end()) return std::nullopt;
    // With exceptions turned off, bad syntax yields a discarded value, which is reported below as
    // the same error type that decoding uses.
    const auto doc = nlohmann::json::parse(it->second.begin(), it->second.end(), nullptr, false);
    if (doc.is_discarded()) throw Platform::JsonDecodeError("The stored pipeline is not valid JSON.");
    return JSON::decodePipeline(doc);
}

// Unlike load, one broken attachment does not stop the listing: bad syntax and failed decoding
// both just leave the entry out.
std::vector<TransformPipeline> TransformStore::all(const DiduzCore::Workbook& workbook) {
    std::vector<TransformPipeline> out;
    for (const auto& [name, bytes] : workbook.attachments) {
        if (!name.starts_with(prefix) || !name.ends_with(".json")) continue;
        const auto doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (doc.is_discarded()) continue;
        try {
            out.push_back(JSON::decodePipeline(doc));
        } catch (const Platform::JsonDecodeError&) {  // an entry that does not decode is skipped
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const TransformPipeline& a, const TransformPipeline& b) {
        if (a.name != b.name) return a.name < b.name;  // UTF-8 bytes order as code points
        return a.id.string() < b.id.string();
    });
    return out;
}

void TransformStore::remove(const Platform::Uuid& id, DiduzCore::Workbook& workbook) { workbook.attachments.erase(key(id)); }

// Each source kind ends with a relation under the same derived name, or an exception. refresh
// calls this every time, ensureSource only when the relation is missing.
void TransformRunner::loadSource(const TransformPipeline& p, DataEngine& engine, DiduzCore::CalcEngine* calc, const FileGrant& grant) {
    const std::string R = p.sourceRelationName();
    if (std::holds_alternative<DatasetSource>(p.source)) {
        if (!relationExists(engine, R)) throw DataError::datasetNotFound(R);
        return;
    }
    if (const auto* f = std::get_if<FileSource>(&p.source)) {
        const auto path = TransformRunner::localPath(f->url);
        struct stat st {};
        // The order matters: the path must exist before it is dereferenced, and `grant` is asked
        // only about an existing regular file. stat follows symbolic links, so a link to a regular
        // file passes and a folder does not.
        if (!path || ::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            throw DataError::invalidArgument("The source of \u201C" + p.name + "\u201D is not a local file: " + f->url);
        if (!grant || !grant(*path))
            throw DataError::invalidArgument("Reading " + path->string() + " for \u201C" + p.name +
                                             "\u201D was not allowed: choose the file again.");
        // A format stored with the source wins; detection from the path is only the fallback.
        const std::optional<DataFileFormat> format = f->format ? f->format : detectFormat(*path);
        if (!format) throw DataError::unsupportedFormat("cannot recognise " + path->filename().string());
        if (allowsLazyView(*format)) engine.registerView(*path, R, format, f->options);
        else engine.importFile(*path, R, format, f->options);
        return;
    }
    const auto& r = std::get<RangeSource>(p.source);
    // The sheet is found by its id inside a calc read, as its index can change when sheets move.
    // Without a calc engine the result is empty and gives the same error as a deleted sheet.
    const auto index = calc ? calc->read([&] { return calc->workbook().sheetIndex(r.sheetID); }) : std::nullopt;
    if (!index) throw DataError::invalidArgument("The source worksheet of \u201C" + p.name + "\u201D no longer exists.");
    const std::set<std::int64_t> dates(r.dateColumns.begin(), r.dateColumns.end());
    SheetExchange::importRange(engine, *calc, *index, r.range, R, r.hasHeader, dates, true);
}

DataTable TransformRunner::preview(const TransformPipeline& p, std::optional<std::int64_t> upTo, std::int64_t offset,
                                   std::int64_t limit, DataEngine& engine, DiduzCore::CalcEngine* calc, const FileGrant& grant) {
    ensureSource(p, engine, calc, grant);
    const std::string sql = Compiler::sql(p, upTo, engine);
    // The line break before the bracket keeps a trailing "--" comment in the compiled text from
    // swallowing it. Negative values are clamped, so a limit of -5 becomes LIMIT 0 and returns no
    // rows.
    return engine.query("SELECT * FROM (" + sql + "\n) LIMIT " + std::to_string(std::max<std::int64_t>(0, limit)) + " OFFSET " +
                        std::to_string(std::max<std::int64_t>(0, offset)));
}

DataTable TransformRunner::run(const TransformPipeline& p, DataEngine& engine, DiduzCore::CalcEngine* calc,
                               std::optional<std::size_t> limit, const FileGrant& grant) {
    ensureSource(p, engine, calc, grant);
    // The limit goes to the engine instead of into the SQL, so the returned table can say whether
    // it was truncated.
    return engine.query(Compiler::sql(p, std::nullopt, engine), {}, limit);
}

DatasetInfo TransformRunner::refresh(const TransformPipeline& p, const std::string& name, DataEngine& engine,
                                     DiduzCore::CalcEngine* calc, const FileGrant& grant) {
    // Loads even when the relation exists, so that the new table reflects the current file or
    // sheet.
    loadSource(p, engine, calc, grant);
    return engine.createTable(name, Compiler::sql(p, std::nullopt, engine), {}, true);
}

std::int64_t TransformRunner::exportResult(const TransformPipeline& p, const std::filesystem::path& to, ExportFormat format,
                                           const ExportOptions& options, DataEngine& engine, DiduzCore::CalcEngine* calc,
                                           const FileGrant& grant) {
    ensureSource(p, engine, calc, grant);
    return engine.exportQuery(Compiler::sql(p, std::nullopt, engine), to, format, options);
}

DiduzCore::RangeRef TransformRunner::materialize(const TransformPipeline& p, DataEngine& engine, DiduzCore::CalcEngine& calc,
                                                 std::int64_t sheet, DiduzCore::CellRef at, bool includeHeader, const FileGrant& grant) {
    // `calc` is a reference here, unlike in the other calls, because the result is written into
    // its workbook; a range source reads from it too.
    ensureSource(p, engine, &calc, grant);
    return SheetExchange::materializeQuery(engine, Compiler::sql(p, std::nullopt, engine), {}, calc, sheet, at, includeHeader, true);
}

}  // namespace DiduzData::Transform
