// TEXT, VALUE, NUMBERVALUE, FIXED, DOLLAR, VALUETOTEXT and ARRAYTOTEXT.

#include <cmath>
#include <memory>

#include <unicode/uchar.h>

#include "DiduzFormat/NumberFormat.hpp"
#include "FunctionsText/DateEnv.hpp"
#include "FunctionsText/TextFunctions.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FunctionsText::TextFunctions {

namespace {

using Args = std::span<const Value>;
using Ops = std::span<const Operand>;
using DiduzFormat::NumberFormat;

// The locale and the date environment built from it, kept together so that the registered
// functions read and write numbers by the same locale. It is shared as const.
struct Conversion {
    FormatLocale locale;
    DateEnv env;
    explicit Conversion(const FormatLocale& l) : locale(l), env(l) {}
};
using Shared = std::shared_ptr<const Conversion>;

// Text that reads as a number is formatted as that number, and text that does not is passed to the
// format as text. A blank counts as 0.
Eval<Value> textFunction(const Conversion& c, EvalContext& ctx, Args args) {
    auto code = args[1].str();
    if (!code) return std::unexpected(code.error());
    Value value = args[0];
    if (value.isText()) {
        if (auto n = c.env.numberFromText(value.textView(), ctx)) value = Value::num(*n);
    } else if (value.isBlank()) {
        value = Value::num(0);
    }
    // An empty format gives empty text whatever the value is, without asking for a format.
    if (code->empty()) return Value::text("");
    const std::shared_ptr<const NumberFormat> format = NumberFormat::cached(*code);
    const bool negative = value.isNumber() && value.asNumber() < 0;
    DiduzFormat::RenderedCell rendered = format->render(value, c.locale, ctx.date1904(), negative ? 12 : 11);
    // A date or time format that renders a number as this row of hash marks gives the error
    // `value` instead of showing them.
    if (value.isNumber() && format->isDateTime() && rendered.text == "########")
        return std::unexpected(CellError::value);
    return Value::text(rendered.text);
}

// Numbers and errors pass through unchanged and a blank is 0. Text must read as a number, date or
// time; unreadable text and the remaining kinds of value give `value`.
Eval<Value> valueFunction(const Conversion& c, EvalContext& ctx, Args args) {
    const Value& v = args[0];
    if (v.isNumber()) return v;
    if (v.isBlank()) return Value::num(0);
    if (v.isText()) {
        auto n = c.env.numberFromText(v.textView(), ctx);
        if (!n) return std::unexpected(CellError::value);
        return Value::num(*n);
    }
    if (v.isError()) return v;
    return std::unexpected(CellError::value);
}

// The first user-perceived character of a separator argument, or the fallback when it is absent or blank.
Eval<std::optional<std::string>> separatorArg(Args args, std::size_t index) {
    if (index >= args.size() || args[index].isBlank()) return std::optional<std::string>();
    auto s = args[index].str();
    if (!s) return std::unexpected(s.error());
    // Empty text is an error, unlike a blank argument, which selects the default.
    if (s->empty()) return std::unexpected(CellError::value);
    // Further characters are ignored, so ".," means ".".
    return std::optional<std::string>(std::string(Platform::firstGrapheme(*s)));
}

// With decimal "," and group ".", the text "1.234,5%" loses its percent sign, becomes "1234.5" and
// ends as 12.345. A first argument that is already a number is returned before the separators are
// looked at, so bad separators do not matter then.
Eval<Value> numberValue(const Conversion& c, Args args) {
    if (args[0].isNumber()) return args[0];
    auto given = separatorArg(args, 1);
    if (!given) return std::unexpected(given.error());
    std::string decimal;
    if (*given) {
        decimal = **given;
    } else {
        decimal = std::string(Platform::firstGrapheme(c.locale.decimalSeparator));
        if (decimal.empty()) decimal = ".";
    }
    std::string group = std::string(Platform::firstGrapheme(c.locale.groupingSeparator));
    // Swaps the defaults when the caller picks the locale's grouping character as the decimal one.
    // In a locale with "." and ",", giving only "," makes "." the group separator, where the plain
    // default would clash. An explicit third argument still overrides this.
    if (*given && decimal == c.locale.groupingSeparator) group = c.locale.decimalSeparator;
    auto groupGiven = separatorArg(args, 2);
    if (!groupGiven) return std::unexpected(groupGiven.error());
    if (*groupGiven) group = **groupGiven;
    // Compared after the defaults are filled in, so a given separator may also clash with one from
    // the locale.
    if (decimal == group) return std::unexpected(CellError::value);

    auto s = args[0].str();
    if (!s) return std::unexpected(s.error());
    std::string text;
    for (std::size_t i = 0; i < s->size();) {
        const std::size_t at = i;
        const char32_t cp = Platform::decodeUTF8(*s, i);
        // White space is dropped everywhere, not just at the ends, so "1 234" reads as 1234.
        // `decodeUTF8` has moved `i` past the character, and the bytes from `at` to `i` are copied
        // as they are.
        if (!u_isUWhiteSpace(static_cast<UChar32>(cp))) text.append(*s, at, i - at);
    }
    // Empty text, or text of white space alone, counts as 0.
    if (text.empty()) return Value::num(0);
    int percents = 0;
    // Each trailing sign divides by 100 later, so "50%%" is 0.005. A percent sign elsewhere stays
    // in the text for `parseNumber` to judge.
    while (!text.empty() && text.back() == '%') {
        text.pop_back();
        ++percents;
    }
    std::string plain;
    bool fraction = false;
    // The separators are whole user-perceived characters, possibly several bytes long, so the text
    // is compared in the same units. Neighbouring boundaries enclose one character, hence the `k +
    // 1` bound.
    const std::vector<std::size_t> bounds = Platform::graphemeBoundaries(text);
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        const std::string_view ch = std::string_view(text).substr(bounds[k], bounds[k + 1] - bounds[k]);
        if (!fraction) {
            if (ch == decimal) {
                // The decimal separator is always written as ".", whichever character was given.
                plain.push_back('.');
                fraction = true;
            } else if (ch == group) {
                // Group separators are skipped without checking their spacing, so "1,2,3" reads as
                // 123 when "," is the group separator.
                continue;
            } else if (ch == "." || ch == ",") {
                return std::unexpected(CellError::value);
            } else {
                plain += ch;
            }
        } else {
            // After the decimal separator no separator of either kind may follow: "1.5,0" is an
            // error with "." and ",".
            if (ch == decimal || ch == group || ch == "." || ch == ",")
                return std::unexpected(CellError::value);
            plain += ch;
        }
    }
    auto n = Value::parseNumber(plain);
    if (!n) return std::unexpected(CellError::value);
    double x = *n;
    for (int k = 0; k < percents; ++k) x /= 100;
    if (!std::isfinite(x)) return std::unexpected(CellError::num);
    return Value::num(x);
}

