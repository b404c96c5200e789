// Information functions: the IS tests, TYPE, ERROR.TYPE, N, FORMULATEXT, SHEET, SHEETS, ISOMITTED, CELL and
// INFO. Several look at how an argument was written (a reference, an omitted argument) rather than at its
// value, so they receive the operand itself.

#include <sys/utsname.h>

#include <charconv>
#include <cmath>
#include <string>

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/ImpliedMark.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "FunctionsNumeric/Matrix.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/Support.hpp"

namespace FunctionsNumeric::NumericFunctions {

using DiduzCore::AreaRef;
using DiduzCore::EvalContext;
using DiduzCore::Operand;
using DiduzCore::ParamKind;
using DiduzCore::Value;
using namespace Support;

namespace {

// Answers questions about values, references, sheets and the environment, and registers those
// answers as worksheet functions. Handlers registered with raw receive operands, so they can tell
// a reference or an omitted argument from a value; those registered with scalar receive plain
// values. Simple type tests share one wrapper around a predicate, and the two formula functions
// share one lookup of the referenced cell. Positions and sheet indexes are zero-based inside and
// gain 1 on the way out. Results leave through small helpers that wrap them as operands, and
// errors leave as failures.
Result boolean(bool b) {
    return Operand::value(Value::boolean(b));
}
Result text(std::string s) {
    return Operand::value(Value::text(s));
}

// Changes the letters A to Z alone and leaves other bytes, including those of multi-byte
// characters, as they are, independent of the locale. CELL and INFO use it to match their keywords
// in any case.
std::string lowerASCII(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Registers a one-argument test with the parameter kind that hands error values to the predicate,
// which ISERROR, ISERR and ISNA depend on. The predicate is a plain function pointer, so a lambda
// passed here must not capture anything.
void test(FunctionRegistry& r, std::string_view name, std::string summary, bool (*predicate)(const Value&)) {
    r.raw(name, Arity(1), FunctionCategory::information, {ParamKind::scalarOrError},
          std::string(name) + "(value)", std::move(summary), false,
          [predicate](EvalContext&, Args args) -> Result { return boolean(predicate(Array::val(args, 0))); });
}

void parity(FunctionRegistry& r, std::string_view name, std::string summary, bool wantEven) {
    r.scalar(name, Arity(1), FunctionCategory::information, std::string(name) + "(number)",
             std::move(summary), false, [wantEven](EvalContext&, std::span<const Value> args) -> ValueResult {
                 // Logical values are refused before num() is asked for a number, so TRUE gives
                 // #VALUE! whatever num() makes of it.
                 if (args[0].isBool()) return std::unexpected(CellError::value);
                 auto x = args[0].num();
                 if (!x) return std::unexpected(x.error());
                 const double t = std::trunc(*x);
                 // Works in double, so large numbers need no integer cast. The remainder keeps the
                 // sign: -3.5 truncates to -3, and -3 - 2 * -1 = -1. Comparing with 0 rather than
                 // 1 therefore handles negative odd numbers.
                 const bool even = t - 2 * std::trunc(t / 2) == 0;
                 return Value::boolean(even == wantEven);
             });
}

// The formula record of the top-left cell of a reference operand, or null; #VALUE! for a non-reference.
std::expected<DiduzCore::FormulaPtr, CellError> topLeftFormula(EvalContext& ctx, const Operand& op) {
    const AreaRef* area = op.areaIf();
    if (!area) return std::unexpected(CellError::value);
    const DiduzCore::Sheet* sheet = ctx.sheetAt(area->sheet);
    if (!sheet) return std::unexpected(CellError::ref);
    auto cell = sheet->cell(area->range.r0, area->range.c0);
    // A cell the sheet does not hold is reported as a null formula, not an error, just like a cell
    // that holds a plain value. Callers must test the expected first and the pointer second.
    if (!cell) return DiduzCore::FormulaPtr();
    return cell->formula;
}

// An argument that is not an error has no code to report and gives #N/A.
Result errorType(EvalContext&, Args args) {
    Value v = Array::val(args, 0);
    if (!v.isError()) return fail(CellError::na);
    return number(DiduzCore::typeCode(v.asError()));
}

Result typeF(EvalContext& ctx, Args args) {
    auto v = ctx.deref(args[0]);
    // A failed dereference is itself an answer: TYPE reports 16 for an error instead of passing
    // the error on.
    if (!v) return number(16);
    switch (v->kind()) {
        case Value::Kind::number:
        case Value::Kind::blank:
            return number(1);
        case Value::Kind::text:
            return number(2);
        case Value::Kind::boolean:
            return number(4);
        case Value::Kind::error:
            return number(16);
        case Value::Kind::array:
            return number(64);
        case Value::Kind::lambda:
            return number(128);
    }
    return number(1);
}

// Converts without parsing: text gives 0 even when it looks like a number, and so does a blank.
// The error test must stay ahead of the final return, or errors would turn into 0 as well.
Result nF(EvalContext&, Args args) {
    Value v = Array::val(args, 0);
    if (v.isNumber()) return Operand::value(v);
    if (v.isError()) return fail(v.asError());
    if (v.isBool()) return number(v.asBool() ? 1 : 0);
    return number(0);
}

Result sheetF(EvalContext& ctx, Args args) {
    if (args.empty() || args[0].isMissing()) return number(static_cast<double>(ctx.sheet + 1));
    // References are handled before any value is read, so a reference to a cell containing a sheet
    // name gives the number of the sheet the cell is on, not of the sheet it names.
    if (const AreaRef* area = args[0].areaIf()) return number(static_cast<double>(area->sheet + 1));
    auto v = ctx.deref(args[0]);
    if (!v) return fail(v.error());
    // What remains must be text naming a sheet of the workbook; another kind of value and an
    // unknown name both give #N/A.
    if (!v->isText()) return fail(CellError::na);
    auto index = ctx.workbook->sheetIndex(v->textView());
    if (!index) return fail(CellError::na);
    return number(static_cast<double>(*index + 1));
}

Result sheetsF(EvalContext& ctx, Args args) {
    if (args.empty() || args[0].isMissing()) return number(static_cast<double>(ctx.workbook->sheets.size()));
    // An area carries a single sheet index, so a reference counts as one sheet whatever its size.
    if (args[0].isRef()) return number(1);
    return fail(CellError::value);
}

Result cellF(EvalContext& ctx, Args args) {
    auto infoText = Array::val(args, 0).str();
    if (!infoText) return fail(infoText.error());
    const std::string info = lowerASCII(*infoText);
    // Without a reference the question is about the cell holding the formula. A reference replaces
    // all three coordinates with its top-left cell, so B2:D9 is treated as B2.
    std::int64_t sheet = ctx.sheet, row = ctx.cell.row, col = ctx.cell.col;
    bool explicitRef = false;
    if (args.size() > 1 && !args[1].isMissing()) {
        const AreaRef* area = args[1].areaIf();
        if (!area) return fail(CellError::value);
        sheet = area->sheet;
        row = area->range.r0;
        col = area->range.c0;
        explicitRef = true;
    }
    if (info == "address") {
        std::string out = "$" + DiduzCore::A1::columnName(col) + "$" + std::to_string(row + 1);
        // The sheet name is added only when the target is on another sheet than the formula. Row
        // 4, column 2 gives "$C$5" on the same sheet and "Data!$C$5" from elsewhere for a sheet
        // called Data.
        if (sheet != ctx.sheet) {
            const DiduzCore::Sheet* s = ctx.sheetAt(sheet);
            if (!s) return fail(CellError::ref);
            out = DiduzCore::FormulaPrinter::quoteSheet(s->name()) + "!" + out;
        }
        return text(out);
    }
    if (info == "row") return number(static_cast<double>(row + 1));
    if (info == "col") return number(static_cast<double>(col + 1));
    // Unknown keywords are turned away before the cell is read, so they give #VALUE! rather than
    // an error from the cell.
    if (info != "contents" && info != "type") return fail(CellError::value);
    Value v;
    // A given reference is read through the evaluation context, whose failure is passed on. The
    // formula's own cell is taken directly from the sheet instead, as it is the cell this
    // evaluation belongs to.
    if (explicitRef) {
        auto read = ctx.value(sheet, row, col);
        if (!read) return fail(read.error());
        v = std::move(*read);
    } else {
        const DiduzCore::Sheet* s = ctx.sheetAt(sheet);
        if (!s) return fail(CellError::ref);
        v = s->value(row, col);
    }
    if (info == "contents") {
        // An empty cell's contents are reported as 0, though "type" below still tells it apart as
        // "b".
        if (v.isBlank()) return number(0);
        return Operand::value(v);
    }
    if (v.isText()) return text("l");
    if (v.isBlank()) return text("b");
    // Numbers, logical values and whatever else is neither text nor blank share "v".
    return text("v");
}

// The kernel release as major.minor.patch (the leading numeric fields of uname's release).
std::string osVersion() {
    struct utsname u {};
    if (::uname(&u) != 0) return "0.0.0";
    std::string_view rel(u.release);
    std::string out;
    int fields = 0;
    std::size_t i = 0;
    // Takes up to three runs of digits joined by dots and stops at the first other character.
    // "6.8.0-45-generic" gives "6.8.0", and "6.10-rc1" stops after two fields.
    while (fields < 3 && i < rel.size()) {
        std::size_t start = i;
        while (i < rel.size() && rel[i] >= '0' && rel[i] <= '9') ++i;
        // Without this stop, a release with no digit at this position would add an empty field.
        if (i == start) break;
        if (fields) out += ".";
        out += rel.substr(start, i - start);
        ++fields;
        if (i < rel.size() && rel[i] == '.') {
            ++i;
        } else {
            break;
        }
    }
    // Pads to three fields, so "6.10" becomes "6.10.0". The first field takes no dot, so a release
    // with no leading digits gives "0.0.0", the same as a failed uname.
    while (fields < 3) {
        out += fields ? ".0" : "0";
        ++fields;
    }
    return out;
}

// The keyword is matched in any case, and an unknown one gives #VALUE!. "numfile" counts the
// sheets of the current workbook, "osversion" asks the kernel on each call, and the other answers
// are constants.
ValueResult infoF(EvalContext& ctx, std::span<const Value> args) {
    auto s = args[0].str();
    if (!s) return std::unexpected(s.error());
    const std::string what = lowerASCII(*s);
    // The operating system by the name other spreadsheets give on Linux (they answer "mac" or "pcdos"
    // elsewhere), so a workbook that tests it sees the system it runs on.
    if (what == "system") return Value::text("LINUX");
    if (what == "recalc") return Value::text("Automatic");
    if (what == "numfile") return Value::num(static_cast<double>(ctx.workbook->sheets.size()));
    if (what == "release") return Value::text("16.0");
    if (what == "osversion") return Value::text("Linux " + osVersion());
    return std::unexpected(CellError::value);
}

}  // namespace

void registerInformation(FunctionRegistry& r) {
    const auto I = FunctionCategory::information;
    test(r, "ISBLANK", "TRUE when the value is an empty cell.", [](const Value& v) { return v.isBlank(); });
    test(r, "ISERROR", "TRUE when the value is any error.", [](const Value& v) { return v.isError(); });
    // asError is reached only once isError holds, and the order of the two tests keeps it that
    // way.
    test(r, "ISERR", "TRUE when the value is an error other than #N/A.",
         [](const Value& v) { return v.isError() && v.asError() != CellError::na; });
    test(r, "ISNA", "TRUE when the value is the #N/A error.",
         [](const Value& v) { return v.isError() && v.asError() == CellError::na; });
    test(r, "ISNUMBER", "TRUE when the value is a number.", [](const Value& v) { return v.isNumber(); });
    test(r, "ISTEXT", "TRUE when the value is text.", [](const Value& v) { return v.isText(); });
    test(r, "ISNONTEXT", "TRUE when the value is not text (including empty cells).",
         [](const Value& v) { return !v.isText(); });
    test(r, "ISLOGICAL", "TRUE when the value is a logical value.",
         [](const Value& v) { return v.isBool(); });
    parity(r, "ISEVEN", "TRUE when the number (truncated) is even.", true);
    parity(r, "ISODD", "TRUE when the number (truncated) is odd.", false);
    // This kind delivers the operand as written, which the functions below need in order to see a
    // reference or a missing argument instead of a value.
    const std::vector<ParamKind> any{ParamKind::any};
    r.raw("ISREF", Arity(1), I, any, "ISREF(value)", "TRUE when the value is a reference.", false,
          [](EvalContext&, Args args) { return boolean(args[0].isRef()); });
    r.raw("ISFORMULA", Arity(1), I, any, "ISFORMULA(reference)",
          "TRUE when the referenced cell contains a formula.", false,
          [](EvalContext& ctx, Args args) -> Result {
              auto f = topLeftFormula(ctx, args[0]);
              if (!f) return fail(f.error());
              return boolean(*f != nullptr);
          });
    r.raw("FORMULATEXT", Arity(1), FunctionCategory::lookup, any, "FORMULATEXT(reference)",
          "Formula of the referenced cell, as text.", false, [](EvalContext& ctx, Args args) -> Result {
              auto f = topLeftFormula(ctx, args[0]);
              if (!f) return fail(f.error());
              // The expected holds a pointer, so this second test finds a valid reference to a
              // cell without a formula. FORMULATEXT gives #N/A there, where ISFORMULA gives FALSE.
              if (!*f) return fail(CellError::na);
              // As the cell shows it: without the "@" of intersections that a file's plain formula implies.
              return text("=" + DiduzCore::displayText((*f)->expr(), DiduzCore::FormulaSyntax::canonical));
          });
    r.raw("ERROR.TYPE", Arity(1), I, {ParamKind::scalarOrError}, "ERROR.TYPE(error_val)",
          "Number identifying an error value.", false, errorType);
    r.raw("TYPE", Arity(1), I, any, "TYPE(value)",
          "Number indicating the data type of a value: 1 number, 2 text, 4 logical, 16 error, 64 array.",
          false, typeF);
    r.raw("N", Arity(1), I, {ParamKind::scalarOrError}, "N(value)",
          "Value converted to a number (text becomes 0).", false, nF);
    r.raw("SHEET", Arity(0, 1), I, any, "SHEET([value])", "Sheet number of a reference or sheet name.", false,
          sheetF);
    r.raw("SHEETS", Arity(0, 1), I, any, "SHEETS([reference])",
          "Number of sheets in a reference (or in the workbook).", false, sheetsF);
    r.raw("ISOMITTED", Arity(1), I, any, "ISOMITTED(argument)", "TRUE when a LAMBDA argument was omitted.",
          false, [](EvalContext&, Args args) { return boolean(args[0].isMissing()); });
    // The two parameters differ in kind: the keyword is wanted as a value, but the second must
    // arrive as an operand, because cellF refuses anything that is not a reference.
    r.raw("CELL", Arity(1, 2), I, {ParamKind::scalar, ParamKind::any}, "CELL(info_type, [reference])",
          "Information about a cell: \"address\", \"row\", \"col\", \"contents\" or \"type\". Volatile.",
          true, cellF);
    // Marked volatile because the answers depend on things outside the arguments, such as the
    // number of sheets.
    r.scalar(
        "INFO", Arity(1), I, "INFO(type_text)",
        "Information about the environment: \"system\", \"osversion\", \"release\", \"recalc\", \"numfile\". "
        "Volatile.",
        true, infoF);
}

}  // namespace FunctionsNumeric::NumericFunctions
