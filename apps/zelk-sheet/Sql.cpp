// zelk-sheet sql: one query over one data file in an in-memory data engine; the file is the table `data`.

#include <cmath>
#include <filesystem>
#include <string>

#include "CLI.hpp"
#include "LoadWorkbook.hpp"
#include "Commands.hpp"
#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Support.hpp"

namespace CLI {
namespace {

using namespace DiduzData;

nlohmann::json cellJSON(const DataValue& v) {
    switch (v.kind()) {
        case DataValue::Kind::null: return nullptr;
        case DataValue::Kind::bool_: return v.boolValue();
        case DataValue::Kind::int_: return v.intValue();
        case DataValue::Kind::double_:
            if (!std::isfinite(v.realValue())) return nullptr;
            return v.realValue();
        default: return v.text();
    }
}

std::size_t parseLimit(const std::optional<std::string>& text) {
    if (!text) return 1000;
    const auto n = Platform::parseInt64(*text);
    if (!n || *n < 1) throw CLIError{64, "--limit must be a positive number."};
    return static_cast<std::size_t>(*n);
}

int runQuery(DataEngine& engine, const std::string& query, const Arguments& parsed, std::size_t limit,
             const std::filesystem::path& input) {
    if (auto out = parsed.value("out")) {
        const std::filesystem::path destination = outputPath(fileURL(*out), input, *out);
        std::string ext = destination.extension().string();
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const auto format = ext.empty() ? std::nullopt : exportFormatFromString(ext.substr(1));
        if (!format) throw CLIError{64, "--out must end in .csv, .parquet or .json."};
        const std::int64_t rows = engine.exportQuery(query, destination, *format, ExportOptions{});
        printOut("Wrote " + std::to_string(rows) + (rows == 1 ? " row to " : " rows to ") + destination.string());
        return 0;
    }
    // One row past the limit tells whether more exist; the limit itself is capped so that this cannot
    // overflow.
    const std::size_t probe = std::min<std::size_t>(limit, SIZE_MAX - 1) + 1;
    const DataTable t = engine.query(query, {}, probe);
    const std::size_t shown = std::min(limit, t.rowCount);
    if (parsed.flag("json")) {
        nlohmann::json rows = nlohmann::json::array();
        for (std::size_t r = 0; r < shown; ++r) {
            nlohmann::json row = nlohmann::json::object();
            for (const auto& c : t.columns) row[c.name] = cellJSON(c[r]);
            rows.push_back(std::move(row));
        }
        printOut(jsonString(rows));
    } else {
        std::vector<std::vector<std::string>> cells{t.columnNames()};
        for (std::size_t r = 0; r < shown; ++r) {
            std::vector<std::string> line;
            for (const auto& c : t.columns) line.push_back(c.isNull(r) ? "NULL" : c[r].text());
            cells.push_back(std::move(line));
        }
        printOut(alignedTable(cells));
    }
    if (t.rowCount > limit)
        printError("(first " + std::to_string(limit) + " rows; use --limit or --out for more)");
    return 0;
}

}  // namespace

int sqlCommand(std::span<const std::string> args) {
    Arguments parsed(args, {"out", "limit"}, {"json"});
    if (parsed.positionals.size() != 2)
        throw CLIError{64, "Usage: zelk-sheet sql <data-file> \"<query>\" [--out file.csv|.parquet|.json] [--limit N] [--json]"};
    const std::filesystem::path file = fileURL(parsed.positionals[0]);
    const std::string& query = parsed.positionals[1];
    const std::size_t limit = parseLimit(parsed.value("limit"));
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) throw CLIError{1, "File not found: " + file.string()};
    if (std::filesystem::is_directory(file, ec)) throw CLIError{1, file.string() + " is a folder, not a data file."};
    // The working folders of engines whose process ended without removing them (killed, crashed) hold
    // copies of their inputs; this run removes them before it makes its own.
    DataEngine::sweepStaleWorkingRoots();
    try {
        auto engine = DataEngine::open();
        const auto format = detectFormat(file);
        // The view lives while this command waits for its one query, so a link to the file serves as well
        // as a copy when the query is a single SELECT, which reads and writes nothing else. Any other text
        // runs as it is and may write files inside the engine's own folder (COPY, EXPORT DATABASE), the
        // view's file among them: it gets a copy, so that nothing written there reaches the file given.
        // The description of the view is not used, so its rows are not counted.
        const bool readsOnly = !SQL::singleQueryProblem(query);
        if (format == DataFileFormat::sqlite || format == DataFileFormat::duckdb)
            engine->importFile(file, "data");
        else
            engine->registerView(
                file, "data", std::nullopt, {},
                {.staging = readsOnly ? DataEngine::StageMode::linkOrCopy : DataEngine::StageMode::copy,
                 .countRows = false});
        return runQuery(*engine, query, parsed, limit, file);
    } catch (const DataError& e) {
        throw CLIError{1, e.message()};
    }
}

}  // namespace CLI