// FIXED (`readsNoCommas`: its third argument turns grouping off) and DOLLAR.
Eval<Value> fixed(const Conversion& c, Args args, const std::string& prefix, bool readsNoCommas) {
    auto x = args[0].num();
    if (!x) return std::unexpected(x.error());
    std::int64_t decimals = 2;
    if (args.size() > 1) {
        auto d = args[1].num();
        if (!d) return std::unexpected(d.error());
        const double t = std::trunc(*d);
        // Written as a negation so that NaN fails too. Truncation comes first, so 127.9 is
        // accepted as 127.
        if (!(t <= 127)) return std::unexpected(CellError::value);
        // Clamping comes before the cast because converting a double outside the integer's range
        // is undefined. Position -400 already lies to the left of any digit a double can have.
        decimals = t <= -400 ? -400 : static_cast<std::int64_t>(t);
    }
    bool grouping = true;
    if (readsNoCommas && args.size() > 2) {
        auto t = args[2].truth();
        if (!t) return std::unexpected(t.error());
        grouping = !*t;
    }
    // Rounding comes first and the sign is taken from the rounded number. So -0.004 with 2
    // decimals gives "0.00" without a minus sign.
    const double rounded = decimalRound(*x, decimals);
    std::string code = grouping ? "#,##0" : "0";
    // 3 decimals give "#,##0.000". Zero or negative decimals add no fraction; with -2, 1234 is
    // rounded to 1200 and shown without a decimal point.
    if (decimals >= 1) code += "." + std::string(static_cast<std::size_t>(decimals), '0');
    const DiduzFormat::RenderedCell r =
        NumberFormat::cached(code)->render(Value::num(std::fabs(rounded)), c.locale, false, std::nullopt);
    // The absolute value was rendered so that the minus sign can stand before the prefix: with
    // prefix "$", -1234.567 becomes "-$1,234.57" where "," groups and "." is the decimal
    // separator.
    return Value::text((rounded < 0 ? "-" : "") + prefix + r.text);
}

