#include "DiduzIO/CSV/CSVWriter.hpp"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzFormat/FormatLocale.hpp"
#include "DiduzFormat/NumberFormat.hpp"
#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/CSV/RowMajorCells.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/Preflight.hpp"
#include "DiduzIO/Support/DecimalNumber.hpp"
#include "DiduzIO/Support/ISODate.hpp"
#include "DiduzIO/Support/NumberFormats.hpp"

namespace DiduzIO {

using DiduzCore::Value;

namespace {

bool needsNeutralizing(std::string_view t) {
    if (t.empty()) return false;
    char c = t[0];
    if (c == '=' || c == '@' || c == '\t' || c == '\r') return true;
    if (c == '+' || c == '-') return !DecimalNumber::parse(t).has_value();
    return false;
}

void appendQuoted(std::string& out, std::string_view t) {
    out.push_back('"');
    size_t start = 0;
    while (true) {
        size_t q = t.find('"', start);
        if (q == std::string_view::npos) {
            out.append(t.substr(start));
            break;
        }
        out.append(t.substr(start, q + 1 - start));
        out.push_back('"');
        start = q + 1;
    }
    out.push_back('"');
}

// The text numberText gives, written into `buf` (at least 48 bytes) for a finite or non-finite x.
std::string_view plainNumber(char* buf, double x, bool decimalComma) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    if (x == 0 && std::signbit(x)) return "-0";
    std::to_chars_result r;
    if (x == std::trunc(x) && std::fabs(x) < 9e18)
        r = std::to_chars(buf, buf + 48, static_cast<std::int64_t>(x));
    else
        r = std::to_chars(buf, buf + 48, x);
    if (decimalComma)
        for (char* c = buf; c < r.ptr; ++c)
            if (*c == '.') *c = ',';
    return std::string_view(buf, static_cast<size_t>(r.ptr - buf));
}

// The percentage text of a finite x ("12.5%" for 0.125, with "," for the point under decimalComma) that
// reads back as exactly x: the shortest text of x × 100 that does, else the digits of x's shortest text
// with the decimal point moved two places. Empty when neither reads back.
std::string percentText(double x, bool decimalComma) {
    const auto readsBack = [&](const std::string& text) {
        const auto back = CSVReader::number(text, decimalComma, false);
        return back && back->isPercent && back->value == x;
    };
    char buf[48];
    for (int precision = 1; precision <= 17; ++precision) {
        const auto g = std::to_chars(buf, buf + sizeof buf, x * 100, std::chars_format::general, precision);
        std::string text(buf, g.ptr);
        if (text.find('e') != std::string::npos) continue;
        if (decimalComma)
            for (char& c : text)
                if (c == '.') c = ',';
        text += '%';
        if (readsBack(text)) return text;
    }
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    const std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    const size_t e = s.find('e');
    std::string digits;
    for (const char c : s.substr(0, e))
        if (c >= '0' && c <= '9') digits += c;
    int exponent = 0;
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exponent);
    const int point = exponent + 2 + 1;  // digits before the decimal point
    if (point < -20 || point > 22) return {};
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string text = x < 0 ? "-" : "";
    const char separator = decimalComma ? ',' : '.';
    if (point <= 0) {
        text += std::string("0") + separator + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        text += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        text += digits.substr(0, static_cast<size_t>(point)) + separator +
                digits.substr(static_cast<size_t>(point));
    }
    text += '%';
    return readsBack(text) ? text : std::string();
}

}  // namespace

std::string CSVWriter::numberText(double x, bool decimalComma) {
    char buf[48];
    return std::string(plainNumber(buf, x, decimalComma));
}

CSVWriteOptions::Formatter CSVWriter::renderer(const CSVWriteOptions& options, bool date1904) {
    if (options.formatter) return options.formatter;
    return [date1904](const DiduzCore::Cell& cell, const DiduzCore::CellStyle& style) {
        return DiduzFormat::NumberFormat::renderCached(style.numberFormat, cell.computed(),
                                                       DiduzFormat::FormatLocale::enUS(), date1904,
                                                       std::nullopt)
            .text;
    };
}

