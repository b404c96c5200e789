// Sheet names, defined names, LET and lambda bindings, and structured (table) references.

#include <algorithm>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/DefinedName.hpp"
#include "DiduzCore/Model/DefinedNameLookup.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCore {

namespace {

// Resolves what a formula names into something the evaluator can use: a sheet index, the value of
// a name, or an area on a sheet. A bare name is tried as a local binding, then as a defined name,
// then as a table, and the first match wins. Defined names go through a parse cache and back into
// evaluate, under a depth count that stops endless nesting. Failures come back as cell errors in
// the result. Bindings are looked up by upper-cased name, so the keys of env must be upper-cased
// the same way.
std::string upperKey(std::string_view name) {
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) return Platform::toUpper(name);
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Lowers a depth counter when the scope ends, also by a failure.
struct DepthGuard {
    std::int64_t& depth;
    explicit DepthGuard(std::int64_t& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace

Eval<std::int64_t> EvalContext::sheetIndex(const std::optional<std::string>& name) {
    if (!name) return sheet;
    // Keyed by the name as the formula writes it; an entry counts only while its sheet keeps the name it
    // had (sheet names are unique, so that name still finds it).
    if (auto it = sheetIndexCache_.find(std::string_view(*name)); it != sheetIndexCache_.end()) {
        if (const Sheet* s = sheetAt(it->second.index); s && s->name() == it->second.sheetName)
            return it->second.index;
    }
    auto found = workbook->sheetIndex(*name);
    if (!found) return std::unexpected(CellError::ref);
    // Only a successful lookup is cached, so a missing sheet is searched for again each time.
    // Assigning matters: a stale entry may still sit under this key, and a plain insert would keep
    // it.
    if (const Sheet* s = sheetAt(*found))
        sheetIndexCache_.insert_or_assign(*name, SheetIndexEntry{*found, std::string(s->name())});
    return *found;
}

// The cache key is the formula text, so an edited definition misses the old entry and names with
// equal text share one parse.
Eval<Expr> EvalContext::parsedName(const DefinedName& definedName) {
    Expr expr;
    if (auto it = nameCache_.find(definedName.formula); it != nameCache_.end()) {
        expr = it->second;
    } else {
        try {
            expr = FormulaParser::parse(definedName.formula, FormulaSyntax::canonical);
        } catch (const ParseError&) {
            return std::unexpected(CellError::name);
        }
        // Stored before any shift, because the shift depends on the cell being evaluated while the
        // entry serves every cell.
        nameCache_.emplace(definedName.formula, expr);
    }
    // A name relative to the cell that uses it points from that cell as it points from its base.
    if (definedName.base && (cell.row != definedName.base->row || cell.col != definedName.base->col))
        return movedRelative(expr, cell.row - definedName.base->row, cell.col - definedName.base->col);
    return expr;
}

EvalResult EvalContext::resolveName(std::string_view name, const std::optional<std::string>& sheet) {
    // A sheet-qualified name skips the bindings, so a LET variable cannot hide it.
    if (!sheet && !env.empty()) {
        if (auto it = env.find(upperKey(name)); it != env.end()) return it->second;
    }
    auto index = sheetIndex(sheet);
    if (!index) return std::unexpected(index.error());
    const Sheet* s = sheetAt(*index);
    if (!s) return std::unexpected(CellError::ref);
    if (const DefinedName* defined = findDefinedName(*workbook, name, s->id())) {
        // Checked before the guard counts this level: with a maximum of 3, depths 0 to 2 pass and
        // a fourth nested name gives the circular error. The guard has to outlive the evaluate
        // call below.
        if (nameDepth > maxNameDepth - 1) return std::unexpected(CellError::circular);
        DepthGuard guard(nameDepth);
        auto expr = parsedName(*defined);
        if (!expr) return std::unexpected(expr.error());
        return evaluate(*expr);
    }
    if (auto table = workbook->table(name)) {
        // A table name alone means its data rows; a table without any falls through to the name
        // error.
        if (auto data = table->table.dataRange()) return Operand::ref(AreaRef(table->sheet, *data));
    }
    return std::unexpected(CellError::name);
}

Eval<AreaRef> EvalContext::resolveStructured(const StructuredRef& ref) {
    std::int64_t sheetIndex = 0;
    TableDef table;
    if (ref.table) {
        auto found = workbook->table(*ref.table);
        if (!found) return std::unexpected(CellError::ref);
        sheetIndex = found->sheet;
        table = std::move(found->table);
    } else {
        const Sheet* s = sheetAt(sheet);
        if (!s) return std::unexpected(CellError::ref);
        // Without a table name, the reference means the table found at the formula's own cell.
        auto found = s->table(cell.row, cell.col);
        if (!found) return std::unexpected(CellError::ref);
        sheetIndex = sheet;
        table = std::move(*found);
    }
    const RangeRef& range = table.range;

    std::int64_t c0 = range.c0, c1 = range.c1;
    if (ref.colStart) {
        auto start = table.columnIndex(*ref.colStart);
        if (!start) return std::unexpected(CellError::ref);
        auto a = static_cast<std::int64_t>(*start), b = a;
        if (ref.colEnd) {
            auto end = table.columnIndex(*ref.colEnd);
            if (!end) return std::unexpected(CellError::ref);
            b = static_cast<std::int64_t>(*end);
        }
        // Column indexes count from the table's left edge, and the ends may come in either order:
        // for a table starting at column 3, indexes 4 and 1 give columns 4 to 7.
        c0 = range.c0 + std::min(a, b);
        c1 = range.c0 + std::max(a, b);
    }

    std::int64_t r0 = 0, r1 = 0;
    const auto data = table.dataRange();
    if (ref.thisRow) {
        // The current row only makes sense on the table's own sheet and within its data rows, so a
        // formula in the header or totals row gets a value error.
        if (sheetIndex != sheet || !data || cell.row < data->r0 || cell.row > data->r1)
            return std::unexpected(CellError::value);
        r0 = r1 = cell.row;
    } else if (ref.items.empty() || (ref.items.size() == 1 && ref.items.front() == "#DATA")) {
        if (!data) return std::unexpected(CellError::ref);
        r0 = data->r0;
        r1 = data->r1;
    } else {
        // Several items yield the one block that spans them: with table rows 4 to 10, headers plus
        // totals covers 4 to 10, data included. The flag keeps the initial zeros out of the
        // minimum.
        bool first = true;
        for (const std::string& word : ref.items) {
            std::int64_t lo = 0, hi = 0;
            if (word == "#ALL") {
                lo = range.r0;
                hi = range.r1;
            } else if (word == "#HEADERS") {
                if (!table.hasHeader) return std::unexpected(CellError::ref);
                lo = hi = range.r0;
            } else if (word == "#TOTALS") {
                if (!table.hasTotals) return std::unexpected(CellError::ref);
                lo = hi = range.r1;
            } else if (word == "#DATA") {
                lo = range.r0 + (table.hasHeader ? 1 : 0);
                hi = range.r1 - (table.hasTotals ? 1 : 0);
                // A table of rows 4 to 5 with both header and totals gives lo 5 and hi 4, meaning
                // no data rows.
                if (hi < lo) return std::unexpected(CellError::ref);
            } else {
                return std::unexpected(CellError::ref);
            }
            r0 = first ? lo : std::min(r0, lo);
            r1 = first ? hi : std::max(r1, hi);
            first = false;
        }
    }
    return AreaRef(sheetIndex, RangeRef(r0, c0, r1, c1));
}

}  // namespace DiduzCore
