/*
 * Turns JSON or JSON Lines text into a one-sheet workbook and writes one sheet of a workbook back
 * as either. On load, each record goes to the builder, which assigns its row and columns, gathers
 * values in per-column runs and hands these to the cell store block by block; the header cells are
 * written last, once all keys are known. Plain JSON Lines records take a fast scanner and the
 * others the general parser. On export, the content cells are grouped by row and sorted, then
 * written out with null in the gaps.
 */
#include "DiduzIO/JSON/JSONIO.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "DiduzCore/Model/ColumnWriter.hpp"
#include "DiduzCore/Model/EffectiveStyle.hpp"
#include "DiduzFormat/NumberFormat.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/JSON/JSONParser.hpp"
#include "DiduzIO/Preflight.hpp"
#include "DiduzIO/Support/ISODate.hpp"
#include "DiduzIO/Support/TextDecoding.hpp"
#include "Platform/Text/UTF8.hpp"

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

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Only marks how far a number may reach; "1-2" passes here, and JSONParser::numberValue decides
// whether the bytes form a number.
bool isNumberByte(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Reads a line that holds one object of scalar members whose strings have no escapes, the shape
// of almost every JSON Lines record, into `members` without building a JSONValue. False for
// anything else (other records, escapes, nesting, errors): the general parser then reads the
// line and reports what is wrong with it. Strings are taken as they stand, so the text must be
// valid UTF-8.
bool readFlatRecord(std::string_view line, std::vector<JSONIO::Builder::FlatMember>& members) {
    using Member = JSONIO::Builder::FlatMember;
    // The vector is reused from line to line. After a false return it may hold the members read so
    // far, so callers must not use it then.
    members.clear();
    const char* p = line.data();
    const char* const e = p + line.size();
    const auto skip = [&] {
        while (p < e && isBlank(*p)) ++p;
    };
    // A string without escapes from the opening quote at p; false when it has one or never ends.
    const auto string = [&](std::string_view& out) {
        const char* const first = p + 1;
        const char* q = first;
        while (q < e && *q != '"' && *q != '\\') ++q;
        if (q >= e || *q != '"') return false;
        // A view into the line, not a copy: the members are usable only while the text they came
        // from is alive.
        out = std::string_view(first, static_cast<size_t>(q - first));
        p = q + 1;
        return true;
    };
    const auto literal = [&](std::string_view word) {
        if (static_cast<size_t>(e - p) < word.size() || std::string_view(p, word.size()) != word)
            return false;
        p += word.size();
        return true;
    };
    skip();
    if (p >= e || *p != '{') return false;
    ++p;
    skip();
    if (p < e && *p == '}') return false;  // the empty object: left to the general parser
    for (;;) {
        skip();
        Member m;
        // Also turns away a trailing comma: in {"a":1,} the loop comes back here and finds '}'
        // instead of a quote.
        if (p >= e || *p != '"' || !string(m.key)) return false;
        skip();
        if (p >= e || *p != ':') return false;
        ++p;
        skip();
        if (p >= e) return false;
        switch (*p) {
            case '"':
                if (!string(m.string)) return false;
                m.kind = Member::Kind::string;
                break;
            case 't':
                if (!literal("true")) return false;
                m.kind = Member::Kind::boolean;
                m.boolean = true;
                break;
            case 'f':
                if (!literal("false")) return false;
                m.kind = Member::Kind::boolean;
                break;
            case 'n':
                if (!literal("null")) return false;
                break;
            case '{':
            case '[':
                return false;
            default: {
                const char* q = p;
                while (q < e && isNumberByte(*q)) ++q;
                if (!JSONParser::numberValue(std::string_view(p, static_cast<size_t>(q - p)), m.number))
                    return false;
                m.kind = Member::Kind::number;
                p = q;
            }
        }
        members.push_back(m);
        skip();
        if (p >= e) return false;
        if (*p == ',') {
            ++p;
            continue;
        }
        if (*p != '}') return false;
        ++p;
        skip();
        // Only blanks may follow the closing brace, so two objects on one line are left to the
        // general parser.
        return p == e;
    }
}

}  // namespace

JSONIO::Builder::Builder(int64_t maxRows, bool headerRow, LoadMeter& meter, DiduzCore::CellStore& cells)
    : maxRows_(std::min(maxRows, kMaxSheetRows)), headerRow_(headerRow), meter_(meter), cells_(cells) {}

