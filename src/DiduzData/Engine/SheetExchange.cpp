#include "DiduzData/Engine/SheetExchange.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/CellBlock.hpp"
#include "DiduzCore/Model/ColumnScan.hpp"
#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"

namespace DiduzData::SheetExchange {
namespace {

using DiduzCore::Value;
namespace DateSerial = DiduzCore::DateSerial;
constexpr std::int64_t microsPerDay = 86'400'000'000;

enum class Kind { integer, double_, boolean, date, timestamp, text };

const char* duckType(Kind k) {
    switch (k) {
        case Kind::integer: return "BIGINT";
        case Kind::double_: return "DOUBLE";
        case Kind::boolean: return "BOOLEAN";
        case Kind::date: return "DATE";
        case Kind::timestamp: return "TIMESTAMP";
        case Kind::text: return "VARCHAR";
    }
    return "VARCHAR";
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trimmed(std::string s) {
    const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && ws(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && ws(s[i])) ++i;
    return s.substr(i);
}

// The day number of a serial's civil date (a day 0 is the last day of the month before).
std::int64_t dayNumber(double x, bool date1904) {
    const auto c = DateSerial::components(x, date1904);
    return DateSerial::daysFromCivil(c.year, c.month, std::max<std::int64_t>(c.day, 1)) - (c.day <= 0 ? 1 : 0);
}

// Microseconds of a serial as a moment; nothing when it is not finite or does not fit 64 bits.
std::optional<std::int64_t> momentMicros(double x, bool date1904) {
    if (!std::isfinite(x)) return std::nullopt;
    std::int64_t days = 0, out = 0;
    days = dayNumber(x, date1904);
    const double frac = std::round((x - std::floor(x)) * static_cast<double>(microsPerDay));
    if (__builtin_mul_overflow(days, microsPerDay, &out)) return std::nullopt;
    if (__builtin_add_overflow(out, static_cast<std::int64_t>(frac), &out)) return std::nullopt;
    return out;
}

// What one column of the range holds, found by a walk that looks at each cell's kind only, so that the
// column's type is known before any value is written.
struct ColumnInfo {
    std::string name;
    Kind kind = Kind::text;
    bool anyText = false, anyNumber = false, anyBoolean = false, fractional = false, large = false;

    // Nothing further read can change the column's type: it holds text, or numbers beside booleans.
    bool settled() const { return anyText || (anyNumber && anyBoolean); }

    void note(const Value& v) {
        if (v.isText()) {
            anyText = true;
        } else if (v.isBool()) {
            anyBoolean = true;
        } else if (v.isNumber()) {
            anyNumber = true;
            const double x = v.asNumber();
            if (std::isnan(x) || x != std::round(x)) fractional = true;
            if (std::fabs(x) >= 9'007'000'000'000'000.0) large = true;
        }
    }
};

// The chunks of a range, filled under the calculation engine's read lock straight from the cell store
// and appended once the lock is released: nothing in them is shared with the sheet (texts are copied
// into each vector's own strings).
struct ChunkSet {
    std::vector<duckdb_logical_type> types;
    std::vector<duckdb_data_chunk> chunks;
    ChunkSet() = default;
    ChunkSet(const ChunkSet&) = delete;
    ChunkSet& operator=(const ChunkSet&) = delete;
    ChunkSet(ChunkSet&& o) noexcept : types(std::move(o.types)), chunks(std::move(o.chunks)) {
        o.types.clear();
        o.chunks.clear();
    }
    ~ChunkSet() {
        for (auto& c : chunks) duckdb_destroy_data_chunk(&c);
        for (auto& t : types) duckdb_destroy_logical_type(&t);
    }
};

// What importRange reads of the sheet, under the calculation engine's read lock.
struct SheetSlice {
    bool date1904 = false;
    std::int64_t firstRow = 0, rows = 0, cols = 1;
    std::vector<ColumnInfo> columns;
    ChunkSet data;
};

// Calls visit(row, const Value&) for the cells of rows r0 ... r1 of one column that go into a dataset (a
// number, text or boolean, or an array's first element when it is one), in row order; visit returns
// bool, false stops.
template <class Visit>
void forEachImportable(const DiduzCore::CellStore& store, std::int64_t col, std::int64_t r0, std::int64_t r1, Visit&& visit) {
    DiduzCore::ColumnScan::values(store, col, r0, r1, [] {}, [&](std::int64_t r, const Value& computed) {
        if (computed.isArray()) {
            const Value x = computed.scalar();
            if (x.isNumber() || x.isText() || x.isBool()) return visit(r, x);
        } else if (computed.isNumber() || computed.isText() || computed.isBool()) {
            return visit(r, computed);
        }
        return true;
    });
}

// Column names: the header row's trimmed texts, else "Column" + position with a header row or the column
// letters without one; NULs removed, repeats (ignoring ASCII case) numbered from _2.
void nameColumns(const DiduzCore::Sheet& sheet, const DiduzCore::RangeRef& range, bool hasHeader, SheetSlice& s) {
    std::set<std::string> taken;
    for (std::int64_t z = 0; z < s.cols; ++z) {
        std::string name;
        if (hasHeader) {
            if (auto text = sheet.value(range.r0, range.c0 + z).str()) name = trimmed(*text);
        }
        if (name.empty()) name = hasHeader ? "Column" + std::to_string(z + 1) : DiduzCore::A1::columnName(range.c0 + z);
        std::erase(name, '\0');
        std::string chosen = name;
        for (int k = 2; taken.count(lower(chosen)); ++k) chosen = name + "_" + std::to_string(k);
        taken.insert(lower(chosen));
        s.columns[static_cast<std::size_t>(z)].name = chosen;
    }
}

void typeColumns(SheetSlice& s, const std::set<std::int64_t>& dateColumns) {
    for (std::size_t z = 0; z < s.columns.size(); ++z) {
        ColumnInfo& c = s.columns[z];
        const bool text = c.anyText, number = c.anyNumber, boolean = c.anyBoolean, fractional = c.fractional, large = c.large;
        Kind& k = c.kind;
        if (text) k = Kind::text;
        else if (number && !boolean)
            k = dateColumns.count(static_cast<std::int64_t>(z)) ? (fractional ? Kind::timestamp : Kind::date)
                                                                : (fractional || large ? Kind::double_ : Kind::integer);
        else if (boolean && !number) k = Kind::boolean;
        else k = Kind::text;
    }
}

duckdb_type duckTypeID(Kind k) {
    switch (k) {
        case Kind::integer: return DUCKDB_TYPE_BIGINT;
        case Kind::double_: return DUCKDB_TYPE_DOUBLE;
        case Kind::boolean: return DUCKDB_TYPE_BOOLEAN;
        case Kind::date: return DUCKDB_TYPE_DATE;
        case Kind::timestamp: return DUCKDB_TYPE_TIMESTAMP;
        case Kind::text: return DUCKDB_TYPE_VARCHAR;
    }
    return DUCKDB_TYPE_VARCHAR;
}

// Writes a cell into row `i` of a chunk's vector of a column of type `kind`, whose data is `data`; false
// when it must be null instead.
bool putValue(duckdb_vector vec, void* data, idx_t i, Kind kind, const Value& v, bool date1904) {
    if (v.isText()) {
        const std::string_view t = v.textView();
        duckdb_vector_assign_string_element_len(vec, i, t.data(), t.size());
        return true;
    }
    if (v.isBool()) {
        const bool b = v.asBool();
        if (kind == Kind::text) duckdb_vector_assign_string_element_len(vec, i, b ? "TRUE" : "FALSE", b ? 4 : 5);
        else static_cast<bool*>(data)[i] = b;
        return true;
    }
    const double x = v.asNumber();
    switch (kind) {
        case Kind::integer: static_cast<std::int64_t*>(data)[i] = static_cast<std::int64_t>(x); return true;
        case Kind::double_: static_cast<double*>(data)[i] = x; return true;
        case Kind::date:
            static_cast<std::int32_t*>(data)[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                dayNumber(x, date1904), std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
            return true;
        case Kind::timestamp:
            if (auto m = momentMicros(x, date1904)) {
                static_cast<std::int64_t*>(data)[i] = *m;
                return true;
            }
            return false;  // not a moment DuckDB can hold
        default: {
            const std::string t = Value::generalString(x);
            duckdb_vector_assign_string_element_len(vec, i, t.data(), t.size());
            return true;
        }
    }
}

// Fills a chunk's vector with rows first ... first + n - 1 of column `col` of the store; rows without an
// importable cell become nulls.
void fillVector(duckdb_vector vec, const DiduzCore::CellStore& store, std::int64_t col, Kind kind, std::int64_t first,
                std::int64_t n, bool date1904) {
    void* data = duckdb_vector_get_data(vec);
    std::uint64_t* validity = nullptr;
    const auto missing = [&](std::int64_t i) {
        if (!validity) {
            duckdb_vector_ensure_validity_writable(vec);
            validity = duckdb_vector_get_validity(vec);
        }
        duckdb_validity_set_row_invalid(validity, static_cast<idx_t>(i));
    };
    std::int64_t next = 0;  // the first row of the chunk not written yet
    forEachImportable(store, col, first, first + n - 1, [&](std::int64_t r, const Value& v) {
        const std::int64_t i = r - first;
        for (; next < i; ++next) missing(next);
        if (!putValue(vec, data, static_cast<idx_t>(i), kind, v, date1904)) missing(i);
        next = i + 1;
        return true;
    });
    for (; next < n; ++next) missing(next);
}

// Runs item(i) for i < items, on the pool's threads as well when the work is large enough.
template <class Item>
void runItems(const DataEngine& engine, std::size_t items, bool large, Item&& item) {
    if (!large || items < 2) {
        for (std::size_t i = 0; i < items; ++i) item(i);
    } else {
        Platform::forEach(Platform::ThreadPool::shared(), items, std::min(items - 1, engine.workerThreads() - 1), item);
    }
}

// Makes the range's chunks and fills them, every (chunk, column) vector by one thread (each vector keeps
// its own strings).
void fillChunks(const DataEngine& engine, const DiduzCore::CellStore& store, std::int64_t c0, SheetSlice& s) {
    for (const auto& c : s.columns) s.data.types.push_back(duckdb_create_logical_type(duckTypeID(c.kind)));
    const std::int64_t capacity = static_cast<std::int64_t>(duckdb_vector_size());
    const std::size_t count = static_cast<std::size_t>((s.rows + capacity - 1) / capacity);
    s.data.chunks.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        s.data.chunks.push_back(duckdb_create_data_chunk(s.data.types.data(), s.data.types.size()));
        const std::int64_t first = static_cast<std::int64_t>(k) * capacity;
        duckdb_data_chunk_set_size(s.data.chunks.back(), static_cast<idx_t>(std::min(capacity, s.rows - first)));
    }
    const std::size_t cols = s.columns.size();
    runItems(engine, count * cols, s.rows * static_cast<std::int64_t>(cols) >= 65'536, [&](std::size_t item) {
        const std::size_t k = item / cols, z = item % cols;
        const std::int64_t first = static_cast<std::int64_t>(k) * capacity;
        fillVector(duckdb_data_chunk_get_vector(s.data.chunks[k], z), store, c0 + static_cast<std::int64_t>(z), s.columns[z].kind,
                   s.firstRow + first, std::min(capacity, s.rows - first), s.date1904);
    });
}

SheetSlice readSlice(DataEngine& engine, DiduzCore::CalcEngine& calc, std::int64_t sheetIndex, const DiduzCore::RangeRef& range,
                     bool hasHeader, const std::set<std::int64_t>& dateColumns) {
    return calc.read([&] {
        const auto& sheets = calc.workbook().sheets;
        if (sheetIndex < 0 || sheetIndex >= static_cast<std::int64_t>(sheets.size()))
            throw DataError::invalidArgument("Sheet index " + std::to_string(sheetIndex) + " is out of range.");
        const auto& sheet = *sheets[static_cast<std::size_t>(sheetIndex)];
        SheetSlice s;
        s.date1904 = calc.workbook().date1904;
        s.firstRow = hasHeader ? range.r0 + 1 : range.r0;
        const std::int64_t header = hasHeader ? 1 : 0;
        const std::int64_t limit = std::max<std::int64_t>(1, engine.options().maxImportedCells);
        // The rows and columns of the range up to the last cell that `used` bounds.
        const auto clip = [&](const std::optional<DiduzCore::RangeRef>& used, std::int64_t& rows, std::int64_t& cols) {
            const std::int64_t lastRow = used ? std::min(range.r1, used->r1) : range.r0;
            rows = std::max<std::int64_t>(0, lastRow - s.firstRow + 1);
            cols = std::max(range.c0, used ? std::min(range.c1, used->c1) : range.c0) - range.c0 + 1;
        };
        const auto fits = [&](std::int64_t rows, std::int64_t cols) {
            std::int64_t cells = 0;
            return !__builtin_mul_overflow(rows + header, cols, &cells) && cells <= limit;
        };
        // The range is cut back to the sheet's content. Finding the content's extent visits every cell, so
        // it runs beside the typing walk, which covers the extent of all stored cells (read from the first
        // and last block of each column): that extent holds the content's, and whatever lies between the
        // two holds no cell that is read. Only when the wider extent passes the import limit is the
        // content's found first. Either way the limit is checked before a single cell is copied: a range of a few
        // far-apart cells would otherwise ask for billions of row slots.
        std::optional<DiduzCore::RangeRef> content;
        bool contentKnown = false;
        std::int64_t readRows = 0, readCols = 0;
        clip(sheet.cells().usedRange(false), readRows, readCols);
        if (!fits(readRows, readCols)) {
            content = sheet.cells().usedRange(true);
            contentKnown = true;
            clip(content, s.rows, s.cols);
            if (!fits(s.rows, s.cols)) throw DataError::exceedsImportLimit(s.rows + header, s.cols, limit);
            readRows = s.rows;
            readCols = s.cols;
        }
        s.columns.resize(static_cast<std::size_t>(readCols));
        if (readRows > 0) {
            // Item 0 finds the content's extent when it is not known yet; item z + 1 types column z. All
            // run under this thread's read lock, each column by one thread.
            const std::int64_t r1 = s.firstRow + readRows - 1;
            runItems(engine, s.columns.size() + 1, readRows * readCols >= 65'536, [&](std::size_t i) {
                if (i == 0) {
                    if (!contentKnown) content = sheet.cells().usedRange(true);
                    return;
                }
                ColumnInfo& c = s.columns[i - 1];
                forEachImportable(sheet.cells(), range.c0 + static_cast<std::int64_t>(i - 1), s.firstRow, r1,
                                  [&](std::int64_t, const Value& v) {
                                      c.note(v);
                                      return !c.settled();
                                  });
            });
        } else if (!contentKnown) {
            content = sheet.cells().usedRange(true);
        }
        clip(content, s.rows, s.cols);
        s.columns.resize(static_cast<std::size_t>(s.cols));
        nameColumns(sheet, range, hasHeader, s);
        typeColumns(s, dateColumns);
        fillChunks(engine, sheet.cells(), range.c0, s);
        return s;
    });
}

// Feeds the filled chunks to the appender in order.
void appendRows(const RowAppender& a, const SheetSlice& s, const DataEngine& engine, std::uint64_t ticket) {
    const std::int64_t capacity = static_cast<std::int64_t>(duckdb_vector_size());
    std::int64_t checked = 0, done = 0;
    for (duckdb_data_chunk chunk : s.data.chunks) {
        a.appendChunk(chunk);
        done = std::min(s.rows, done + capacity);
        // Look at the interrupt once per 16,384 rows, as a row loop would.
        if (done / 16384 > checked) {
            checked = done / 16384;
            if (engine.interruptedSince(ticket)) throw DataError::interrupted();
        }
    }
}
}  // namespace

std::vector<std::int64_t> dateColumns(const DiduzCore::Workbook& workbook, std::int64_t sheet, const DiduzCore::RangeRef& range,
                                      bool hasHeader, const std::function<bool(std::string_view)>& isDateFormat) {
    std::vector<std::int64_t> out;
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(workbook.sheets.size()) || !isDateFormat) return out;
    const auto& s = *workbook.sheets[static_cast<std::size_t>(sheet)];
    const std::int64_t first = hasHeader ? range.r0 + 1 : range.r0;
    const std::int64_t last = std::min(first + 20, range.r1);
    if (last < first) return out;
    const std::int64_t lastCol = std::min(range.c0 + 2000, range.c1);
    struct Tally {
        int numbers = 0, dated = 0;
    };
    std::map<std::int64_t, Tally> tally;
    s.cells().forEach(DiduzCore::RangeRef(first, range.c0, last, lastCol), [&](std::int64_t row, std::int64_t col, const auto& v) {
        if (!v.computed().isNumber()) return;
        auto& t = tally[col];
        ++t.numbers;
        if (isDateFormat(workbook.styles[s.styleID(row, col)].numberFormat)) ++t.dated;
    });
    for (const auto& [col, t] : tally)
        if (t.numbers > 0 && t.numbers == t.dated) out.push_back(col - range.c0);
    return out;
}

