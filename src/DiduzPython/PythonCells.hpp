#pragma once

// Cell values exchanged with a script, one at a time and in blocks. A block keeps what a run buffered
// for writing until it is applied, which can be millions of cells, so it stores them compactly: a kind
// byte and eight bytes per cell, texts in one buffer. Blocks that arrive in parts are kept as parts
// rather than copied together.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace DiduzPython {

// One cell value exchanged with a script.
struct PythonCell {
    struct Error {
        std::string text;
        bool operator==(const Error&) const = default;
    };
    std::variant<std::monostate, double, std::string, bool, Error> value;

    bool operator==(const PythonCell&) const = default;
};

// Rows of cells, every row as wide as the first. Built a cell at a time (add…, then endRow) or from
// rows of PythonCell; read by row and column.
class PythonCellBlock {
  public:
    enum class Kind : std::uint8_t { empty, number, text, boolean, error };

  private:
    union Slot {
        double number;
        std::uint64_t text;  // index of the text in the part's text ends
        bool boolean;
    };
    struct Part {
        std::size_t firstRow = 0, rows = 0;
        std::vector<Kind> kinds;
        std::vector<Slot> slots;
        std::vector<std::uint64_t> textEnds;  // text i is texts[textEnds[i - 1], textEnds[i])
        std::string texts;
    };

  public:
    class Row {
      public:
        std::size_t size() const noexcept { return width_; }
        Kind kind(std::size_t c) const noexcept { return part_->kinds[at_ + c]; }
        double number(std::size_t c) const noexcept { return part_->slots[at_ + c].number; }
        bool boolean(std::size_t c) const noexcept { return part_->slots[at_ + c].boolean; }
        std::string_view text(std::size_t c) const noexcept;  // of a text or an error cell
        PythonCell operator[](std::size_t c) const;

        class iterator {
          public:
            using value_type = PythonCell;
            using difference_type = std::ptrdiff_t;
            iterator() = default;
            iterator(const Row* row, std::size_t c) : row_(row), c_(c) {}
            PythonCell operator*() const { return (*row_)[c_]; }
            iterator& operator++() {
                ++c_;
                return *this;
            }
            iterator operator++(int) {
                auto old = *this;
                ++c_;
                return old;
            }
            bool operator==(const iterator& o) const noexcept { return c_ == o.c_; }

          private:
            const Row* row_ = nullptr;
            std::size_t c_ = 0;
        };
        iterator begin() const { return {this, 0}; }
        iterator end() const { return {this, width_}; }

      private:
        friend class PythonCellBlock;
        Row(const Part* part, std::size_t at, std::size_t width) : part_(part), at_(at), width_(width) {}
        const Part* part_;
        std::size_t at_, width_;
    };

    PythonCellBlock() = default;
    PythonCellBlock(std::initializer_list<std::vector<PythonCell>> rows);
    PythonCellBlock(const std::vector<std::vector<PythonCell>>& rows);  // NOLINT(google-explicit-constructor): rows stand in for a block

    std::size_t size() const noexcept { return rows_; }  // rows
    bool empty() const noexcept { return rows_ == 0; }
    std::size_t width() const noexcept { return width_; }
    Row operator[](std::size_t row) const;
    std::vector<std::vector<PythonCell>> toRows() const;

    // Room for this many more cells in the part being built.
    void reserve(std::size_t cells);
    void addEmpty();
    void addNumber(double value);
    void addBoolean(bool value);
    void addText(std::string_view text);
    void addError(std::string_view text);
    void add(const PythonCell& cell);
    // Ends the row of the cells added since the last one; the first row sets the width, and a row of
    // another width throws std::invalid_argument (callers check widths first, with their own message).
    void endRow();
    void addRow(const std::vector<PythonCell>& row);
    // Takes over the rows of a block of the same width (any width when this one is empty), without
    // copying them.
    void append(PythonCellBlock&& other);

    std::size_t textBytes() const noexcept;    // UTF-8 bytes of text and error cells
    std::size_t memoryBytes() const noexcept;  // what the block holds, roughly

    bool operator==(const PythonCellBlock& other) const;

  private:
    Part& open();
    void addTextLike(Kind kind, std::string_view text);

    std::vector<Part> parts_;
    std::size_t rows_ = 0, width_ = 0;
    std::size_t rowCells_ = 0;  // cells added to the row being built
};

}  // namespace DiduzPython
