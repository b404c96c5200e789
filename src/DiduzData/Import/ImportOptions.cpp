#include "DiduzData/Import/ImportOptions.hpp"

#include <algorithm>

#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SQL.hpp"

namespace DiduzData {

std::string ColumnType::sqlName() const {
    switch (type) {
        case Case::boolean: return "BOOLEAN";
        case Case::integer: return "BIGINT";
        case Case::double_: return "DOUBLE";
        case Case::decimal: {
            const std::int64_t p = std::clamp<std::int64_t>(precision, 1, 38);
            const std::int64_t s = std::clamp<std::int64_t>(scale, 0, p);
            return "DECIMAL(" + std::to_string(p) + "," + std::to_string(s) + ")";
        }
        case Case::string: return "VARCHAR";
        case Case::date: return "DATE";
        case Case::timestamp: return "TIMESTAMP";
        case Case::time: return "TIME";
    }
    return "VARCHAR";
}

DataType ColumnType::dataType() const noexcept {
    switch (type) {
        case Case::boolean: return DataType::boolean;
        case Case::integer: return DataType::integer;
        case Case::double_: return DataType::double_;
        case Case::decimal: return DataType::decimal;
        case Case::string: return DataType::string;
        case Case::date: return DataType::date;
        case Case::timestamp: return DataType::timestamp;
        case Case::time: return DataType::time;
    }
    return DataType::string;
}

std::string_view toString(ExportFormat format) noexcept {
    switch (format) {
        case ExportFormat::csv: return "csv";
        case ExportFormat::parquet: return "parquet";
        case ExportFormat::json: return "json";
    }
    return "csv";
}

std::optional<ExportFormat> exportFormatFromString(std::string_view name) noexcept {
    if (name == "csv") return ExportFormat::csv;
    if (name == "parquet") return ExportFormat::parquet;
    if (name == "json") return ExportFormat::json;
    return std::nullopt;
}

namespace {

// One named argument of a DuckDB reader function.
struct Argument {
    std::string name, value;
};

std::string call(std::string_view function, std::string_view stagedPath, const std::vector<Argument>& args) {
    std::string out(function);
    out += '(' + SQL::string(stagedPath);
    for (const Argument& a : args) out += ", " + a.name + " = " + a.value;
    return out + ")";
}

// The options of read_csv that `o` sets, in a fixed order.
std::vector<Argument> csvArguments(DataFileFormat format, const ImportOptions& o) {
    std::vector<Argument> args;
    const auto lit = [](const std::string& s) { return SQL::string(s); };
    if (o.delimiter) args.push_back({"delim", lit(*o.delimiter)});
    else if (format == DataFileFormat::tsv) args.push_back({"delim", lit("\t")});
    if (o.hasHeader) args.push_back({"header", *o.hasHeader ? "true" : "false"});
    if (o.quote) args.push_back({"quote", lit(*o.quote)});
    if (o.escape) args.push_back({"escape", lit(*o.escape)});
    if (o.nullStrings) {
        std::string list;
        for (std::size_t i = 0; i < o.nullStrings->size(); ++i) list += (i ? ", " : "") + lit((*o.nullStrings)[i]);
        args.push_back({"nullstr", "[" + list + "]"});
    }
    if (o.dateFormat) args.push_back({"dateformat", lit(*o.dateFormat)});
    if (o.timestampFormat) args.push_back({"timestampformat", lit(*o.timestampFormat)});
    if (o.decimalSeparator) args.push_back({"decimal_separator", lit(*o.decimalSeparator)});
    if (o.allText) {
        args.push_back({"all_varchar", "true"});
    } else if (!o.columnTypes.empty()) {
        std::string types;
        bool first = true;
        for (const auto& [name, t] : o.columnTypes) {  // std::map: ascending by name
            types += (first ? "" : ", ") + lit(name) + ": " + lit(t.sqlName());
            first = false;
        }
        args.push_back({"types", "{" + types + "}"});
    }
    if (o.skipRows > 0) args.push_back({"skip", std::to_string(o.skipRows)});
    if (o.sampleSize) args.push_back({"sample_size", std::to_string(*o.sampleSize < 0 ? -1 : *o.sampleSize)});
    if (o.ignoreErrors) args.push_back({"ignore_errors", "true"});
    return args;
}

}  // namespace

std::string scanSQL(std::string_view stagedPath, DataFileFormat format, const ImportOptions& o) {
    switch (format) {
        case DataFileFormat::csv:
        case DataFileFormat::tsv: return call("read_csv", stagedPath, csvArguments(format, o));
        case DataFileFormat::parquet: return "read_parquet(" + SQL::string(stagedPath) + ")";
        case DataFileFormat::json:
        case DataFileFormat::jsonLines: {
            std::vector<Argument> args{
                {"format", format == DataFileFormat::json ? "'auto'" : "'newline_delimited'"}};
            if (o.dateFormat) args.push_back({"dateformat", SQL::string(*o.dateFormat)});
            if (o.timestampFormat) args.push_back({"timestampformat", SQL::string(*o.timestampFormat)});
            if (o.sampleSize) args.push_back({"sample_size", std::to_string(*o.sampleSize < 0 ? -1 : *o.sampleSize)});
            if (o.ignoreErrors) args.push_back({"ignore_errors", "true"});
            return call("read_json", stagedPath, args);
        }
        default:
            throw DataError::unsupportedFormat(std::string(toString(format)) + " cannot be scanned lazily");
    }
}

std::string sniffSQL(std::string_view stagedPath, DataFileFormat format, const ImportOptions& o) {
    const std::string sniff = call("sniff_csv", stagedPath, csvArguments(format, o));
    return "SELECT Delimiter, Quote, Escape, NewLineDelimiter, Comment, SkipRows::BIGINT, HasHeader, DateFormat, "
           "TimestampFormat, unnest(Columns, recursive := true) FROM " + sniff;
}

std::string frozenScanSQL(std::string_view stagedPath, DataFileFormat format, const ImportOptions& o,
                          const SniffedDialect& d) {
    // sniff_csv shows a quote, escape or comment that the file lacks as this text, which no option of one
    // byte can be.
    const auto option = [](const std::string& text) { return SQL::string(text == "(empty)" ? "" : text); };
    std::vector<Argument> args{{"auto_detect", "false"},
                               {"delim", SQL::string(d.delimiter)},
                               {"quote", option(d.quote)},
                               {"escape", option(d.escape)},
                               {"new_line", SQL::string(d.newLine)},
                               {"skip", std::to_string(d.skipRows)},
                               {"comment", option(d.comment)},
                               {"header", d.header ? "true" : "false"}};
    std::string columns;
    for (const auto& [name, type] : d.columns) columns += (columns.empty() ? "" : ", ") + SQL::string(name) + ": " + SQL::string(type);
    args.push_back({"columns", "{" + columns + "}"});
    if (d.dateFormat) args.push_back({"dateformat", SQL::string(*d.dateFormat)});
    if (d.timestampFormat) args.push_back({"timestampformat", SQL::string(*d.timestampFormat)});
    // What the sniff decided replaces the options it was asked with; the others read the rows as before.
    static constexpr std::string_view decided[] = {"delim", "header", "quote", "escape", "skip", "types", "sample_size"};
    for (Argument& a : csvArguments(format, o)) {
        if (std::find(std::begin(decided), std::end(decided), a.name) != std::end(decided)) continue;
        if ((a.name == "dateformat" && d.dateFormat) || (a.name == "timestampformat" && d.timestampFormat)) continue;
        args.push_back(std::move(a));
    }
    return call("read_csv", stagedPath, args);
}

std::string copyOptions(ExportFormat format, const ExportOptions& o) {
    switch (format) {
        case ExportFormat::csv:
            return std::string("FORMAT csv, HEADER ") + (o.header ? "true" : "false") + ", DELIMITER " +
                   SQL::string(o.delimiter);
        case ExportFormat::parquet: {
            std::string codec = o.parquetCompression;
            for (char& c : codec)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            const bool known = codec == "zstd" || codec == "snappy" || codec == "gzip" || codec == "uncompressed" ||
                               codec == "lz4";
            return "FORMAT parquet, COMPRESSION " + (known ? codec : std::string("zstd"));
        }
        case ExportFormat::json: return std::string("FORMAT json, ARRAY ") + (o.jsonArray ? "true" : "false");
    }
    return {};
}

}  // namespace DiduzData