DatasetInfo importRange(DataEngine& engine, DiduzCore::CalcEngine& calc, std::int64_t sheet, const DiduzCore::RangeRef& range,
                        const std::string& name, bool hasHeader, const std::set<std::int64_t>& dateColumns,
                        bool replaceExisting) {
    SQL::validateDatasetName(name);
    const SheetSlice s = readSlice(engine, calc, sheet, range, hasHeader, dateColumns);
    auto lock = engine.lockMain();
    DuckConnection& main = engine.mainConnection();
    if (!replaceExisting) engine.refuseTakenName(name);
    const std::uint64_t ticket = engine.interruptTicket();
    std::string defs;
    for (const auto& c : s.columns) defs += (defs.empty() ? "" : ", ") + SQL::checkedIdent(c.name) + " " + duckType(c.kind);
    const DataEngine::Build build = engine.buildName(name);
    main.execute("CREATE TABLE " + SQL::checkedIdent(build.target) + " (" + defs + ")");
    try {
        main.withAppender(build.target, [&](RowAppender& a) { appendRows(a, s, engine, ticket); });
    } catch (...) {
        main.cleanUp("DROP TABLE IF EXISTS " + SQL::ident(build.target));
        throw;
    }
    engine.finishBuild("TABLE", build, name, replaceExisting);
    engine.forget(name);
    CatalogEntry e;
    e.kind = "table";
    e.importedAt = CatalogEntry::now();
    engine.record(name, std::move(e));
    return engine.dataset(name, s.rows);
}

