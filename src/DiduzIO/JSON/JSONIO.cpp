#include "DiduzIO/JSON/JSONIO.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_set>

#include "DiduzFormat/NumberFormat.hpp"
#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/JSON/JSONParser.hpp"
#include "DiduzIO/Preflight.hpp"
#include "DiduzIO/Support/ISODate.hpp"

namespace DiduzIO {

using DiduzCore::Cell;
using DiduzCore::Value;

namespace {

constexpr int64_t kMaxSheetRows = 1'048'576;
constexpr int64_t kMaxColumns = 16'384;

[[noreturn]] void tooManyRecords(int64_t limit) {
    throw DiduzIOError::tooLarge(
        "The file has more than " + std::to_string(limit) +
        " records, which does not fit in a sheet. Import it with the data engine (as a "
        "data table) instead.");
}

bool onlyBlanks(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

}  // namespace

JSONIO::Builder::Builder(int64_t maxRows, bool headerRow, LoadMeter& meter)
    : maxRows_(std::min(maxRows, kMaxSheetRows)), headerRow_(headerRow), meter_(meter) {}

void JSONIO::Builder::add(const JSONValue& record) {
    if (rows_ == 0 && record.isObject() && headerRow_) {
        rows_ = 1;
        if (maxRows_ < 2) tooManyRecords(maxRows_);
    } else if (rows_ >= maxRows_) {
        tooManyRecords(maxRows_);
    }
    if (record.isObject()) {
        sawObject_ = true;
        size_t position = 0;
        for (const auto& [key, value] : record.asObject()) {
            int64_t column;
            // Records usually repeat the key order of the first: try the key at this position first.
            const size_t at = position++;
            if (at < keys_.size() && keys_[at] == key) {
                put(value, static_cast<int64_t>(at));
                continue;
            }
            auto it = keyIndex_.find(key);
            if (it != keyIndex_.end()) {
                column = it->second;
            } else {
                column = static_cast<int64_t>(keys_.size());
                keys_.push_back(key);
                keyIndex_.emplace(key, column);
            }
            put(value, column);
        }
    } else if (record.isArray()) {
        sawOther_ = true;
        const auto& items = record.asArray();
        for (size_t i = 0; i < items.size(); ++i) put(items[i], static_cast<int64_t>(i));
    } else {
        sawOther_ = true;
        put(record, 0);
    }
    ++rows_;
}

void JSONIO::Builder::put(const JSONValue& value, int64_t column) {
    if (column > kMaxColumns - 1) {
        throw DiduzIOError::tooLarge(
            "The data has more than 16384 columns, which does not fit in a sheet. Use the "
            "data engine instead.");
    }
    if (value.isNull()) return;
    Value v;
    if (value.isBool()) {
        v = Value::boolean(value.asBool());
    } else if (value.isNumber()) {
        const double d = value.asNumber();
        v = std::isfinite(d) ? Value::num(d) : Value::error(DiduzCore::CellError::num);
    } else if (value.isString()) {
        v = Value::text(value.asString());
    } else {
        ++flattened_;
        v = Value::text(value.text());
    }
    meter_.addCells(1, LoadBudget::bytesPerValueCell);
    if (v.isText()) meter_.addCellText(static_cast<int64_t>(v.textView().size()));
    if (static_cast<size_t>(column) >= columns_.size()) columns_.resize(static_cast<size_t>(column) + 1);
    auto& cells = columns_[static_cast<size_t>(column)];
    if (!cells.empty() && cells.back().first == rows_) {
        cells.back().second = Cell(std::move(v));  // a repeated key: the last member stays
    } else {
        cells.emplace_back(rows_, Cell(std::move(v)));
    }
}

void JSONIO::Builder::finish(DiduzCore::Vedur& sheet) {
    if (sawObject_ && headerRow_) {
        for (size_t i = 0; i < keys_.size(); ++i) {
            if (i >= columns_.size()) columns_.resize(i + 1);
            auto& cells = columns_[i];
            if (cells.empty() || cells.front().first != 0) cells.emplace_back(0, Cell(Value::text(keys_[i])));
        }
    }
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (!columns_[c].empty())
            sheet.cells().replaceColumn(static_cast<int64_t>(c), std::move(columns_[c]));
    }
}

LoadResult JSONIO::load(std::span<const uint8_t> data, bool lines, std::string_view diduzName,
                        const LoadOptions& options, const ProgressFunction& progress) {
    // Valid UTF-8 without a mark of another encoding (the common case) is read in place; everything
    // else is decoded into a copy, exactly as CSVReader::decode decides.
    CSVReader::Decoded decoded{std::string(), TextEncoding::utf8};
    std::string_view text;
    {
        const bool bom = data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
        const bool otherMark = !bom && data.size() >= 2 &&
                               ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
        const std::span<const uint8_t> body = bom ? data.subspan(3) : data;
        const std::string_view bodyText(reinterpret_cast<const char*>(body.data()), body.size());
        bool inPlace = !otherMark && CSVReader::isValidUTF8(bodyText);
        if (inPlace && !bom) {
            // Without a mark the UTF-16 heuristic looks at the first bytes for zeros.
            const size_t sample = data.size() > 4096 ? 4096 : (data.size() & ~size_t{1});
            for (size_t i = 0; i < sample && inPlace; ++i) inPlace = data[i] != 0;
        }
        if (inPlace) {
            text = bodyText;
        } else {
            decoded = CSVReader::decode(data, std::nullopt);
            text = decoded.text;
        }
    }
    auto workbook = std::make_shared<DiduzCore::Workbook>();
    auto sheet = workbook->addDiduz(std::string(diduzName));
    LoadMeter meter(options.budget, static_cast<int64_t>(data.size()), options.cancellation);
    meter.checkCancelled();
    Builder builder(options.json.maxRows, options.json.headerRow, meter);

    if (!lines) {
        const JSONValue document = JSONParser(text).parseDocument();
        meter.checkCancelled();
        if (document.isArray()) {
            for (const JSONValue& record : document.asArray()) {
                builder.add(record);
                meter.tick();
            }
        } else {
            builder.add(document);
        }
    } else if (!text.empty()) {
        size_t start = 0;
        int64_t lineNumber = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            ++lineNumber;
            const std::string_view line(text.data() + start, end - start);
            if (!onlyBlanks(line)) {
                try {
                    builder.add(JSONParser(text, start, end).parseDocument());
                } catch (const DiduzIOError& e) {
                    if (e.kind() != DiduzIOError::Kind::corrupted) throw;
                    throw DiduzIOError::corrupted("JSON Lines",
                                                  "line " + std::to_string(lineNumber) + ": " + e.text());
                }
            }
            const size_t next = end + 1;
            if (lineNumber % 4096 == 0) {
                if (progress)
                    progress(static_cast<double>(std::min(next, text.size())) /
                             static_cast<double>(text.size()));
                meter.checkCancelled();
            }
            start = next;
        }
    }
    builder.finish(*sheet);

