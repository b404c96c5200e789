/*
 * Stores sheet columns compactly and runs the row operations of the tools on them. A column is
 * built either by appending values or by a filler that sets cells in any order and must be
 * finished before the numbers and counts are used. Both ways keep NaN in the slot of whatever is
 * not a number, and start a parallel list of cells only when a value could not be rebuilt from
 * that. Deletion and grouping then work on the numbers alone, and expand puts results back on
 * their rows.
 */
#include "AnalysisKit/Model/DataFrame.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "DiduzCore/Formula/Printer.hpp"
#include "Platform/Text/Unicode.hpp"

namespace AnalysisKit {

using DiduzCore::Value;

namespace {
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Tab or a space separator (Zs) starting at byte i; its length, or 0.
std::size_t spaceAt(std::string_view s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t') return 1;
    if (c < 0x80) return 0;
    // The non-ASCII space separators: U+00A0, U+1680, U+2000..U+200A, U+202F, U+205F, U+3000.
    auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
    if (c == 0xC2 && at(i + 1) == 0xA0) return 2;
    if (c == 0xE1 && at(i + 1) == 0x9A && at(i + 2) == 0x80) return 3;
    if (c == 0xE2 && at(i + 1) == 0x80 && ((at(i + 2) >= 0x80 && at(i + 2) <= 0x8A) || at(i + 2) == 0xAF)) return 3;
    if (c == 0xE2 && at(i + 1) == 0x81 && at(i + 2) == 0x9F) return 3;
    if (c == 0xE3 && at(i + 1) == 0x80 && at(i + 2) == 0x80) return 3;
    return 0;
}

// The length of a space separator that ends at byte `end` (exclusive), or 0.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
    // Steps back 1, 2 and 3 bytes and accepts a start only if the separator found there has
    // exactly that length, that is, ends at `end`.
    for (std::size_t len : {std::size_t{1}, std::size_t{2}, std::size_t{3}})
        if (end >= len && spaceAt(s, end - len) == len) return len;
    return 0;
}
}  // namespace

std::string_view trimSpaces(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e)
        if (std::size_t n = spaceAt(text, b)) b += n;
        else break;
    // The test e - n >= b keeps the trimmed tail from reaching into the head already removed. Text
    // made only of spaces ends with b == e and gives an empty view.
    while (e > b)
        if (std::size_t n = spaceBefore(text, e); n && e - n >= b) e -= n;
        else break;
    return text.substr(b, e - b);
}

DataColumn::DataColumn(std::string name_, std::int64_t index_, std::int64_t sheetColumn_, std::vector<Value> values_)
    : name(std::move(name_)), index(index_), sheetColumn(sheetColumn_) {
    numbers.reserve(values_.size());
    for (const auto& v : values_) append(v);
}

Value DataColumn::value(std::size_t i) const {
    if (holdsCells()) return cells_[i];
    // NaN can stand for a blank here because any other value that is not a number would have made
    // the column keep its cells.
    return std::isnan(numbers[i]) ? Value() : Value::num(numbers[i]);
}

// Must run while `numbers` still describes every earlier cell, before the slot of the new value is
// added or changed, because the cells are rebuilt from it.
void DataColumn::keepCells() {
    if (holdsCells()) return;
    cells_.clear();
    cells_.reserve(numbers.capacity());
    for (double x : numbers) cells_.push_back(std::isnan(x) ? Value() : Value::num(x));
}

bool DataColumn::sameCells(const DataColumn& other) const {
    if (numbers.size() != other.numbers.size() || holdsCells() != other.holdsCells()) return false;
    if (holdsCells()) return cells_ == other.cells_;
    // Compares bytes because NaN != NaN would make two equal columns with blanks differ. The
    // emptiness test comes first, as data() of an empty vector may be null.
    return numbers.empty() || std::memcmp(numbers.data(), other.numbers.data(), numbers.size() * sizeof(double)) == 0;
}

void DataColumn::append(const Value& v) {
    // Numbers are never infinite or NaN (those are errors); blanks and numbers need no cell.
    const bool plain = v.isNumber() || v.isBlank();
    if (!plain) keepCells();
    // The second condition matters for the first cell of an empty column, where holdsCells() is
    // still false. After 1 and a blank, the text "a" first rebuilds two cells and then adds a
    // third, so both lists have three entries again.
    if (holdsCells() || !plain) cells_.push_back(v);
    switch (v.kind()) {
    case Value::Kind::number:
        numbers.push_back(v.asNumber());
        ++numericCount;
        return;
    case Value::Kind::text:
        numbers.push_back(nan);
        // Text made only of spaces counts as blank, not as text, so it does not weigh against the
        // column being numeric.
        if (trimSpaces(v.textView()).empty()) ++blankCount;
        else ++textCount;
        return;
    case Value::Kind::blank:
        numbers.push_back(nan);
        ++blankCount;
        return;
    // Errors and other kinds enter none of the three counts; they show up only in missingCount().
    default: numbers.push_back(nan); return;
    }
}

// Empties the column and gives it its final size, so rows can be set by index. The filler holds a
// reference, so the column must outlive it.
ColumnFiller::ColumnFiller(DataColumn& column, std::size_t rows) : column_(column) {
    column_.numbers.assign(rows, nan);
    column_.cells_.clear();
    column_.numericCount = column_.textCount = column_.blankCount = 0;
}

// Writes the cell but not its slot in `numbers`. Once cells are kept, set() sends numbers here
// too, so `numbers` is out of date until finish() rebuilds it.
void ColumnFiller::setOther(std::size_t row, const Value& v) {
    column_.keepCells();
    column_.cells_[row] = v;
}

bool DataColumn::isBinary() const {
    if (numericCount == 0) return false;
    for (double x : numbers)
        if (!std::isnan(x) && x != 0 && x != 1) return false;
    return true;
}