Value cellValue(const DataValue& v, bool date1904) {
    switch (v.kind()) {
        case DataValue::Kind::null: return Value::blank();
        case DataValue::Kind::bool_: return Value::boolean(v.boolValue());
        case DataValue::Kind::int_: return Value::num(static_cast<double>(v.intValue()));
        case DataValue::Kind::double_:
            return std::isfinite(v.realValue()) ? Value::num(v.realValue()) : Value::error(DiduzCore::CellError::num);
        case DataValue::Kind::decimal: {
            const auto d = v.doubleValue();
            if (!d) return Value::text(v.textValue());
            return std::isfinite(*d) ? Value::num(*d) : Value::error(DiduzCore::CellError::num);
        }
        case DataValue::Kind::string: return Value::text(v.textValue());
        case DataValue::Kind::date: {
            const auto c = DateSerial::civilFromDays(v.intValue());
            return Value::num(DateSerial::serial(c.year, c.month, c.day, date1904));
        }
        case DataValue::Kind::timestamp: {
            std::int64_t days = v.intValue() / microsPerDay, rest = v.intValue() % microsPerDay;
            if (rest < 0) {
                rest += microsPerDay;
                --days;
            }
            const auto c = DateSerial::civilFromDays(days);
            return Value::num(DateSerial::serial(c.year, c.month, c.day, date1904) +
                              static_cast<double>(rest) / static_cast<double>(microsPerDay));
        }
        case DataValue::Kind::time: return Value::num(static_cast<double>(v.intValue()) / static_cast<double>(microsPerDay));
        case DataValue::Kind::blob: return Value::text("[blob " + std::to_string(v.textValue().size()) + " bytes]");
    }
    return Value::blank();
}