// The strict flag of a format argument: absent, missing or a reference 0; else 0 or 1 after truncation.
Eval<bool> textFormat(Ops args, std::size_t index) {
    if (index >= args.size() || args[index].isMissing() || args[index].isRef()) return false;
    // The pointer is used without a null test, which relies on missing operands and references
    // having been handled above.
    auto n = args[index].valueIf()->num();
    if (!n) return std::unexpected(n.error());
    const double t = std::trunc(*n);
    if (t == 0) return false;
    if (t == 1) return true;
    return std::unexpected(CellError::value);
}

// Doubles inner quotes, as in a formula's string literal: a"b becomes "a""b".
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"') out.push_back('"');
        out.push_back(ch);
    }
    out.push_back('"');
    return out;
}

// Errors become their names and numbers use the general format of the locale, strict or not. The
// flag matters only for text, which is quoted when strict and otherwise falls through to
// `description`.
std::string itemText(const Value& v, const FormatLocale& locale, bool strict) {
    if (v.isError()) return std::string(DiduzCore::toString(v.asError()));
    if (v.isNumber()) return NumberFormat::general(v.asNumber(), std::nullopt, locale);
    if (strict && v.isText()) return quoted(v.textView());
    return v.description();
}

Eval<Operand> valueToText(const Conversion& c, EvalContext&, Ops args) {
    auto strict = textFormat(args, 1);
    if (!strict) return std::unexpected(strict.error());
    // An operand that holds no value is treated as blank.
    const Value* p = args[0].valueIf();
    const Value v = p ? *p : Value::blank();
    // The two forms use different helpers: only the strict one goes through `itemText`.
    const std::string out = *strict ? itemText(v, c.locale, true) : conciseText(v, c.locale);
    return Operand::value(Value::text(out));
}