    IssueCollector issues;
    if (builder.flattened() > 0) {
        issues.add(CompatibilityIssue::Severity::warning, "Nested values",
                   std::to_string(builder.flattened()) +
                       " nested object(s) or array(s) were flattened to JSON text in their cell.");
    }
    if (builder.sawObject() && builder.sawOther()) {
        issues.add(CompatibilityIssue::Severity::info, "Mixed records",
                   "The file mixes objects and arrays; arrays were placed in rows as-is.");
    }
    if (progress) progress(1.0);
    return LoadResult(std::move(workbook), issues.result());
}

namespace {

// Writes cell values as JSON, remembering the date classification of each style id.
struct ValueWriter {
    const DiduzCore::Workbook& workbook;
    bool datesAsISO8601;
    std::unordered_map<int32_t, bool> dateStyles;

    bool isDateStyle(int32_t style) {
        auto it = dateStyles.find(style);
        if (it != dateStyles.end()) return it->second;
        const auto format = DiduzFormat::NumberFormat::cached(workbook.styles[style].numberFormat);
        const bool isDate = format && format->isDateTime();
        dateStyles.emplace(style, isDate);
        return isDate;
    }

    void append(std::string& out, const Cell& cell) {
        const Value v = cell.computed().scalar();
        switch (v.kind()) {
            case Value::Kind::number: {
                const double d = v.asNumber();
                if (std::isfinite(d) && datesAsISO8601 && cell.style != 0 && d >= 0 && d < 2'958'466 &&
                    isDateStyle(cell.style)) {
                    JSONValue::appendEscaped(out, ISODate::text(d, workbook.date1904, false));
                } else {
                    JSONValue::appendNumber(out, d);
                }
                break;
            }
            case Value::Kind::text:
                JSONValue::appendEscaped(out, v.textView());
                break;
            case Value::Kind::boolean:
                out += v.asBool() ? "true" : "false";
                break;
            case Value::Kind::error:
                JSONValue::appendEscaped(out, DiduzCore::toString(v.asError()));
                break;
            default:
                out += "null";
        }
    }
};

}  // namespace

