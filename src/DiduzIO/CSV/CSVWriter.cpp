#include "DiduzIO/CSV/CSVWriter.hpp"

#include <charconv>
#include <cmath>
#include <functional>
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
#include "Platform/Dispatch/ParallelLoop.hpp"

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
    if (x == 0) return "0";  // negative zero too, as every reader shows it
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

// Writes the rows of one sheet as text: one per thread when rows are written on several threads, each
// with its own caches and scratch (a style's kind is looked up once per writer).
class RowWriter {
  public:
    RowWriter(const DiduzCore::Workbook& workbook, const CSVWriteOptions& options,
              const std::string& delimiter, const CSVWriteOptions::Formatter& toText, std::int64_t fields,
              const char* lineEnding, bool sniffed)
        : workbook_(workbook),
          options_(options),
          delimiter_(delimiter),
          sniffed_(sniffed),
          toText_(toText),
          fields_(fields),
          lineEnding_(lineEnding),
          // A formula is written in the syntax that reads it back in the file's decimal convention.
          formulaSyntax_(options.decimalComma ? DiduzCore::FormulaSyntax::semicolon
                                              : DiduzCore::FormulaSyntax::canonical) {}

    void row(std::string& out, const RowMajorCells::RowCells& cells) {
        std::int64_t current = 0;
        for (const auto& [col, cell] : cells) {
            for (; current < col; ++current) out += delimiter_;
            cellText(out, cell);
        }
        for (; current < fields_ - 1; ++current) out += delimiter_;
        out += lineEnding_;
    }

  private:
    // Whether a style shows numbers as dates or times (elapsed times included).
    bool isDateStyle(std::int32_t id) {
        auto it = dateStyles_.find(id);
        if (it != dateStyles_.end()) return it->second;
        const bool d = NumberFormats::isDateTime(workbook_.styles[id].numberFormat);
        dateStyles_.emplace(id, d);
        return d;
    }

    bool isPercentStyle(std::int32_t id) {
        auto it = percentStyles_.find(id);
        if (it != percentStyles_.end()) return it->second;
        const bool p = NumberFormats::kind(workbook_.styles[id].numberFormat) == NumberFormats::Kind::percent;
        percentStyles_.emplace(id, p);
        return p;
    }

    bool minimalNeedsQuotes(std::string_view t, bool numeric) const {
        if (t.empty()) return false;
        if (t.front() == ' ' || t.back() == ' ') return true;
        // A CSV file is read back with its delimiter guessed from the bytes outside quotes, so a text
        // holding another candidate delimiter in every row (a one-column sheet of "a;b" or tabbed
        // texts) would be split into columns when the file is opened again. Numbers stay bare, since
        // some readers take a quoted number for text.
        if (sniffed_ && !numeric && t.find_first_of(",;\t|") != std::string_view::npos) return true;
        if (delimiter_.size() == 1) {
            const char d = delimiter_[0];
            for (char c : t)
                if (c == '\n' || c == '\r' || c == '"' || c == d) return true;
            return false;
        }
        for (char c : t)
            if (c == '\n' || c == '\r' || c == '"') return true;
        return !delimiter_.empty() && t.find(delimiter_) != std::string_view::npos;
    }

    // The text of a stored number: a date or time, a percentage or the plain number.
    std::string_view numberField(const DiduzCore::CellView& cell, double x, bool& numeric) {
        if (x == 0) x = 0.0;  // negative zero is written as zero under every format
        // A date, a time of day and an elapsed time alike are written as the ISO text of their serial,
        // which reads back as the same number.
        if (cell.style != 0 && std::isfinite(x) && x >= 0 && x < 2'958'466 && isDateStyle(cell.style)) {
            numeric = false;
            if (x < 1) {
                field_ = ISODate::text(x, workbook_.date1904, true).substr(11);
            } else {
                field_ = ISODate::text(x, workbook_.date1904, false);
                if (field_.size() > 10 && field_[10] == 'T') field_[10] = ' ';
            }
            return field_;
        }
        if (options_.percentSigns && cell.style != 0 && std::isfinite(x) && isPercentStyle(cell.style) &&
            !(field_ = percentText(x, options_.decimalComma)).empty())
            return field_;
        return plainNumber(number_, x, options_.decimalComma);
    }