namespace {

void checkSheet(DiduzCore::CalcEngine& calc, std::int64_t sheet) {
    const auto count = calc.read([&] { return static_cast<std::int64_t>(calc.workbook().sheets.size()); });
    if (sheet < 0 || sheet >= count)
        throw DataError::invalidArgument("Sheet index " + std::to_string(sheet) + " is out of range.");
}

void checkEdges(std::int64_t rows, std::int64_t cols, DiduzCore::CellRef at) {
    using DiduzCore::Limits::maxCols;
    using DiduzCore::Limits::maxRows;
    if (at.row < 0 || at.col < 0 || rows > maxRows - at.row || cols > maxCols - at.col)
        throw DataError::exceedsSheetLimits(rows, cols, at.row, at.col);
}

// Fills `out` with entries `first` ... of a column as cellValue gives them (nulls stay blank), texts
// straight from the column's buffer.
void columnValues(const DataColumn& column, std::size_t first, std::span<Value> out, bool date1904) {
    const bool texts = column.type() == DataType::string;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t k = first + i;
        if (column.isNull(k)) continue;
        out[i] = texts ? Value::text(column.storage.texts[k]) : cellValue(column[k], date1904);
    }
}

DiduzCore::RangeRef writeCells(const DataTable& table, DiduzCore::CalcEngine& calc, std::int64_t sheet, DiduzCore::CellRef at,
                               bool includeHeader, bool formatDates) {
    const std::int64_t h = includeHeader ? 1 : 0;
    const std::int64_t rows = static_cast<std::int64_t>(table.rowCount) + h, cols = static_cast<std::int64_t>(table.columns.size());
    if (rows < 1 || cols == 0) throw DataError::invalidArgument("The result is empty: there is nothing to write.");
    const bool date1904 = calc.read([&] { return calc.workbook().date1904; });
    // One block, column by column: the header's names, then the values; the dates' formats on their
    // columns' values.
    DiduzCore::CellBlock block;
    block.area = DiduzCore::RangeRef(at.row, at.col, at.row + rows - 1, at.col + cols - 1);
    block.fill = [&](std::int64_t j, std::int64_t first, std::span<Value> out) {
        const DataColumn& column = table.columns[static_cast<std::size_t>(j)];
        if (first < h) {
            out[0] = Value::text(column.name);
            columnValues(column, 0, out.subspan(1), date1904);
        } else {
            columnValues(column, static_cast<std::size_t>(first - h), out, date1904);
        }
    };
    for (std::int64_t j = 0; j < cols && formatDates && table.rowCount > 0; ++j) {
        const DataType type = table.columns[static_cast<std::size_t>(j)].type();
        const char* format = type == DataType::date        ? "yyyy-mm-dd"
                             : type == DataType::timestamp ? "yyyy-mm-dd hh:mm:ss"
                             : type == DataType::time      ? "hh:mm:ss"
                                                           : nullptr;
        if (!format) continue;
        const DiduzCore::RangeRef cells(at.row + h, at.col + j, at.row + rows - 1, at.col + j);
        block.formats.push_back({cells, [format](DiduzCore::CellStyle& s) { s.numberFormat = format; }});
    }
    calc.writeBlock("Insert Data", sheet, block);
    return block.area;
}

}  // namespace