// Prepares rows_ for the next record and must run before any of its values is stored. When the
// first record is an object and a header is wanted, row 0 is kept free for the keys and the record
// goes to row 1. The header counts towards the limit: with a limit of 10, nine such records fit
// and the tenth throws.
void JSONIO::Builder::startRecord(bool object) {
    if (rows_ == 0 && object && headerRow_) {
        rows_ = 1;
        if (maxRows_ < 2) tooManyRecords(maxRows_);
    } else if (rows_ >= maxRows_) {
        tooManyRecords(maxRows_);
    }
    // Rows only grow, so once a record falls in another block the runs gathered so far are
    // complete and can go to the store. A run therefore stays within one block.
    const int64_t chunk = DiduzCore::ColumnWriter::blockOf(rows_);
    if (chunk != runChunk_) {
        flushRuns();
        runChunk_ = chunk;
    }
}

// Gives the column of a key, adding a new one at the right end for a key not met before. With keys
// a, b, c known, the record {"b":1,"d":2} misses at position 0, finds b in the index as column 1,
// and then makes d column 3.
int64_t JSONIO::Builder::columnOf(std::string_view key, size_t position) {
    // Records usually repeat the key order of the first: try the key at this position first.
    if (position < keys_.size() && keys_[position] == key) return static_cast<int64_t>(position);
    std::string name(key);
    auto it = keyIndex_.find(name);
    if (it != keyIndex_.end()) return it->second;
    const auto column = static_cast<int64_t>(keys_.size());
    keys_.push_back(name);
    keyIndex_.emplace(std::move(name), column);
    return column;
}