CSVWriter::Output CSVWriter::data(const DiduzCore::Workbook& workbook, bool tsv,
                                  const CSVWriteOptions& options) {
    if (workbook.sheets.empty()) throw DiduzIOError::invalidWorkbook("The workbook has no sheet to export.");
    const std::int64_t last = static_cast<std::int64_t>(workbook.sheets.size()) - 1;
    std::int64_t index = options.diduzIndex.value_or(workbook.activeDiduz);
    index = std::clamp<std::int64_t>(index, 0, last);
    const auto& sheet = *workbook.sheets[static_cast<size_t>(index)];

    IssueCollector issues;
    issues.add(Preflight::csv(workbook, tsv, options));

    const std::string delimiter = (tsv && options.delimiter == ",") ? std::string("\t") : options.delimiter;
    const char* lineEnding = options.lineEnding == CSVWriteOptions::LineEnding::lf     ? "\n"
                             : options.lineEnding == CSVWriteOptions::LineEnding::crlf ? "\r\n"
                                                                                       : "\r";
    RowMajorCells view(sheet.cells(), true);
    const std::int64_t fields = view.lastCol() + 1;
    CSVWriteOptions::Formatter toText;
    if (options.values == CSVWriteOptions::Values::asDisplayed) toText = renderer(options, workbook.date1904);

    std::unordered_map<std::int32_t, bool> dateStyles;
    auto isDateStyle = [&](std::int32_t id) {
        auto it = dateStyles.find(id);
        if (it != dateStyles.end()) return it->second;
        bool d = NumberFormats::isDateTime(workbook.styles[id].numberFormat);
        dateStyles.emplace(id, d);
        return d;
    };

    std::unordered_map<std::int32_t, bool> percentStyles;
    auto isPercentStyle = [&](std::int32_t id) {
        auto it = percentStyles.find(id);
        if (it != percentStyles.end()) return it->second;
        const bool p = NumberFormats::kind(workbook.styles[id].numberFormat) == NumberFormats::Kind::percent;
        percentStyles.emplace(id, p);
        return p;
    };

    const bool oneByteDelimiter = delimiter.size() == 1;
    auto minimalNeedsQuotes = [&](std::string_view t) {
        if (t.empty()) return false;
        if (t.front() == ' ' || t.back() == ' ') return true;
        if (oneByteDelimiter) {
            const char d = delimiter[0];
            for (char c : t)
                if (c == '\n' || c == '\r' || c == '"' || c == d) return true;
            return false;
        }
        for (char c : t)
            if (c == '\n' || c == '\r' || c == '"') return true;
        return !delimiter.empty() && t.find(delimiter) != std::string_view::npos;
    };

    // A formula is written in the syntax that reads it back in the file's decimal convention.
    const DiduzCore::FormulaSyntax& formulaSyntax =
        options.decimalComma ? DiduzCore::FormulaSyntax::semicolon : DiduzCore::FormulaSyntax::canonical;
    std::string out;
    out.reserve(static_cast<size_t>(view.keys().size()) * 12);
    std::string field;
    char number[48];
    view.forEachRow([&](std::int64_t, const RowMajorCells::RowCells& cells) {
        std::int64_t current = 0;
        for (const auto& [col, cell] : cells) {
            for (; current < col; ++current) out += delimiter;
            const Value& computed = cell.computed();
            Value arrayItem;
            if (computed.isArray()) arrayItem = computed.scalar();
            const Value& s = computed.isArray() ? arrayItem : computed;
            bool numeric = s.isNumber();
            bool isText = s.isText();
            // The field's text: a view of the stored text, of `number` or of a literal where it can
            // be, else of `field`.
            std::string_view text;
            if (cell.formula && options.formulaCells == CSVWriteOptions::FormulaCells::formulas) {
                field = "=" + DiduzCore::FormulaPrinter::write(cell.formula->expr(), formulaSyntax);
                text = field;
                numeric = isText = false;
            } else if (toText) {
                field = toText(DiduzCore::Cell(cell), workbook.styles[cell.style]);
                text = field;
            } else {
                switch (s.kind()) {
                    case Value::Kind::number: {
                        double x = s.asNumber();
                        if (cell.style != 0 && std::isfinite(x) && x >= 0 && x < 2'958'466 &&
                            isDateStyle(cell.style)) {
                            numeric = false;
                            if (x < 1) {
                                field = ISODate::text(x, workbook.date1904, true).substr(11);
                            } else {
                                field = ISODate::text(x, workbook.date1904, false);
                                if (field.size() > 10 && field[10] == 'T') field[10] = ' ';
                            }
                            text = field;
                        } else if (options.percentSigns && cell.style != 0 && std::isfinite(x) &&
                                   isPercentStyle(cell.style) &&
                                   !(field = percentText(x, options.decimalComma)).empty()) {
                            text = field;
                        } else {
                            text = plainNumber(number, x, options.decimalComma);
                        }
                        break;
                    }
                    case Value::Kind::text:
                        text = s.textView();
                        break;
                    case Value::Kind::boolean:
                        text = s.asBool() ? "TRUE" : "FALSE";
                        break;
                    case Value::Kind::error:
                        field.assign(DiduzCore::toString(s.asError()));
                        text = field;
                        break;
                    default:
                        break;
                }
            }
            if (isText && options.formulaText == CSVWriteOptions::FormulaText::neutralize &&
                needsNeutralizing(text)) {
                if (text.data() != field.data()) field.assign(text);  // else it already is the field
                field.insert(field.begin(), '\'');
                text = field;
            }
            bool quote;
            switch (options.quoting) {
                case CSVWriteOptions::Quoting::all:
                    quote = true;
                    break;
                case CSVWriteOptions::Quoting::nonNumeric:
                    quote = !numeric;
                    break;
                default:
                    quote = minimalNeedsQuotes(text);
                    break;
            }
            if (quote)
                appendQuoted(out, text);
            else
                out += text;
        }
        for (; current < fields - 1; ++current) out += delimiter;
        out += lineEnding;
    });

    Output result;
    switch (options.encoding) {
        case TextEncoding::utf8:
            result.data = std::move(out);
            break;
        case TextEncoding::utf8BOM:
            result.data.reserve(out.size() + 3);
            result.data = "\xEF\xBB\xBF";
            result.data += out;
            break;
        default: {
            auto encoded = TextEncodings::fromUTF8(out, options.encoding, false);
            if (!encoded) encoded = TextEncodings::fromUTF8(out, options.encoding, true);
            result.data = std::string(TextEncodings::byteOrderMark(options.encoding));
            if (encoded) result.data += *encoded;
            break;
        }
    }
    result.issues = issues.result();
    return result;
}

}  // namespace DiduzIO