Eval<Operand> arrayToText(const Conversion& c, EvalContext& ctx, Ops args) {
    auto strict = textFormat(args, 1);
    if (!strict) return std::unexpected(strict.error());
    // A reference that could not be made (to a sheet that is not there) is #REF! itself, not an item.
    if (const Value* v = args[0].valueIf(); v && v->isError() && v->asError() == CellError::ref)
        return std::unexpected(CellError::ref);
    auto array = ctx.array(args[0]);
    if (!array) return std::unexpected(array.error());
    std::string out;
    std::size_t units = 0;
    // Every piece, separators and braces included, passes through here so that the limit covers
    // the whole result. A piece that would exceed it is not added, and the caller turns the false
    // into `value`. The limit counts UTF-16 units, whereas `out` holds UTF-8 bytes.
    auto append = [&](std::string_view piece) {
        units += Platform::utf16Length(piece);
        if (units > maxTextLength) return false;
        out += piece;
        return true;
    };
    if (*strict) {
        if (!append("{")) return std::unexpected(CellError::value);
        // Writes an array constant, with ";" between rows and "," between columns: a 2 by 2 array
        // can give {1,"a";2,"b"}.
        for (std::int64_t r = 0; r < array->rows(); ++r) {
            if (r > 0 && !append(";")) return std::unexpected(CellError::value);
            for (std::int64_t k = 0; k < array->cols(); ++k) {
                if (k > 0 && !append(",")) return std::unexpected(CellError::value);
                if (!append(itemText((*array)(r, k), c.locale, true)))
                    return std::unexpected(CellError::value);
            }
        }
        if (!append("}")) return std::unexpected(CellError::value);
    } else {
        bool first = true;
        // The concise form ignores the shape and lists all items in one run, such as "1, a, 2, b".
        // The separator goes before each item but the first, so none is left at the end.
        for (const Value& v : array->items()) {
            if (!first && !append(", ")) return std::unexpected(CellError::value);
            first = false;
            if (!append(itemText(v, c.locale, false))) return std::unexpected(CellError::value);
        }
    }
    return Operand::value(Value::text(out));
}

}  // namespace

void registerConversion(FunctionRegistry& registry, const FormatLocale& locale) {
    // Each lambda below copies this pointer, so the conversion data lives as long as any of the
    // registered functions, and `locale` need not outlive this call.
    const Shared c = std::make_shared<const Conversion>(locale);
    registry.scalar("TEXT", Arity(2), FunctionCategory::text, "TEXT(value, format_text)",
                    "Formats a value as text with a number format code.", false,
                    [c](EvalContext& ctx, Args args) { return textFunction(*c, ctx, args); });
    registry.scalar("VALUE", Arity(1), FunctionCategory::text, "VALUE(text)",
                    "Converts text that represents a number, date or time to a number.", false,
                    [c](EvalContext& ctx, Args args) { return valueFunction(*c, ctx, args); });
    registry.scalar("NUMBERVALUE", Arity(1, 3), FunctionCategory::text,
                    "NUMBERVALUE(text, [decimal_separator], [group_separator])",
                    "Converts text to a number using the given separators.", false,
                    [c](EvalContext&, Args args) { return numberValue(*c, args); });
    registry.scalar("FIXED", Arity(1, 3), FunctionCategory::text, "FIXED(number, [decimals], [no_commas])",
                    "Rounds a number and formats it as text with a fixed number of decimals.", false,
                    [c](EvalContext&, Args args) { return fixed(*c, args, "", true); });
    registry.scalar("DOLLAR", Arity(1, 2), FunctionCategory::text, "DOLLAR(number, [decimals])",
                    "Rounds a number and formats it as currency text.", false, [c](EvalContext&, Args args) {
                        // DOLLAR has no third argument, so it passes false and grouping stays on.
                        return fixed(*c, args, c->locale.currencySymbol, false);
                    });
    // This function and ARRAYTOTEXT are registered raw because they work on operands, which lets
    // `textFormat` tell a missing argument or a reference from a value.
    registry.raw("VALUETOTEXT", Arity(1, 2), FunctionCategory::text,
                 {ParamKind::scalarOrError, ParamKind::scalar}, "VALUETOTEXT(value, [format])",
                 "Text of a value; format 1 quotes text strings (strict).", false,
                 [c](EvalContext& ctx, Ops args) { return valueToText(*c, ctx, args); });
    registry.raw("ARRAYTOTEXT", Arity(1, 2), FunctionCategory::text, {ParamKind::any, ParamKind::scalar},
                 "ARRAYTOTEXT(array, [format])",
                 "Text of an array: comma-separated (0) or as an array constant (1).", false,
                 [c](EvalContext& ctx, Ops args) { return arrayToText(*c, ctx, args); });
}

}  // namespace FunctionsText::TextFunctions
