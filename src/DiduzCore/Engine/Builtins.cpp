/*
 * Holds the core worksheet functions and enters them in the function registry, from which they are
 * reached by name. The aggregates and logical functions fold numbers or stored cells delivered by
 * the argument walkers, and a failed walk becomes the result of the call. The reference functions
 * work mainly on area bounds and hand back a new reference where they can, so the cells are read
 * later by whoever uses the result. Running totals live in locals, and the clock, the random
 * source and the calling cell come from the EvalContext, so nothing is kept between calls.
 */
#include "DiduzCore/Engine/Builtins.hpp"

#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "DiduzCore/Engine/ArgWalkers.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/DateSerial.hpp"

namespace DiduzCore::CoreBuiltins {

namespace {

using Args = std::span<const Operand>;
using Result = std::expected<Operand, CellError>;
using WalkDetail::Step;

// Built during static initialization, so registerInto must not be called from the static
// initializer of another source file.
const std::vector<ParamKind> anyParams{ParamKind::any};

Result number(double x) {
    return Operand::value(Value::num(x));
}

// ---------------------------------------------------------------------------------------------
// Numeric aggregates
// ---------------------------------------------------------------------------------------------

Result sum(EvalContext& ctx, Args args) {
    // The visitor returns void and cannot stop the walk, so only an error met on the way ends it,
    // and that error replaces the partial sum.
    CompensatedSum acc;
    if (auto r = forEachNumber(ctx, args, [&acc](double x) { acc.add(x); }); !r)
        return std::unexpected(r.error());
    return number(acc.value());
}

// Counts in the same walk that adds, so the divisor covers exactly the numbers in the sum. Cells
// holding 2, a text and 4 give 6 / 2 = 3, while an omitted argument adds 0 and still raises the
// count.
Result average(EvalContext& ctx, Args args) {
    CompensatedSum acc;
    std::int64_t n = 0;
    if (auto r = forEachNumber(ctx, args,
                               [&](double x) {
                                   acc.add(x);
                                   ++n;
                               });
        !r)
        return std::unexpected(r.error());
    // A range without numbers passes the walk without error, so the empty case must be caught
    // before the division.
    if (n < 1) return std::unexpected(CellError::div0);
    return number(acc.value() / static_cast<double>(n));
}

Result minimum(EvalContext& ctx, Args args) {
    // Infinity is the start value because any finite number is below it, so the first one met
    // replaces it without a separate flag.
    double current = std::numeric_limits<double>::infinity();
    if (auto r = forEachNumber(ctx, args,
                               [&current](double x) {
                                   if (x < current) current = x;
                               });
        !r)
        return std::unexpected(r.error());
    // Infinity still standing means no number lowered it, as with a range of texts; the result is
    // then 0.
    return number(std::isinf(current) && current > 0 ? 0.0 : current);
}

// Mirror of minimum: starts at minus infinity, keeps the larger number, and gives 0 when nothing
// raised the start value.
Result maximum(EvalContext& ctx, Args args) {
    double current = -std::numeric_limits<double>::infinity();
    if (auto r = forEachNumber(ctx, args,
                               [&current](double x) {
                                   if (x > current) current = x;
                               });
        !r)
        return std::unexpected(r.error());
    return number(std::isinf(current) && current < 0 ? 0.0 : current);
}

// Does not use forEachNumber, because there an error or a non-numeric text ends the walk, while
// here such a value is merely not counted. COUNT(1, "x", "2", TRUE) gives 3: the number, the text
// that converts, and the logical value.
Result count(EvalContext& ctx, Args args) {
    std::int64_t n = 0;
    for (const Operand& arg : args) {
        if (arg.isMissing()) {
            ++n;
        } else if (const AreaRef* area = arg.areaIf()) {
            auto r = walkStoredCells(ctx, *area, [&n](const Value& v, CellError&) {
                // Inside a reference only real numbers count. A text "2" or a TRUE stored in a
                // cell is passed over, although both count when typed as arguments.
                if (v.isNumber()) ++n;
                return Step::next;
            });
            // The visitor never fails, so an error here comes from the walker itself, for a sheet
            // index out of range.
            if (!r) return std::unexpected(r.error());
        } else {
            const Value& v = *arg.valueIf();
            switch (v.kind()) {
                case Value::Kind::number:
                case Value::Kind::boolean:
                    ++n;
                    break;
                case Value::Kind::text:
                    if (Value::parseNumber(v.textView())) ++n;
                    break;
                // Array items follow the rule for cells, not the one for typed arguments: no text
                // is converted and logical values are skipped.
                case Value::Kind::array:
                    for (const Value& item : v.asArray().items())
                        if (item.isNumber()) ++n;
                    break;
                // Errors, blanks and lambdas add nothing and do not fail the call.
                default:
                    break;
            }
        }
    }
    return number(static_cast<double>(n));
}

// Counts whatever is not blank, so error values raise the count instead of becoming the result.
Result countA(EvalContext& ctx, Args args) {
    std::int64_t n = 0;
    for (const Operand& arg : args) {
        if (arg.isMissing()) {
            ++n;
        } else if (const AreaRef* area = arg.areaIf()) {
            auto r = walkStoredCells(ctx, *area, [&n](const Value& v, CellError&) {
                // The walker also delivers stored cells whose value is blank, so being stored is
                // not enough to be counted.
                if (!v.isBlank()) ++n;
                return Step::next;
            });
            if (!r) return std::unexpected(r.error());
        } else {
            const Value& v = *arg.valueIf();
            if (v.isArray()) {
                for (const Value& item : v.asArray().items())
                    if (!item.isBlank()) ++n;
            } else if (!v.isBlank()) {
                ++n;
            }
        }
    }
    return number(static_cast<double>(n));
}

// ---------------------------------------------------------------------------------------------
// Logical folds
// ---------------------------------------------------------------------------------------------

template <class Combine>
Result logicalFold(EvalContext& ctx, Args args, bool initial, Combine combine) {
    // The start value must leave the other operand unchanged under combine: true for AND, false
    // for OR and XOR. The fold does not stop once the result is settled, because an error further
    // on must still win: AND(FALSE, #N/A) gives #N/A, not FALSE.
    bool acc = initial;
    // Tells "nothing to judge" apart from a real result; without it, AND over an empty range would
    // return its start value TRUE.
    bool judged = false;
    auto take = [&](bool b) {
        acc = combine(acc, b);
        judged = true;
    };
    for (const Operand& arg : args) {
        if (arg.isMissing()) {
            judged = true;
        } else if (const AreaRef* area = arg.areaIf()) {
            // Texts and blanks in cells are ignored, and numbers count as TRUE unless they are 0.
            auto r = walkStoredCells(ctx, *area, [&take](const Value& v, CellError& err) {
                if (v.isNumber()) {
                    take(v.asNumber() != 0);
                } else if (v.isBool()) {
                    take(v.asBool());
                } else if (v.isError()) {
                    err = v.asError();
                    return Step::fail;
                }
                return Step::next;
            });
            if (!r) return std::unexpected(r.error());
        } else {
            const Value& v = *arg.valueIf();
            if (v.isArray()) {
                for (const Value& item : v.asArray().items()) {
                    if (item.isNumber()) {
                        take(item.asNumber() != 0);
                    } else if (item.isBool()) {
                        take(item.asBool());
                    } else if (item.isError()) {
                        return std::unexpected(item.asError());
                    }
                }
            } else {
                // A single value must convert to a logical value, and a failed conversion ends the
                // call. This is stricter than for cells and array items, where a text is skipped.
                auto t = v.truth();
                if (!t) return std::unexpected(t.error());
                take(*t);
            }
        }
    }
    if (!judged) return std::unexpected(CellError::value);
    return Operand::value(Value::boolean(acc));
}

// ---------------------------------------------------------------------------------------------
// Position, reference and clock functions
// ---------------------------------------------------------------------------------------------

Result row(EvalContext& ctx, Args args) {
    // Without a reference the answer is the row of the cell being calculated. Stored positions
    // start at 0 and sheet rows at 1, hence the + 1 here and below.
    if (args.empty() || args[0].isMissing()) return number(static_cast<double>(ctx.cell.row + 1));
    const AreaRef* area = args[0].areaIf();
    if (!area) return std::unexpected(CellError::value);
    const RangeRef& r = area->range;
    // One row gives a plain number however wide the reference is, so ROW(B5:D5) is 5 and not an
    // array.
    if (r.r0 == r.r1) return number(static_cast<double>(r.r0 + 1));
    // Caps the array at Limits::maxRows items. ROW(A3:A5) has r0 = 2 and r1 = 4 and gives 3, 4 and
    // 5 as a column.
    const std::int64_t last = std::min(r.r1, r.r0 + Limits::maxRows - 1);
    std::vector<Value> items;
    items.reserve(static_cast<std::size_t>(last - r.r0 + 1));
    for (std::int64_t i = r.r0; i <= last; ++i) items.push_back(Value::num(static_cast<double>(i + 1)));
    return Operand::value(Value::array(ArrayValue::fromColumn(std::move(items))));
}

// Same scheme as row, across columns: COLUMN(B1:D1) has c0 = 1 and c1 = 3 and gives 2, 3 and 4,
// laid out as a row so that it lines up with the cells it describes.
Result column(EvalContext& ctx, Args args) {
    if (args.empty() || args[0].isMissing()) return number(static_cast<double>(ctx.cell.col + 1));
    const AreaRef* area = args[0].areaIf();
    if (!area) return std::unexpected(CellError::value);
    const RangeRef& r = area->range;
    if (r.c0 == r.c1) return number(static_cast<double>(r.c0 + 1));
    std::vector<Value> items;
    items.reserve(static_cast<std::size_t>(r.c1 - r.c0 + 1));
    for (std::int64_t i = r.c0; i <= r.c1; ++i) items.push_back(Value::num(static_cast<double>(i + 1)));
    return Operand::value(Value::array(ArrayValue::fromRow(std::move(items))));
}

// Serves both ROWS and COLUMNS, chosen by the flag. A reference is measured from its bounds alone,
// so no cell is read and errors inside the area do not matter.
Result extent(EvalContext& ctx, Args args, bool rows) {
    const Operand& arg = args[0];
    if (const AreaRef* area = arg.areaIf())
        return number(static_cast<double>(rows ? area->range.rows() : area->range.cols()));
    // An error operand is itself the result and must not be measured as an array.
    if (const Value* v = arg.valueIf(); v && v->isError()) return std::unexpected(v->asError());
    auto arr = ctx.arrayValue(arg);
    if (!arr) return std::unexpected(arr.error());
    return number(static_cast<double>(rows ? arr->asArray().rows() : arr->asArray().cols()));
}

// The integer of a prepared scalar argument; an omitted argument gives 0.
Eval<std::int64_t> integerArg(const Operand& arg) {
    if (arg.isMissing()) return 0;
    const Value* v = arg.valueIf();
    // An operand that carries no value, such as a reference, cannot supply an integer.
    if (!v) return std::unexpected(CellError::value);
    return v->integer();
}

// Row and column numbers start at 1, and 0 selects the whole extent in that direction. A reference
// gives a narrower reference, so INDEX can be used where a reference is expected; any other
// operand gives a value or an array.
Result index(EvalContext& ctx, Args args) {
    auto r = integerArg(args[1]);
    if (!r) return std::unexpected(r.error());
    // Judged by the number of arguments, not by their content. An omitted third operand still
    // counts as present with column 0, which switches off the one-row reading below.
    const bool hasColumn = args.size() >= 3;
    std::int64_t c = 0;
    if (hasColumn) {
        auto cv = integerArg(args[2]);
        if (!cv) return std::unexpected(cv.error());
        c = *cv;
    }
    std::int64_t rowNum = *r;
    // A negative position is #VALUE!, while one past the end is #REF!.
    if (rowNum < 0 || c < 0) return std::unexpected(CellError::value);

    if (const AreaRef* area = args[0].areaIf()) {
        RangeRef range = area->range;
        // In a single row a lone number picks the column. INDEX(B2:D2, 3) becomes row 0, column 3,
        // so c0 = 1 + 3 - 1 = 3, which is D2.
        if (!hasColumn && range.rows() == 1 && range.cols() >= 2) {
            c = rowNum;
            rowNum = 0;
        }
        if (rowNum > range.rows() || c > range.cols()) return std::unexpected(CellError::ref);
        std::int64_t r0 = range.r0, r1 = range.r1, c0 = range.c0, c1 = range.c1;
        // A 0 leaves both bounds as they are: INDEX(A1:C3, 0, 2) narrows only the columns and
        // returns B1:B3.
        if (rowNum != 0) r0 = r1 = range.r0 + rowNum - 1;
        if (c != 0) c0 = c1 = range.c0 + c - 1;
        return Operand::ref(AreaRef(area->sheet, RangeRef(r0, c0, r1, c1)));
    }

    auto arr = ctx.arrayValue(args[0]);
    if (!arr) return std::unexpected(arr.error());
    const ArrayValue& a = arr->asArray();
    const std::int64_t rows = a.rows(), cols = a.cols();
    // The one-row reading again, for arrays; here a position of 0 returns the whole array.
    if (!hasColumn && rows == 1 && cols >= 2) {
        if (rowNum > cols) return std::unexpected(CellError::ref);
        if (rowNum == 0) return Operand::value(*arr);
        return Operand::value(a.items()[static_cast<std::size_t>(rowNum - 1)]);
    }
    if (rowNum > rows || c > cols) return std::unexpected(CellError::ref);
    if (rowNum != 0 && c != 0) return Operand::value(a(rowNum - 1, c - 1));
    if (rowNum != 0) {
        // With a single column, the chosen row is one item and is returned as a plain value, not
        // as a 1 by 1 array. Otherwise the whole row is returned: INDEX({1,2;3,4}, 2, 0) gives
        // {3,4}.
        if (cols == 1) return Operand::value(a(rowNum - 1, 0));
        return Operand::value(Value::array(ArrayValue::fromRow(a.row(rowNum - 1))));
    }
    if (c != 0) {
        if (rows == 1) return Operand::value(a(0, c - 1));
        return Operand::value(Value::array(ArrayValue::fromColumn(a.column(c - 1))));
    }
    return Operand::value(*arr);
}

// Computes new bounds only and reads no cell of the area; the result is again a reference on the
// same sheet.
Result offset(EvalContext&, Args args) {
    const AreaRef* area = args[0].areaIf();
    if (!area) return std::unexpected(CellError::value);
    const RangeRef& range = area->range;
    auto dr = integerArg(args[1]);
    if (!dr) return std::unexpected(dr.error());
    auto dc = integerArg(args[2]);
    if (!dc) return std::unexpected(dc.error());
    std::int64_t h = range.rows(), w = range.cols();
    // An omitted size must keep that of the base reference. Reading it through integerArg would
    // give 0, which is rejected below.
    if (args.size() >= 4 && !args[3].isMissing()) {
        auto v = integerArg(args[3]);
        if (!v) return std::unexpected(v.error());
        h = *v;
    }
    if (args.size() >= 5 && !args[4].isMissing()) {
        auto v = integerArg(args[4]);
        if (!v) return std::unexpected(v.error());
        w = *v;
    }
    if (h == 0 || w == 0) return std::unexpected(CellError::ref);
    // Every term is below 9e15 in magnitude, so these sums stay far inside the 64-bit range.
    const std::int64_t a = range.r0 + *dr;
    const std::int64_t b = range.c0 + *dc;
    // A negative size extends up or left from the shifted corner, which stays included. With a = 9
    // and h = -3 the far row is 9 - 3 + 1 = 7, so indexes 7 to 9 are covered, three rows.
    const std::int64_t farRow = h > 0 ? a + h - 1 : a + h + 1;
    const std::int64_t farCol = w > 0 ? b + w - 1 : b + w + 1;
    // With a negative size the far corner lies before the first one. The limits below and the
    // walkers, which skip a range whose end precedes its start, both count on ordered bounds.
    const RangeRef out(a, b, farRow, farCol);
    if (out.r0 < 0 || out.c0 < 0 || out.r1 > Limits::maxRows - 1 || out.c1 > Limits::maxCols - 1)
        return std::unexpected(CellError::ref);
    return Operand::ref(AreaRef(area->sheet, out));
}

// LibreOffice writes a reference to another sheet with a dot (Sheet2.A1, $Sheet2.$A$1:$B$2,
// 'My Sheet'.A1, Sheet2.A1:Sheet2.B2), and its documents hand such texts to INDIRECT (ADDRESS makes them
// there). The same reference written with "!", or nothing when the text is not one.
std::optional<std::string> fromDotNotation(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    // Accepts exactly one cell address: up to three letters, then digits, each part with an
    // optional $. $A$12 passes, but a whole column such as A or any trailing character does not.
    const auto isCell = [](std::string_view c) {
        std::size_t i = 0;
        if (i < c.size() && c[i] == '$') ++i;
        const std::size_t letters = i;
        while (i < c.size() && std::isalpha(static_cast<unsigned char>(c[i]))) ++i;
        if (i == letters || i - letters > 3) return false;
        if (i < c.size() && c[i] == '$') ++i;
        const std::size_t digits = i;
        while (i < c.size() && std::isdigit(static_cast<unsigned char>(c[i]))) ++i;
        return i > digits && i == c.size();
    };
    // Takes "[$]sheet." off the front of s and gives the sheet's name.
    const auto sheet = [](std::string_view& s) -> std::optional<std::string> {
        if (s.starts_with('$')) s.remove_prefix(1);
        std::string name;
        if (s.starts_with('\'')) {
            std::size_t i = 1;
            for (; i < s.size(); ++i) {
                if (s[i] != '\'') {
                    name += s[i];
                } else if (i + 1 < s.size() && s[i + 1] == '\'') {
                    // Two quotes in a row stand for one quote within the name; a single one closes
                    // it.
                    name += '\'';
                    ++i;
                } else {
                    break;
                }
            }
            // Covers a quote that is never closed, where i has reached the end, as well as a
            // closing quote not followed by a dot.
            if (i + 1 >= s.size() || s[i + 1] != '.') return std::nullopt;
            s.remove_prefix(i + 2);
        } else {
            // Takes the last dot before the first colon, so a name may hold dots itself: v1.2.A1
            // gives the sheet v1.2 and leaves A1. Stopping at the colon keeps the dot of the
            // second corner out of the search.
            const std::size_t dot = s.substr(0, s.find(':')).rfind('.');
            if (dot == std::string_view::npos || dot == 0) return std::nullopt;
            name = std::string(s.substr(0, dot));
            s.remove_prefix(dot + 1);
        }
        return name;
    };
    // This call also shortens t to the part after the sheet, so the colon searched for next cannot
    // be one inside a quoted sheet name.
    const auto name = sheet(t);
    if (!name) return std::nullopt;
    const std::size_t colon = t.find(':');
    const std::string_view from = t.substr(0, colon);
    if (!isCell(from)) return std::nullopt;
    std::string quoted = "'";
    // Quotes removed while reading the name are doubled again, and the name is always quoted so
    // that spaces and dots in it stay part of the sheet name.
    for (char c : *name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    std::string out = quoted + "'!" + std::string(from);
    if (colon != std::string_view::npos) {
        std::string_view to = t.substr(colon + 1);
        // The second corner may have a dot without a sheet name, which means the same sheet, as in
        // Sheet2.A1:.B2.
        if (to.starts_with('.')) {
            to.remove_prefix(1);
        } else if (to.find('.') != std::string_view::npos) {
            const auto second = sheet(to);
            // Both corners must name the same sheet, compared exactly, letter case included; a
            // range across sheets is refused.
            if (!second || *second != *name) return std::nullopt;
        }
        if (!isCell(to)) return std::nullopt;
        // The sheet is written once, in front of the first corner: Sheet2.A1:Sheet2.B2 becomes
        // 'Sheet2'!A1:B2.
        out += ":" + std::string(to);
    }
    return out;
}

// Parses the text as a formula and evaluates it only if it has the form of a reference. The
// outcome is a reference, so the cells it names are left for the calling function to read.
Result indirect(EvalContext& ctx, Args args) {
    const Value first = args[0].valueIf() ? *args[0].valueIf() : Value();
    auto text = first.str();
    if (!text) return std::unexpected(text.error());
    if (args.size() >= 2 && !args[1].isMissing()) {
        const Value second = args[1].valueIf() ? *args[1].valueIf() : Value();
        auto a1 = second.truth();
        if (!a1) return std::unexpected(a1.error());
        // Only the A1 style is read, so a FALSE second argument gives #REF!.
        if (!*a1) return std::unexpected(CellError::ref);
    }
    const auto resolve = [&ctx](std::string_view t) -> Result {
        Expr expr;
        try {
            expr = FormulaParser::parse(t, FormulaSyntax::canonical);
        } catch (const EvalControlFailure&) {
            // Must stand before the general handler, which would turn a control failure derived
            // from std::exception into #REF! and let the calculation go on.
            throw;
        } catch (const std::exception&) {
            return std::unexpected(CellError::ref);
        }
        // The form is checked before evaluation, so a text holding a calculation or a function
        // call, such as "1+1", is refused without being run.
        switch (expr.kind()) {
            case Expr::Kind::cell:
            case Expr::Kind::range:
            case Expr::Kind::name:
            case Expr::Kind::structured:
                break;
            default:
                return std::unexpected(CellError::ref);
        }
        auto op = ctx.evaluate(expr);
        if (!op) return op;
        // A defined name may stand for something other than a reference, which shows only after
        // evaluation.
        if (!op->isRef()) return std::unexpected(CellError::ref);
        return op;
    };
    Result found = resolve(*text);
    // A defined name may hold a dot, so the dotted form is read only when the text names nothing.
    if (!found)
        if (const auto dotted = fromDotNotation(*text))
            if (Result again = resolve(*dotted)) return again;
    // When the dotted reading fails too, the error of the first attempt is the one reported.
    return found;
}

// Uses the moment held by the context instead of reading the clock, so NOW and TODAY evaluated
// with the same context cannot disagree about the date.
double nowSerial(EvalContext& ctx) {
    return DateSerial::serial(ctx.now, ctx.timeZone, ctx.date1904());
}

}  // namespace

// Functions entered with raw receive operands, so they see references and omitted arguments
// themselves; those entered with scalar receive plain values. The flag just before each function
// is true for OFFSET, INDIRECT, NOW, TODAY and RAND, whose results can change while their
// arguments stay the same.
void registerInto(FunctionRegistry& registry) {
    using FC = FunctionCategory;
    using PK = ParamKind;

    registry.raw("SUM", Arity(1, variadic), FC::math, anyParams, "SUM(number1, [number2], …)",
                 "Adds its arguments.", false, sum);
    registry.raw("AVERAGE", Arity(1, variadic), FC::statistical, anyParams, "AVERAGE(number1, [number2], …)",
                 "Arithmetic mean of its arguments.", false, average);
    registry.raw("MIN", Arity(1, variadic), FC::statistical, anyParams, "MIN(number1, [number2], …)",
                 "Smallest number.", false, minimum);
    registry.raw("MAX", Arity(1, variadic), FC::statistical, anyParams, "MAX(number1, [number2], …)",
                 "Largest number.", false, maximum);
    registry.raw("COUNT", Arity(1, variadic), FC::statistical, anyParams, "COUNT(value1, [value2], …)",
                 "Counts cells that contain numbers.", false, count);
    registry.raw("COUNTA", Arity(1, variadic), FC::statistical, anyParams, "COUNTA(value1, [value2], …)",
                 "Counts cells that are not empty.", false, countA);

    // The shared logical fold: name, summary, combining operation and initial value.
    auto logical = [&registry](const char* name, const char* summary, bool (*combine)(bool, bool),
                               bool initial) {
        // The stored function copies combine and initial, because the parameters of this helper
        // are gone by the time a formula calls it.
        registry.raw(name, Arity(1, variadic), FC::logical, anyParams,
                     std::string(name) + "(logical1, [logical2], …)", summary, false,
                     [combine, initial](EvalContext& ctx, Args args) {
                         return logicalFold(ctx, args, initial, combine);
                     });
    };
    logical(
        "AND", "TRUE when all arguments are TRUE.", [](bool a, bool b) { return a && b; }, true);
    logical(
        "OR", "TRUE when any argument is TRUE.", [](bool a, bool b) { return a || b; }, false);
    // Each TRUE flips the running value: three of them go from FALSE to TRUE, FALSE and TRUE, so
    // an odd number ends at TRUE.
    logical(
        "XOR", "TRUE when an odd number of arguments are TRUE.", [](bool a, bool b) { return a != b; },
        false);

    registry.scalar("NOT", Arity(1), FC::logical, "NOT(logical)", "Reverses a logical value.", false,
                    [](EvalContext&, std::span<const Value> args) -> Eval<Value> {
                        auto t = args[0].truth();
                        if (!t) return std::unexpected(t.error());
                        return Value::boolean(!*t);
                    });
    registry.scalar("TRUE", Arity(0), FC::logical, "TRUE()", "The logical value TRUE.", false,
                    [](EvalContext&, std::span<const Value>) -> Eval<Value> { return Value::boolean(true); });
    registry.scalar(
        "FALSE", Arity(0), FC::logical, "FALSE()", "The logical value FALSE.", false,
        [](EvalContext&, std::span<const Value>) -> Eval<Value> { return Value::boolean(false); });
    registry.scalar(
        "NA", Arity(0), FC::information, "NA()", "The error value #N/A.", false,
        [](EvalContext&, std::span<const Value>) -> Eval<Value> { return Value::error(CellError::na); });
    registry.scalar("ABS", Arity(1), FC::math, "ABS(number)", "Absolute value.", false,
                    [](EvalContext&, std::span<const Value> args) -> Eval<Value> {
                        auto x = args[0].num();
                        if (!x) return std::unexpected(x.error());
                        return Value::num(std::fabs(*x));
                    });

    registry.raw("ROW", Arity(0, 1), FC::lookup, anyParams, "ROW([reference])", "Row number of a reference.",
                 false, row);
    registry.raw("COLUMN", Arity(0, 1), FC::lookup, anyParams, "COLUMN([reference])",
                 "Column number of a reference.", false, column);
    registry.raw("ROWS", Arity(1), FC::lookup, anyParams, "ROWS(array)",
                 "Number of rows in a reference or array.", false,
                 [](EvalContext& ctx, Args args) { return extent(ctx, args, true); });
    registry.raw("COLUMNS", Arity(1), FC::lookup, anyParams, "COLUMNS(array)",
                 "Number of columns in a reference or array.", false,
                 [](EvalContext& ctx, Args args) { return extent(ctx, args, false); });
    // The first parameter stays open to any operand so that a reference arrives whole and can be
    // narrowed; the positions are scalars, as integerArg expects.
    registry.raw("INDEX", Arity(2, 4), FC::lookup, {PK::any, PK::scalar, PK::scalar, PK::scalar},
                 "INDEX(array, row_num, [column_num])",
                 "Value or reference at a given row and column of a range.", false, index);
    registry.raw("OFFSET", Arity(3, 5), FC::lookup, {PK::any, PK::scalar, PK::scalar, PK::scalar, PK::scalar},
                 "OFFSET(reference, rows, cols, [height], [width])",
                 "Reference shifted from a starting reference. Volatile.", true, offset);
    // The first parameter is a scalar because the text in the argument is wanted: INDIRECT(B1)
    // follows the address written in B1 and does not return B1 itself.
    registry.raw("INDIRECT", Arity(1, 2), FC::lookup, {PK::scalar, PK::scalar}, "INDIRECT(ref_text, [a1])",
                 "Reference described by a text string. Volatile.", true, indirect);
    registry.scalar(
        "NOW", Arity(0), FC::dateTime, "NOW()", "Current date and time as a serial number.", true,
        [](EvalContext& ctx, std::span<const Value>) -> Eval<Value> { return Value::num(nowSerial(ctx)); });
    registry.scalar("TODAY", Arity(0), FC::dateTime, "TODAY()", "Current date as a serial number.", true,
                    [](EvalContext& ctx, std::span<const Value>) -> Eval<Value> {
                        // The whole part of the serial is the day and the fraction the time, so
                        // 45000.75 becomes 45000.
                        return Value::num(std::floor(nowSerial(ctx)));
                    });
    // The number is drawn from the context, so no generator state lives here.
    registry.scalar(
        "RAND", Arity(0), FC::math, "RAND()", "Uniform random number in [0, 1).", true,
        [](EvalContext& ctx, std::span<const Value>) -> Eval<Value> { return Value::num(ctx.random()); });
}

}  // namespace DiduzCore::CoreBuiltins