DiduzCore::RangeRef write(const DataTable& table, DiduzCore::CalcEngine& calc, std::int64_t sheet, DiduzCore::CellRef at,
                          bool includeHeader, bool formatDates, std::optional<std::int64_t> maxCells) {
    checkSheet(calc, sheet);
    const std::int64_t rows = static_cast<std::int64_t>(table.rowCount) + (includeHeader ? 1 : 0);
    const std::int64_t cols = static_cast<std::int64_t>(table.columns.size());
    checkEdges(rows, cols, at);
    std::int64_t cells = 0;
    if (maxCells && (__builtin_mul_overflow(rows, cols, &cells) || cells > *maxCells))
        throw DataError::exceedsCellBudget(rows, cols, *maxCells);
    return writeCells(table, calc, sheet, at, includeHeader, formatDates);
}

DiduzCore::RangeRef materializeQuery(DataEngine& engine, std::string_view sql, std::span<const DataValue> parameters,
                                     DiduzCore::CalcEngine& calc, std::int64_t sheet, DiduzCore::CellRef at,
                                     bool includeHeader, bool formatDates, std::optional<std::int64_t> rowLimit,
                                     std::optional<std::int64_t> maxCells) {
    engine.requireSingleSelect(sql);
    const std::int64_t h = includeHeader ? 1 : 0;
    const std::int64_t K = DiduzCore::Limits::maxRows - at.row - h;
    if (at.row < 0 || at.col < 0 || K < 0 || at.row >= DiduzCore::Limits::maxRows || at.col >= DiduzCore::Limits::maxCols)
        throw DataError::exceedsSheetLimits(0, 0, at.row, at.col);
    if (rowLimit && *rowLimit < 0) throw DataError::invalidArgument("The row limit must not be negative.");
    const std::int64_t N = std::max<std::int64_t>(1, maxCells.value_or(engine.options().maxMaterializedCells));
    const std::int64_t C = std::max<std::int64_t>(1, static_cast<std::int64_t>(engine.describe(sql, parameters).size()));
    const std::int64_t R = std::max<std::int64_t>(0, N / C - h);
    DataTable table;
    if (!rowLimit) {
        const std::int64_t L = std::min(R, K);
        table = engine.query(sql, parameters, static_cast<std::size_t>(L) + 1);
        if (static_cast<std::int64_t>(table.rowCount) > L) {
            std::int64_t total = static_cast<std::int64_t>(table.rowCount);
            try {
                const DataTable n = engine.query("SELECT count(*) FROM (" + SQL::stripTerminator(sql) + ") AS zelk_m", parameters);
                if (n.rowCount > 0)
                    if (auto d = n.value(0, 0).doubleValue()) total = static_cast<std::int64_t>(*d);
            } catch (const DataError&) {
            }
            const auto cols = static_cast<std::int64_t>(table.columns.size());
            if (total > K) throw DataError::exceedsSheetLimits(total + h, cols, at.row, at.col);
            throw DataError::exceedsCellBudget(total + h, cols, N);
        }
    } else {
        const std::int64_t F = std::min(*rowLimit, K);
        if (R < F) throw DataError::exceedsCellBudget(F + h, C, N);
        table = engine.query(sql, parameters, static_cast<std::size_t>(F));
    }
    checkSheet(calc, sheet);
    checkEdges(static_cast<std::int64_t>(table.rowCount) + h, static_cast<std::int64_t>(table.columns.size()), at);
    return writeCells(table, calc, sheet, at, includeHeader, formatDates);
}

}  // namespace DiduzData::SheetExchange
