#pragma once

// A scanner of the rows of a worksheet's sheetData, for the common shape of that content: rows of cells
// holding a value and a formula, as every writer of the format produces them. It runs on several threads
// at once, each on a stretch of rows, and does there what does not depend on the cells before: the
// tokens, the decoded texts, the parse of each formula text and its record, the reading of numbers.
//
// It accepts only what the XML parser would read the same way: a stretch with anything else (comments,
// processing instructions, CDATA, prefixes, other elements, entities other than the predefined and
// character references, a text past its cap, malformed markup) is reported unsupported, and the caller
// leaves it and everything after it to the XML parser.

#include <sys/mman.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <new>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzIO/XML/SAX.hpp"

namespace DiduzIO::XLSXDetail {

/// The cell a cell element's reference names.
struct CellPosition {
    std::int64_t row = 0, col = 0;
};
/// The cell of the grid that the text `r` names exactly, or none.
std::optional<CellPosition> cellPosition(std::string_view r);

/// What a cell's t attribute says of its value, and a formula's t attribute of the formula.
enum class ValueType : std::uint8_t { number, shared, formulaString, inlineString, boolean, error, isoDate };
enum class FormulaType : std::uint8_t { normal, shared, array, dataTable };
ValueType valueTypeOf(std::string_view t);
FormulaType formulaTypeOf(std::string_view t);

/// A cell as its element gave it, with the work done ahead for it. Kept to two cache lines: the lists of
/// a stretch are written on one thread and read on another, a line at a time.
struct ScannedCell {
    // Texts, views into the document or into the stretch's decoded texts; `r` and `ref` only when present.
    std::string_view value, formula, r, ref;
    std::int32_t row = 0, col = 0;  // where `r` leads, when `at` is set
    std::int32_t xf = -1;           // the style index s; -1 when absent, INT32_MAX when not an index
    ValueType type = ValueType::number;
    FormulaType formulaType = FormulaType::normal;
    bool hasR : 1 = false, at : 1 = false, cm : 1 = false, hasValue : 1 = false, hasFormula : 1 = false,
                hasRef : 1 = false;
    // Done ahead: whether the formula is parsed from its text, whether every function it calls is known,
    // and whether the value's text is a number (then `number`).
    bool parsed : 1 = false, allKnown : 1 = false, hasNumber : 1 = false;
    std::int64_t si = -1;  // the formula's si attribute, -1 when absent or not a number
    double number = 0;
    // The record of the parsed formula, or the parse's failure.
    DiduzCore::FormulaPtr record;
    std::exception_ptr failure;

    std::optional<CellPosition> position() const {
        return at ? std::optional(CellPosition{row, col}) : std::nullopt;
    }
    std::optional<std::int64_t> styleIndex() const { return xf >= 0 ? std::optional<std::int64_t>(xf) : std::nullopt; }
};

/// The allocator of the scanner's cell lists: mappings of their own, so that lists of some hundred
/// kilobytes never teach malloc a larger threshold for mapping (it would then serve every later request
/// of that size from its heaps, which keep what is freed).
template <class T>
struct MappedAllocator {
    using value_type = T;
    MappedAllocator() noexcept = default;
    template <class U>
    MappedAllocator(const MappedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        void* p = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept { ::munmap(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const MappedAllocator<U>&) const noexcept {
        return true;
    }
};

/// A row: its attributes and its cells, in the stretch's lists.
struct ScannedRow {
    std::uint32_t attributesBegin = 0, attributesEnd = 0;
    std::uint32_t cellsBegin = 0, cellsEnd = 0;
};

/// What one stretch of rows holds, in document order.
struct ScannedRows {
    bool supported = true;
    std::exception_ptr error;  // a failure of the scan itself (memory), met again where the stretch is used
    std::vector<XMLAttributes::Attribute> rowAttributes;
    std::vector<ScannedRow> rows;
    std::vector<ScannedCell, MappedAllocator<ScannedCell>> cells;
    std::deque<std::string> decoded;  // texts that held entities, decoded
    std::int64_t lineFeeds = 0;
};

/// What the scan needs to know of the workbook.
struct ScanContext {
    std::int64_t maxValueBytes = 0;    // a longer value text is left to the XML parser (it fails there)
    std::int64_t maxFormulaBytes = 0;  // formula texts are cut to this many bytes, as the reader keeps them
    // Whether a function name (upper case, as parsed) is known; null: not checked. Called on several threads.
    std::function<bool(const std::string&)> known;
    // The functions whose parameter kinds place the implied intersections of plain formulas; null: none.
    const DiduzCore::FunctionRegistry* registry = nullptr;
};

/// Scans `text`, which must start at a row's start tag or between rows and end before one or at the end of
/// the rows, into `out` (emptied first, its storage kept). Parses formulas with the expression nodes carved
/// from the calling thread's blocks scope.
void scanRows(std::string_view text, const ScanContext& context, ScannedRows& out);

/// The offset of the first row start tag at or after `from` in `text` whose name ends inside `text`, or
/// none: where the scanner may cut the rows into stretches.
std::optional<std::size_t> rowStartAfter(std::string_view text, std::size_t from);

}  // namespace DiduzIO::XLSXDetail
