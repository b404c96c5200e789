/*
 * Keeps a table of cells as parallel arrays and reads it back by row and column. Each add call
 * appends a kind and a slot to the last part, with text bytes going to that part's shared buffer,
 * and endRow then checks the width and counts the row. Reading goes the other way: a row number
 * selects a part, the part and an offset make a Row, and the Row turns a column into a value.
 * append moves whole parts over, so one block may hold several parts with consecutive row numbers.
 */
#include "DiduzPython/PythonCells.hpp"

#include <algorithm>
#include <stdexcept>

namespace DiduzPython {

PythonCellBlock::PythonCellBlock(std::initializer_list<std::vector<PythonCell>> rows) {
    for (const auto& row : rows) addRow(row);
}

PythonCellBlock::PythonCellBlock(const std::vector<std::vector<PythonCell>>& rows) {
    for (const auto& row : rows) addRow(row);
}

// Valid only for text and error cells, because only their slots hold an index. After "ab" and
// "cde" the ends are 2 and 5, so text 1 is the three bytes from 2 on. The view points into the
// part's buffer and is invalid once more text is added there.
std::string_view PythonCellBlock::Row::text(std::size_t c) const noexcept {
    const std::uint64_t i = part_->slots[at_ + c].text;
    const std::uint64_t from = i == 0 ? 0 : part_->textEnds[i - 1];
    return std::string_view(part_->texts).substr(from, part_->textEnds[i] - from);
}

PythonCell PythonCellBlock::Row::operator[](std::size_t c) const {
    switch (kind(c)) {
        case Kind::empty: return {};
        case Kind::number: return {number(c)};
        case Kind::text: return {std::string(text(c))};
        case Kind::boolean: return {boolean(c)};
        case Kind::error: return {PythonCell::Error{std::string(text(c))}};
    }
    return {};
}

PythonCellBlock::Row PythonCellBlock::operator[](std::size_t row) const {
    // Parts are few (one per message of a long write): find the one holding the row.
    auto it = std::upper_bound(parts_.begin(), parts_.end(), row, [](std::size_t r, const Part& p) { return r < p.firstRow; });
    // upper_bound gives the first part that starts after the row, so the part before it holds the
    // row: with parts starting at 0, 100 and 250, row 120 finds 250 and steps back to 100. The row
    // must be below size().
    const Part& part = *(it - 1);
    return Row(&part, (row - part.firstRow) * width_, width_);
}

std::vector<std::vector<PythonCell>> PythonCellBlock::toRows() const {
    std::vector<std::vector<PythonCell>> out;
    out.reserve(rows_);
    for (std::size_t r = 0; r < rows_; ++r) {
        const Row row = (*this)[r];
        out.emplace_back(row.begin(), row.end());
    }
    return out;
}

PythonCellBlock::Part& PythonCellBlock::open() {
    if (parts_.empty()) parts_.push_back(Part{rows_, 0, {}, {}, {}, {}});
    return parts_.back();
}

void PythonCellBlock::reserve(std::size_t cells) {
    Part& p = open();
    p.kinds.reserve(p.kinds.size() + cells);
    p.slots.reserve(p.slots.size() + cells);
}

void PythonCellBlock::addEmpty() {
    Part& p = open();
    p.kinds.push_back(Kind::empty);
    p.slots.push_back(Slot{0.0});
    ++rowCells_;
}

void PythonCellBlock::addNumber(double value) {
    Part& p = open();
    p.kinds.push_back(Kind::number);
    p.slots.push_back(Slot{value});
    ++rowCells_;
}

void PythonCellBlock::addBoolean(bool value) {
    Part& p = open();
    p.kinds.push_back(Kind::boolean);
    // Slot is a union whose plain brace initializer sets number, its first member; the assignment
    // then makes boolean the active one.
    Slot s{0.0};
    s.boolean = value;
    p.slots.push_back(s);
    ++rowCells_;
}

void PythonCellBlock::addTextLike(Kind kind, std::string_view text) {
    Part& p = open();
    p.kinds.push_back(kind);
    Slot s{0.0};
    // Taken before the push below, so it is the position the new text's end will get.
    s.text = p.textEnds.size();
    p.slots.push_back(s);
    p.texts.append(text);
    p.textEnds.push_back(p.texts.size());
    ++rowCells_;
}

void PythonCellBlock::addText(std::string_view text) { addTextLike(Kind::text, text); }
void PythonCellBlock::addError(std::string_view text) { addTextLike(Kind::error, text); }

void PythonCellBlock::add(const PythonCell& cell) {
    struct Visitor {
        PythonCellBlock& b;
        void operator()(std::monostate) const { b.addEmpty(); }
        void operator()(double d) const { b.addNumber(d); }
        void operator()(const std::string& s) const { b.addText(s); }
        void operator()(bool v) const { b.addBoolean(v); }
        void operator()(const PythonCell::Error& e) const { b.addError(e.text); }
    };
    std::visit(Visitor{*this}, cell.value);
}

void PythonCellBlock::endRow() {
    if (rows_ == 0)
        width_ = rowCells_;
    else if (rowCells_ != width_)
        throw std::invalid_argument("a row of " + std::to_string(rowCells_) + " cells in a block " + std::to_string(width_) + " wide");
    open().rows += 1;
    ++rows_;
    rowCells_ = 0;
}

void PythonCellBlock::addRow(const std::vector<PythonCell>& row) {
    reserve(row.size());
    for (const auto& c : row) add(c);
    endRow();
}

void PythonCellBlock::append(PythonCellBlock&& other) {
    if (other.rows_ == 0) return;
    if (rows_ == 0) {
        *this = std::move(other);
        // Moving copies the plain counts without clearing them, so other is reset to keep it from
        // claiming rows it no longer has.
        other = PythonCellBlock();
        return;
    }
    if (other.width_ != width_ || rowCells_ != 0) throw std::invalid_argument("appending a block of another width");
    for (auto& p : other.parts_) {
        if (p.rows == 0) continue;
        // Parts must stay in ascending order without gaps for the search in operator[]. Appending
        // parts of 50 and 30 rows to a block of 100 gives them first rows 100 and 150.
        p.firstRow = rows_;
        rows_ += p.rows;
        parts_.push_back(std::move(p));
    }
    other = PythonCellBlock();
}

std::size_t PythonCellBlock::textBytes() const noexcept {
    std::size_t n = 0;
    for (const auto& p : parts_) n += p.texts.size();
    return n;
}

// Counts capacities rather than sizes, since reserved room is held as well.
std::size_t PythonCellBlock::memoryBytes() const noexcept {
    std::size_t n = sizeof(*this);
    for (const auto& p : parts_)
        n += sizeof(Part) + p.kinds.capacity() * sizeof(Kind) + p.slots.capacity() * sizeof(Slot) +
             p.textEnds.capacity() * sizeof(std::uint64_t) + p.texts.capacity();
    return n;
}

// Compares through Row, so blocks with the same cells are equal however their rows are split into
// parts.
bool PythonCellBlock::operator==(const PythonCellBlock& other) const {
    if (rows_ != other.rows_ || width_ != other.width_) return false;
    for (std::size_t r = 0; r < rows_; ++r) {
        const Row a = (*this)[r], b = other[r];
        for (std::size_t c = 0; c < width_; ++c) {
            if (a.kind(c) != b.kind(c)) return false;
            switch (a.kind(c)) {
                case Kind::empty: break;
                case Kind::number:
                    // Compared as doubles: a block holding a NaN is not even equal to itself,
                    // while 0.0 equals -0.0.
                    if (!(a.number(c) == b.number(c))) return false;
                    break;
                case Kind::boolean:
                    if (a.boolean(c) != b.boolean(c)) return false;
                    break;
                case Kind::text:
                case Kind::error:
                    if (a.text(c) != b.text(c)) return false;
                    break;
            }
        }
    }
    return true;
}

}  // namespace DiduzPython