// Places one parsed record in the current row: an object's members by key, an array's items by
// index, and a lone scalar in column 0. The row number moves on even when nothing was stored, so
// an empty record leaves an empty row.
void JSONIO::Builder::add(const JSONValue& record) {
    startRecord(record.isObject());
    if (record.isObject()) {
        sawObject_ = true;
        size_t position = 0;
        for (const auto& [key, value] : record.asObject()) put(value, columnOf(key, position++));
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

// Does for scanned members what add() does for a parsed object, and the two must stay in step,
// since one file can use both. A null member stores no cell, but its key still claims a column and
// so gets a header.
void JSONIO::Builder::addFlat(std::span<const FlatMember> members) {
    using Kind = FlatMember::Kind;
    startRecord(true);
    sawObject_ = true;
    size_t position = 0;
    for (const FlatMember& m : members) {
        const int64_t column = columnOf(m.key, position++);
        checkColumn(column);
        switch (m.kind) {
            case Kind::null:
                break;
            case Kind::boolean:
                store(Value::boolean(m.boolean), column);
                break;
            case Kind::number:
                // A number that is not finite cannot be kept as a number, so the cell holds the
                // num error instead.
                store(
                    std::isfinite(m.number) ? Value::num(m.number) : Value::error(DiduzCore::CellError::num),
                    column);
                break;
            case Kind::string:
                store(Value::text(m.string), column);
                break;
        }
    }
    ++rows_;
}

void JSONIO::Builder::checkColumn(int64_t column) const {
    if (column > kMaxColumns - 1) {
        throw DiduzIOError::tooLarge(
            "The data has more than 16384 columns, which does not fit in a sheet. Use the "
            "data engine instead.");
    }
}

// Stores a parsed value, with the column checked before the null test so that a null too far right
// is refused as well. Nested objects and arrays become their JSON text and are counted for the
// warning that load() gives.
void JSONIO::Builder::put(const JSONValue& value, int64_t column) {
    checkColumn(column);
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
    store(std::move(v), column);
}

void JSONIO::Builder::store(Value value, int64_t column) {
    // The budget is charged before the value is kept, so a file that is too big is stopped while
    // it is being read and not after.
    meter_.addCells(1, LoadBudget::bytesPerValueCell);
    if (value.isText()) meter_.addCellText(static_cast<int64_t>(value.textView().size()));
    if (static_cast<size_t>(column) >= runs_.size()) runs_.resize(static_cast<size_t>(column) + 1);
    Run& run = runs_[static_cast<size_t>(column)];
    // A column is listed when its run gets its first value, so it appears once in pending_ and
    // flushRuns() visits only columns that hold something.
    if (run.rows.empty()) pending_.push_back(column);
    // Replacing the value keeps the row numbers in a run strictly rising, one value to a row.
    if (!run.rows.empty() && run.rows.back() == rows_) {
        run.values.back() = std::move(value);  // a repeated key: the last member stays
    } else {
        run.rows.push_back(rows_);
        run.values.push_back(std::move(value));
    }
}

// Hands each gathered run to the cell store and empties it. Rows and values are parallel lists, so
// they are filled and cleared together.
void JSONIO::Builder::flushRuns() {
    for (int64_t column : pending_) {
        Run& run = runs_[static_cast<size_t>(column)];
        cells_.appendRun(column, run.rows, run.values);
        run.rows.clear();
        run.values.clear();
    }
    pending_.clear();
}

void JSONIO::Builder::finish(DiduzCore::Sheet& sheet) {
    // The last block has no following record to push it out. It must reach the store before the
    // header is written, because the test for an occupied cell below looks there.
    flushRuns();
    if (sawObject_ && headerRow_) {
        for (size_t i = 0; i < keys_.size(); ++i) {
            const auto column = static_cast<int64_t>(i);
            // Row 0 holds values only when the first record was not an object. A key whose header
            // cell is taken that way is remembered for the report and the value is left in place.
            if (!sheet.cells().contains(0, column))
                sheet.cells().set(0, column, Cell(Value::text(keys_[i])));
            else
                droppedKeys_.push_back(keys_[i]);
        }
    }
}

LoadResult JSONIO::load(std::span<const uint8_t> data, bool lines, std::string_view sheetName,
                        const LoadOptions& options, const ProgressFunction& progress) {
    // Valid UTF-8 without a mark of another encoding (the common case) is read in place; everything
    // else is decoded into a copy.
    TextDecoding::Decoded decoded{std::string(), TextEncoding::utf8};
    // `decoded` owns the converted copy when the bytes cannot be read in place, so it has to live
    // as long as `text` and the views cut from it.
    const TextDecoding::Text read = TextDecoding::text(data, std::nullopt, decoded);
    const std::string_view text = read.text;
    // The fast scanner takes strings without checking them, so it is used only when the whole text
    // is known to be valid UTF-8.
    const bool validText = read.inPlace || Platform::UTF8::isValid(text);
    IssueCollector issues;
    if (decoded.encoding == TextEncoding::windows1252)
        issues.add(CompatibilityIssue::Severity::info, "Encoding",
                   "The file is not valid UTF-8; it was read as Windows-1252.");
    auto workbook = std::make_shared<DiduzCore::Workbook>();
    auto sheet = workbook->addSheet(std::string(sheetName));
    LoadMeter meter(options.budget, static_cast<int64_t>(data.size()), options.cancellation);
    meter.checkCancelled();
    Builder builder(options.json.maxRows, options.json.headerRow, meter, sheet->cells());

    if (!lines) {
        const JSONValue document = JSONParser(text).parseDocument();
        meter.checkCancelled();
        // A top-level array gives one record for each element; any other document is a single
        // record.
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
        std::vector<Builder::FlatMember> members;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // The last line may lack a newline and then runs to the end of the text.
            if (end == std::string::npos) end = text.size();
            // Blank lines are counted though they give no record, so the number in an error
            // message matches the line in the file.
            ++lineNumber;
            const std::string_view line(text.data() + start, end - start);
            if (!onlyBlanks(line)) {
                try {
                    if (validText && readFlatRecord(line, members))
                        builder.addFlat(members);
                    else
                        builder.add(JSONParser(text, start, end).parseDocument());
                } catch (const DiduzIOError& e) {
                    // Only parse errors get the line number added. Limit errors thrown by the
                    // builder from inside this block pass through unchanged.
                    if (e.kind() != DiduzIOError::Kind::corrupted) throw;
                    throw DiduzIOError::corrupted("JSON Lines",
                                                  "line " + std::to_string(lineNumber) + ": " + e.text());
                }
            }
            const size_t next = end + 1;
            // Progress and cancellation are looked at every 4096 lines. `next` can be one past the
            // end after a last line without a newline, hence the min that keeps the fraction at 1
            // or below.
            if (lineNumber % 4096 == 0) {
                if (progress)
                    progress(static_cast<double>(std::min(next, text.size())) /
                             static_cast<double>(text.size()));
                meter.checkCancelled();
            }
            start = next;
        }
    }
    // Has to come before the reports below, since the dropped keys are found only here.
    builder.finish(*sheet);

    if (builder.flattened() > 0) {
        issues.add(CompatibilityIssue::Severity::warning, "Nested values",
                   std::to_string(builder.flattened()) +
                       " nested object(s) or array(s) were flattened to JSON text in their cell.");
    }
    if (builder.sawObject() && builder.sawOther()) {
        issues.add(CompatibilityIssue::Severity::info, "Mixed records",
                   "The file mixes objects and arrays; arrays were placed in rows as-is.");
    }
    if (const auto& dropped = builder.droppedKeys(); !dropped.empty()) {
        std::string names;
        for (size_t i = 0; i < dropped.size() && i < 5; ++i)
            names += (i ? ", \u201C" : "\u201C") + dropped[i] + "\u201D";
        if (dropped.size() > 5) names += ", \u2026";
        issues.add(CompatibilityIssue::Severity::loss, "Object keys",
                   std::to_string(dropped.size()) +
                       " object key(s) have no header cell, because the first record is not an object and "
                       "its row holds values there; their values are kept without the key: " +
                       names + ".",
                   sheet->name());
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

    // Looks a style's number format up once and keeps the answer for later cells. A style without
    // a usable format counts as not a date.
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
                // The cheap tests come first, so the style lookup runs only for numbers that could
                // be dates. A serial of 2958465.5 can still become a date text, while 2958466, a
                // negative number or a cell with style 0 is written as a plain number.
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
                // Values of the remaining kinds have no JSON form of their own here and are
                // written as null.
                out += "null";
        }
    }
};

}  // namespace