    void cellText(std::string& out, const DiduzCore::CellView& cell) {
        const Value& computed = cell.computed();
        Value arrayItem;
        if (computed.isArray()) arrayItem = computed.scalar();
        const Value& s = computed.isArray() ? arrayItem : computed;
        bool numeric = s.isNumber();
        bool isText = s.isText();
        // The field's text: a view of the stored text, of `number_` or of a literal where it can be, else
        // of `field_`.
        std::string_view text;
        if (cell.formula && options_.formulaCells == CSVWriteOptions::FormulaCells::formulas) {
            field_ = "=" + DiduzCore::FormulaPrinter::write(cell.formula->expr(), formulaSyntax_);
            text = field_;
            numeric = isText = false;
        } else if (toText_) {
            field_ = toText_(DiduzCore::Cell(cell), workbook_.styles[cell.style]);
            text = field_;
        } else {
            switch (s.kind()) {
                case Value::Kind::number:
                    text = numberField(cell, s.asNumber(), numeric);
                    break;
                case Value::Kind::text:
                    text = s.textView();
                    break;
                case Value::Kind::boolean:
                    text = s.asBool() ? "TRUE" : "FALSE";
                    break;
                case Value::Kind::error:
                    field_.assign(DiduzCore::toString(s.asError()));
                    text = field_;
                    break;
                default:
                    break;
            }
        }
        if (isText && options_.formulaText == CSVWriteOptions::FormulaText::neutralize &&
            needsNeutralizing(text)) {
            if (text.data() != field_.data()) field_.assign(text);  // else it already is the field
            field_.insert(field_.begin(), '\'');
            text = field_;
        }
        bool quote;
        switch (options_.quoting) {
            case CSVWriteOptions::Quoting::all:
                quote = true;
                break;
            case CSVWriteOptions::Quoting::nonNumeric:
                quote = !numeric;
                break;
            default:
                quote = minimalNeedsQuotes(text, numeric);
                break;
        }
        if (quote)
            appendQuoted(out, text);
        else
            out += text;
    }

    const DiduzCore::Workbook& workbook_;
    const CSVWriteOptions& options_;
    const std::string& delimiter_;
    bool sniffed_;
    const CSVWriteOptions::Formatter& toText_;
    const std::int64_t fields_;
    const char* const lineEnding_;
    const DiduzCore::FormulaSyntax& formulaSyntax_;
    std::unordered_map<std::int32_t, bool> dateStyles_;
    std::unordered_map<std::int32_t, bool> percentStyles_;
    std::string field_;
    char number_[48];
};

// The text of every row of the view. A large sheet has its rows written on the pool's threads, a run of
// rows each, and the runs joined in order: the same text one thread writes. A caller's formatter is only
// ever called on the caller's thread (it need not be safe to call from several at once).
std::string rowsText(const RowMajorCells& view, const std::function<RowWriter()>& makeWriter, bool parallel) {
    const auto rows = static_cast<std::size_t>(view.lastRow() + 1);
    const Platform::WorkPlan plan = Platform::WorkPlan::of(parallel ? rows : 0, 8192);
    if (plan.threads <= 1) {
        std::string out;
        out.reserve(static_cast<size_t>(view.keys().size()) * 12);
        RowWriter writer = makeWriter();
        view.forEachRow([&](std::int64_t, const RowMajorCells::RowCells& cells) { writer.row(out, cells); });
        return out;
    }
    std::vector<std::string> pieces(plan.pieces);
    Platform::splitWork(plan, [&](std::size_t, std::size_t piece, std::size_t begin, std::size_t end) {
        RowWriter writer = makeWriter();
        std::string& out = pieces[piece];
        view.forEachRowIn(
            static_cast<std::int64_t>(begin), static_cast<std::int64_t>(end),
            [&](std::int64_t, const RowMajorCells::RowCells& cells) { writer.row(out, cells); });
    });
    std::size_t size = 0;
    for (const std::string& p : pieces) size += p.size();
    std::string out;
    out.reserve(size);
    for (const std::string& p : pieces) out += p;
    return out;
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
    std::int64_t index = options.sheetIndex.value_or(workbook.activeSheet);
    index = std::clamp<std::int64_t>(index, 0, last);
    const auto& sheet = *workbook.sheets[static_cast<size_t>(index)];

    IssueCollector issues;
    issues.add(Preflight::csv(workbook, tsv, options));

    const std::string delimiter = (tsv && options.delimiter == ",") ? std::string("\t") : options.delimiter;
    const char* lineEnding = options.lineEnding == CSVWriteOptions::LineEnding::lf     ? "\n"
                             : options.lineEnding == CSVWriteOptions::LineEnding::crlf ? "\r\n"
                                                                                       : "\r";
    // A file of formula texts leaves the cells a spill wrote to the formula that writes them when the file
    // is read: written as values, they would block that spill.
    RowMajorCells view(sheet.cells(), true, options.formulaCells != CSVWriteOptions::FormulaCells::formulas, &sheet.meta());
    const std::int64_t fields = view.lastCol() + 1;
    CSVWriteOptions::Formatter toText;
    if (options.values == CSVWriteOptions::Values::asDisplayed) toText = renderer(options, workbook.date1904);
    std::string out = rowsText(
        view, [&] { return RowWriter(workbook, options, delimiter, toText, fields, lineEnding, !tsv); }, !toText);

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
