#include "DiduzIO/CSV/CSVWriter.hpp"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include "DiduzFormat/FormatLocale.hpp"
#include "DiduzFormat/NumberFormat.hpp"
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
            if (toText) {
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