JSONIO::Output JSONIO::data(const DiduzCore::Workbook& workbook, bool lines,
                            const JSONWriteOptions& options) {
    if (workbook.sheets.empty()) throw DiduzIOError::invalidWorkbook("The workbook has no sheet to export.");
    const int64_t last = static_cast<int64_t>(workbook.sheets.size()) - 1;
    // A sheet index out of range is pulled to the nearest sheet: with three sheets, 7 gives the
    // last and -1 the first.
    const int64_t index = std::clamp<int64_t>(options.sheetIndex.value_or(workbook.activeSheet), 0, last);
    const DiduzCore::Sheet& sheet = *workbook.sheets[static_cast<size_t>(index)];
    IssueCollector issues;
    issues.add(Preflight::json(workbook, lines, options));

    // The sheet's content cells by row, each row in column order.
    std::map<int64_t, std::vector<std::pair<int64_t, Cell>>> rows;
    int64_t width = 0, contentCells = 0;
    // Cells without content are skipped and do not widen the output. The width is taken over the
    // whole sheet, so every row written has the same number of values.
    sheet.cells().forEachAll([&](int64_t row, int64_t col, const DiduzCore::CellView& cell) {
        if (!cell.hasContent()) return;
        Cell& kept = rows[row].emplace_back(col, Cell(cell)).second;
        // The style is resolved with the sheet's own settings for that row and column, so the date
        // test does not depend on the cell's stored style alone.
        kept.style = DiduzCore::effectiveStyle(sheet.meta(), row, col, kept.style);
        width = std::max(width, col + 1);
        ++contentCells;
    });
    // The writing loop walks each row with a single forward cursor and would miss cells that are
    // out of column order.
    for (auto& [row, cells] : rows)
        std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Counted up to the last row with content, so empty rows before it are still written and the
    // positions of later rows are kept.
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
    // In the objects shape row 0 supplies the keys and is not written as a record. A sheet with a
    // header row only gives no records.
    if (options.shape == JSONWriteOptions::Shape::objects && rowCount > 0) {
        firstRow = 1;
        std::unordered_set<std::string> taken;
        std::vector<std::string> header(static_cast<size_t>(width));
        if (const auto* cells = cellsOf(0)) {
            for (const auto& [col, cell] : *cells)
                header[static_cast<size_t>(col)] = cell.computed().description();
        }
        // Makes the keys unique and non-empty, since a repeated key would lose a value for many
        // readers. Headers "a", "a" and an empty one become "a", "a_2" and "column3"; with "a",
        // "a", "a_2" the third finds "a_2" taken and becomes "a_2_2".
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
            // Escaped once here and reused for every row; `taken` holds the unescaped form, which
            // is what the comparison needs.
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
            // `next` moves on only when its cell has been written. With a width of 3 and cells in
            // columns 0 and 2, column 1 finds the cursor waiting at 2 and gets null. A row without
            // content has no list and is null throughout.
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
            // The line break before the bracket is left out when no row was written, so an empty
            // result stays "[]".
            if (!first) out += '\n';
            out += "]\n";
        } else {
            out += ']';
        }
    }
    return Output{std::vector<uint8_t>(out.begin(), out.end()), issues.result()};
}

}  // namespace DiduzIO