JSONIO::Output JSONIO::data(const DiduzCore::Workbook& workbook, bool lines,
                            const JSONWriteOptions& options) {
    if (workbook.sheets.empty()) throw DiduzIOError::invalidWorkbook("The workbook has no sheet to export.");
    const int64_t last = static_cast<int64_t>(workbook.sheets.size()) - 1;
    const int64_t index = std::clamp<int64_t>(options.diduzIndex.value_or(workbook.activeDiduz), 0, last);
    const DiduzCore::Vedur& sheet = *workbook.sheets[static_cast<size_t>(index)];
    IssueCollector issues;
    issues.add(Preflight::json(workbook, lines, options));

    // The sheet's content cells by row, each row in column order.
    std::map<int64_t, std::vector<std::pair<int64_t, Cell>>> rows;
    int64_t width = 0, contentCells = 0;
    sheet.cells().forEachAll([&](int64_t row, int64_t col, const DiduzCore::CellView& cell) {
        if (!cell.hasContent()) return;
        rows[row].emplace_back(col, Cell(cell));
        width = std::max(width, col + 1);
        ++contentCells;
    });
    for (auto& [row, cells] : rows)
        std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const int64_t rowCount = rows.empty() ? 0 : rows.rbegin()->first + 1;

    std::string out;
    out.reserve(static_cast<size_t>(contentCells) * 16 + 16);
    if (!lines) out += '[';
    ValueWriter writer{workbook, options.datesAsISO8601, {}};
    const auto cellsOf = [&](int64_t row) -> const std::vector<std::pair<int64_t, Cell>>* {
        auto it = rows.find(row);
        return it == rows.end() ? nullptr : &it->second;
    };

    std::vector<std::string> keys;
    int64_t firstRow = 0;
    if (options.shape == JSONWriteOptions::Shape::objects && rowCount > 0) {
        firstRow = 1;
        std::unordered_set<std::string> taken;
        std::vector<std::string> header(static_cast<size_t>(width));
        if (const auto* cells = cellsOf(0)) {
            for (const auto& [col, cell] : *cells)
                header[static_cast<size_t>(col)] = cell.computed().description();
        }
        for (int64_t c = 0; c < width; ++c) {
            std::string key = header[static_cast<size_t>(c)];
            if (key.empty()) key = "column" + std::to_string(c + 1);
            if (taken.contains(key)) {
                for (int64_t n = 2;; ++n) {
                    std::string candidate = key + "_" + std::to_string(n);
                    if (!taken.contains(candidate)) {
                        key = std::move(candidate);
                        break;
                    }
                }
            }
            taken.insert(key);
            keys.push_back(JSONValue::escape(key));
        }
    }

    bool first = true;
    for (int64_t row = firstRow; row < rowCount; ++row) {
        if (!lines) {
            if (!first) out += ',';
            if (options.prettyPrinted) out += "\n  ";
        }
        first = false;
        const auto* cells = cellsOf(row);
        size_t next = 0;
        const bool objects = options.shape == JSONWriteOptions::Shape::objects;
        out += objects ? '{' : '[';
        for (int64_t c = 0; c < width; ++c) {
            if (c > 0) out += ',';
            if (objects) {
                out += keys[static_cast<size_t>(c)];
                out += ':';
            }
            if (cells && next < cells->size() && (*cells)[next].first == c) {
                writer.append(out, (*cells)[next].second);
                ++next;
            } else {
                out += "null";
            }
        }
        out += objects ? '}' : ']';
        if (lines) out += '\n';
    }
    if (!lines) {
        if (options.prettyPrinted) {
            if (!first) out += '\n';
            out += "]\n";
        } else {
            out += ']';
        }
    }
    return Output{std::vector<uint8_t>(out.begin(), out.end()), issues.result()};
}

}  // namespace DiduzIO
