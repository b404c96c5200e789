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

std::string scanSQL(std::string_view stagedPath, DataFileFormat format, const ImportOptions& o) {
    std::vector<std::string> args{SQL::string(stagedPath)};
    const auto lit = [](const std::string& s) { return SQL::string(s); };
    const auto common = [&]() {
        if (o.dateFormat) args.push_back("dateformat = " + lit(*o.dateFormat));
        if (o.timestampFormat) args.push_back("timestampformat = " + lit(*o.timestampFormat));
    };
    const auto tail = [&]() {
        if (o.sampleSize) args.push_back("sample_size = " + std::to_string(*o.sampleSize < 0 ? -1 : *o.sampleSize));
        if (o.ignoreErrors) args.push_back("ignore_errors = true");
    };
    const auto joined = [&](std::string_view fn) {
        std::string out(fn);
        out += '(';
        for (std::size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + args[i];
        return out + ")";
    };
    switch (format) {
        case DataFileFormat::csv:
        case DataFileFormat::tsv: {
            if (o.delimiter) args.push_back("delim = " + lit(*o.delimiter));
            else if (format == DataFileFormat::tsv) args.push_back("delim = " + lit("\t"));
            if (o.hasHeader) args.push_back(std::string("header = ") + (*o.hasHeader ? "true" : "false"));
            if (o.quote) args.push_back("quote = " + lit(*o.quote));
            if (o.escape) args.push_back("escape = " + lit(*o.escape));
            if (o.nullStrings) {
                std::string list;
                for (std::size_t i = 0; i < o.nullStrings->size(); ++i) list += (i ? ", " : "") + lit((*o.nullStrings)[i]);
                args.push_back("nullstr = [" + list + "]");
            }
            common();
            if (o.decimalSeparator) args.push_back("decimal_separator = " + lit(*o.decimalSeparator));
            if (o.allText) {
                args.push_back("all_varchar = true");
            } else if (!o.columnTypes.empty()) {
                std::string types;
                bool first = true;
                for (const auto& [name, t] : o.columnTypes) {  // std::map: ascending by name
                    types += (first ? "" : ", ") + lit(name) + ": " + lit(t.sqlName());
                    first = false;
                }
                args.push_back("types = {" + types + "}");
            }
            if (o.skipRows > 0) args.push_back("skip = " + std::to_string(o.skipRows));
            tail();
            return joined("read_csv");
        }
        case DataFileFormat::parquet: return "read_parquet(" + args.front() + ")";
        case DataFileFormat::json:
        case DataFileFormat::jsonLines:
            args.push_back(std::string("format = ") + (format == DataFileFormat::json ? "'auto'" : "'newline_delimited'"));
            common();
            tail();
            return joined("read_json");
        default:
            throw DataError::unsupportedFormat(std::string(toString(format)) + " cannot be scanned lazily");
    }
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
