// ADDRESS, AREAS, HYPERLINK and TRANSPOSE.

#include <unicode/uchar.h>

#include <string>
#include <utility>

#include "FunctionsLookup/Args.hpp"
#include "FunctionsLookup/ArrayRules.hpp"
#include "FunctionsLookup/LookupFunctions.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FunctionsLookup::LookupFunctions {

using DiduzCore::CellError;
using DiduzCore::EvalResult;
using DiduzCore::FunctionCategory;
using DiduzCore::FunctionRegistry;
using DiduzCore::ParamKind;

namespace {

// Tests the Unicode general category, so letters and numerals of any script count, not just ASCII.
// The N group also holds numerals that are not decimal digits, such as Roman numeral characters.
bool isLetterOrDigit(char32_t c) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool isNumberChar(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

// The sheet text as written before "!": quoted when it holds anything but letters, digits, "." and "_", or
// starts with a digit.
std::string sheetPrefix(const std::string& name) {
    if (name.empty()) return name;
    bool quote = false;
    std::size_t i = 0;
    bool first = true;
    while (i < name.size()) {
        // Decoding moves i past the whole character, which is the loop's only advance; the name is
        // judged by code points, not bytes.
        const char32_t c = Platform::decodeUTF8(name, i);
        if (first && isNumberChar(c)) quote = true;
        first = false;
        if (!(isLetterOrDigit(c) || c == U'.' || c == U'_')) quote = true;
    }
    if (!quote) return name;
    std::string out = "'";
    // An apostrophe inside the quotes is doubled: Bob's becomes 'Bob''s'. Going byte by byte is
    // enough, since no multi-byte UTF-8 sequence contains the apostrophe byte.
    for (char ch : name) {
        if (ch == '\'') out += '\'';
        out += ch;
    }
    return out + "'";
}

// Reads row, column, abs_num and a1 before any range check, so an error in one of them is returned
// ahead of #VALUE! for a bad number. The sheet text is read last, so an out-of-range row or column
// hides an error there.
EvalResult addressImpl(EvalContext& ctx, std::span<const Operand> ops) {
    Args args(ctx, ops);
    auto readInt = [&](std::size_t i) -> Eval<std::int64_t> {
        auto v = args.value(i);
        if (!v) return std::unexpected(v.error());
        return v->integer();
    };
    auto row = readInt(0);
    if (!row) return std::unexpected(row.error());
    auto col = readInt(1);
    if (!col) return std::unexpected(col.error());
    std::int64_t absNum = 1;
    if (args.given(2)) {
        auto a = readInt(2);
        if (!a) return std::unexpected(a.error());
        absNum = *a;
        // 5 to 8 are accepted as aliases of 1 to 4, so 6 behaves as 2.
        if (absNum >= 5 && absNum <= 8) absNum -= 4;
    }
    bool a1 = true;
    if (args.given(3)) {
        auto v = args.value(3);
        if (!v) return std::unexpected(v.error());
        auto t = v->truth();
        if (!t) return std::unexpected(t.error());
        a1 = *t;
    }
    if (absNum < 1 || absNum > 4) return std::unexpected(CellError::value);
    const std::int64_t r = *row, c = *col;
    std::string address;
    if (a1) {
        // columnName counts from 0, hence c - 1. Row 2, column 3 with abs_num 1 gives $C$2; with
        // abs_num 2 only the row is fixed, giving C$2.
        if (r < 1 || r > 1048576 || c < 1 || c > 16384) return std::unexpected(CellError::value);
        const std::string letters = DiduzCore::A1::columnName(c - 1);
        const std::string digits = std::to_string(r);
        const bool absCol = absNum == 1 || absNum == 3;
        const bool absRow = absNum == 1 || absNum == 2;
        address = (absCol ? "$" : "") + letters + (absRow ? "$" : "") + digits;
    } else {
        const bool relRow = absNum == 3 || absNum == 4;
        const bool relCol = absNum == 2 || absNum == 4;
        // A relative part is an offset, so it may be zero or negative, while an absolute part
        // starts at 1. Row -1, column 2 with abs_num 4 gives R[-1]C[2].
        const std::int64_t rowLow = relRow ? -1048576 : 1;
        const std::int64_t colLow = relCol ? -16384 : 1;
        if (r < rowLow || r > 1048576 || c < colLow || c > 16384) return std::unexpected(CellError::value);
        address = relRow ? "R[" + std::to_string(r) + "]" : "R" + std::to_string(r);
        address += relCol ? "C[" + std::to_string(c) + "]" : "C" + std::to_string(c);
    }
    if (args.given(4)) {
        auto v = args.value(4);
        if (!v) return std::unexpected(v.error());
        auto s = v->str();
        if (!s) return std::unexpected(s.error());
        address = sheetPrefix(*s) + "!" + address;
    }
    return Operand::value(Value::text(address));
}

// Looks only at the operand's form and never reads the cells. A reference counts as one area, an
// error value is passed on, and anything else gives #VALUE!.
EvalResult areasImpl(EvalContext&, std::span<const Operand> ops) {
    if (ops[0].isRef()) return Operand::value(Value::num(1));
    if (const Value* v = ops[0].valueIf(); v && v->isError()) return std::unexpected(v->asError());
    return std::unexpected(CellError::value);
}

EvalResult hyperlinkImpl(EvalContext& ctx, std::span<const Operand> ops) {
    Args args(ctx, ops);
    if (ops.size() >= 2) {
        // A second argument that is present but left empty yields 0, unlike one that is omitted
        // altogether, which falls through to the link location. When a friendly name is given the
        // link location is not read, so an error in it does not show.
        if (ops[1].isMissing()) return Operand::value(Value::num(0));
        auto v = args.value(1);
        if (!v) return std::unexpected(v.error());
        return Operand::value(*v);
    }
    auto v = args.value(0);
    if (!v) return std::unexpected(v.error());
    return Operand::value(*v);
}

// Reads the argument as an array first, so a single value takes the same path as a range.
EvalResult transposeImpl(EvalContext& ctx, std::span<const Operand> ops) {
    auto a = readArrayArgument(ctx, ops[0]);
    if (!a) return std::unexpected(a.error());
    return collapse(a->asArray().transposed());
}

}  // namespace

// areasImpl, hyperlinkImpl and transposeImpl use their first operand without checking that it
// exists, so the minimum counts declared here must stay at one or more.
void registerReference(FunctionRegistry& registry) {
    const auto cat = FunctionCategory::lookup;
    registry.raw("ADDRESS", {2, 5}, cat, {ParamKind::scalar},
                 "ADDRESS(row_num, column_num, [abs_num], [a1], [sheet_text])",
                 "Cell address as text, in A1 or R1C1 style, optionally prefixed with a sheet name.", false,
                 addressImpl);
    registry.raw("AREAS", {1, 1}, cat, {ParamKind::any}, "AREAS(reference)",
                 "Number of areas in a reference.", false, areasImpl);
    registry.raw("HYPERLINK", {1, 2}, cat, {ParamKind::scalar}, "HYPERLINK(link_location, [friendly_name])",
                 "Creates a link; the cell shows the friendly name, or the link location when it is omitted.",
                 false, hyperlinkImpl);
    registry.raw("TRANSPOSE", {1, 1}, cat, {ParamKind::any}, "TRANSPOSE(array)",
                 "Swaps the rows and columns of an array or range.", false, transposeImpl);
}

}  // namespace FunctionsLookup::LookupFunctions