void ColumnFiller::finish() {
    DataColumn& c = column_;
    c.numericCount = c.textCount = c.blankCount = 0;
    // Without kept cells every NaN slot is a blank, so the blanks are simply the remainder and
    // there is no text to count.
    if (!c.holdsCells()) {
        for (double x : c.numbers) c.numericCount += std::isnan(x) ? 0 : 1;
        c.blankCount = c.count() - c.numericCount;
        return;
    }
    for (std::size_t i = 0; i < c.cells_.size(); ++i) {
        const Value& v = c.cells_[i];
        // Resets the slot first, since a number set earlier may have been replaced by another
        // value.
        c.numbers[i] = nan;
        switch (v.kind()) {
        case Value::Kind::number:
            c.numbers[i] = v.asNumber();
            ++c.numericCount;
            break;
        case Value::Kind::text:
            if (trimSpaces(v.textView()).empty()) ++c.blankCount;
            else ++c.textCount;
            break;
        case Value::Kind::blank: ++c.blankCount; break;
        default: break;
        }
    }
}

std::vector<double> DataColumn::present() const {
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(numericCount));
    for (double x : numbers)
        if (!std::isnan(x)) out.push_back(x);
    return out;
}

std::vector<std::string> DataColumn::labels(const std::function<void()>& poll) const {
    std::vector<std::string> out;
    out.reserve(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // First called at index 4095 and then every 4096 cells, so shorter columns run without a
        // call.
        if (poll && i % 4096 == 4095) poll();
        const Value v = value(i);
        switch (v.kind()) {
        case Value::Kind::text: out.emplace_back(trimSpaces(v.textView())); break;
        case Value::Kind::number: out.push_back(Value::generalString(v.asNumber())); break;
        case Value::Kind::blank: out.emplace_back(); break;
        default: out.push_back(v.description()); break;
        }
    }
    return out;
}

std::vector<std::string> DataFrame::names() const {
    std::vector<std::string> out;
    for (const auto& c : columns) out.push_back(c.name);
    return out;
}

// The pointers refer into `columns` and become invalid when that vector is changed or destroyed.
std::vector<const DataColumn*> DataFrame::numericColumns() const {
    std::vector<const DataColumn*> out;
    for (const auto& c : columns)
        if (c.isNumeric()) out.push_back(&c);
    return out;
}

std::string DataFrame::label() const {
    return DiduzCore::FormulaPrinter::quoteSheet(sheetName) + "!" + range.a1();
}

const DataColumn* DataFrame::column(std::string_view named) const {
    auto lower = [](std::string_view s) {
        std::string o(s);
        for (char& c : o)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return o;
    };
    const std::string want = lower(named);
    for (const auto& c : columns)
        if (lower(c.name) == want) return &c;
    return nullptr;
}

// Keeps the rows in which no column is NaN, up to the length of the shortest column; infinities
// stay. Columns {1, NaN, 3} and {4, 5, 6} give rows {0, 2} and columns {1, 3} and {4, 6}.
Listwise DataFrame::listwise(const std::vector<std::vector<double>>& columns) {
    Listwise out;
    out.columns.resize(columns.size());
    if (columns.empty()) return out;
    std::size_t n = columns.front().size();
    for (const auto& c : columns) n = std::min(n, c.size());
    for (std::size_t i = 0; i < n; ++i) {
        bool keep = true;
        for (const auto& c : columns)
            if (std::isnan(c[i])) {
                keep = false;
                break;
            }
        if (!keep) continue;
        out.rows.push_back(static_cast<std::int64_t>(i));
        for (std::size_t k = 0; k < columns.size(); ++k) out.columns[k].push_back(columns[k][i]);
    }
    return out;
}

std::vector<Group> DataFrame::groups(const DataColumn& values, const DataColumn& by) {
    // Dereferencing needs no check, as the number of groups cannot reach this limit.
    return *groups(values, by, std::numeric_limits<std::int64_t>::max());
}

// Groups come out in the order in which their labels first occur on a row with a number; rows
// lacking a number or a label are skipped and create none.
std::optional<std::vector<Group>> DataFrame::groups(const DataColumn& values, const DataColumn& by, std::int64_t limit) {
    const auto labels = by.labels();
    std::vector<Group> out;
    std::unordered_map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < values.numbers.size(); ++i) {
        const double x = values.numbers[i];
        if (std::isnan(x) || i >= labels.size() || labels[i].empty()) continue;
        // Normalizing makes composed and decomposed spellings of an accented letter one group,
        // which shows the spelling met first.
        const std::string key = Platform::toNFC(labels[i]);
        auto it = at.find(key);
        if (it == at.end()) {
            // Checked before the group is added, so exactly `limit` groups are still accepted.
            if (static_cast<std::int64_t>(out.size()) >= limit) return std::nullopt;
            it = at.emplace(key, out.size()).first;
            out.push_back({labels[i], {}});
        }
        out[it->second].values.push_back(x);
    }
    return out;
}

// The reverse of listwise: values {7, 9} for rows {0, 2} of a four-row frame give 7, blank, 9,
// blank. Rows outside the frame are ignored, and results that are not finite become blanks.
std::vector<Value> DataFrame::expand(const std::vector<double>& values, const std::vector<std::int64_t>& rows) const {
    std::vector<Value> out(static_cast<std::size_t>(rowCount()));
    for (std::size_t i = 0; i < rows.size() && i < values.size(); ++i) {
        const std::int64_t r = rows[i];
        if (r < 0 || r >= rowCount()) continue;
        out[static_cast<std::size_t>(r)] = std::isfinite(values[i]) ? Value::num(values[i]) : Value::blank();
    }
    return out;
}

}  // namespace AnalysisKit
