// One cell of an OpenDocument table: style, merge spans, formula and array area, typed value,
// annotation, and the displayed text as paragraphs with the cell's link.

#include <cmath>

#include "DiduzCore/Model/EffectiveStyle.hpp"
#include "DiduzIO/ODS/Detail/ODFValues.hpp"
#include "DiduzIO/ODS/ODSWriter.hpp"
#include "DiduzIO/ODS/OpenFormula.hpp"
#include "DiduzIO/Support/ISODate.hpp"
#include "DiduzIO/XML/XMLText.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO {

using DiduzCore::CellError;
using DiduzCore::Value;

namespace {

// The value goes out as it stands, so a caller must pass it already escaped. Formulas go through
// XMLText::escape first, while numbers and fixed words need no escaping.
void attribute(std::string& out, std::string_view name, std::string_view value) {
    out += " ";
    out += name;
    out += "=\"";
    out += value;
    out += "\"";
}

// Space and tab also answer false, so the caller must handle both before asking. U+FFFE and U+FFFF
// are excluded because XML 1.0 forbids them.
bool isPrintable(char32_t cp) {
    return cp > 32 && cp != 0xFFFE && cp != 0xFFFF;
}

// Whether the text can be written as one paragraph without the character pass: no control
// characters, markup characters, characters of U+F000...U+FFFF, edge spaces or double spaces.
bool isPlain(std::string_view text) {
    // Empty text is refused too and takes the character pass, which gives it one empty paragraph.
    if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Testing bytes is enough: in UTF-8, 0xEF leads just the characters U+F000 to U+FFFF,
        // among them the two that XML forbids. A harmless character of that range merely takes the
        // slower pass, with the same result.
        if (c < 32 || c == '&' || c == '<' || c == '>' || c == 0xEF) return false;
        if (c == ' ' && i + 1 < text.size() && text[i + 1] == ' ') return false;
    }
    return true;
}

std::optional<std::string> commentDate(const DiduzCore::CellComment& comment) {
    if (!comment.date) return std::nullopt;
    const double seconds = *comment.date + DiduzCore::CellComment::referenceDateUnixSeconds;
    // The dates of four-digit years, 0001-01-01 to 9999-12-31T23:59:59 (seconds since 1970).
    constexpr double first = -62'135'596'800.0, last = 253'402'300'799.0;
    // The floor lets in fractions of the last second: 253,402,300,799.5 still lies in year 9999. A
    // comment without a usable date is written without dc:date.
    if (!std::isfinite(seconds) || seconds < first || std::floor(seconds) > last) return std::nullopt;
    return ODF::isoUTC(Platform::Instant(std::chrono::duration<double>(seconds)));
}

// The typed-value attributes of a cell; returns the displayed text, a view of the value's own text
// or of `owned`.
std::string_view writeValue(const Value& value, NumberFormats::Kind kind, bool date1904, std::string& owned,
                            std::string& out) {
    // Stays empty for a value of none of the kinds below; such a cell gets no type attributes, and
    // writeCell may then close it at once.
    std::string_view displayed;
    if (value.isNumber()) {
        const double x = value.asNumber();
        // 2,958,465 is the serial of 9999-12-31 counted from 1900. A number outside the range is
        // written as a plain float, whatever its format.
        const bool inRange = x >= 0 && x < 2'958'466;
        using K = NumberFormats::Kind;
        if (inRange && kind == K::percent) {
            attribute(out, "office:value-type", "percentage");
            attribute(out, "calcext:value-type", "percentage");
            attribute(out, "office:value", ODF::numberText(x));
            // The attribute keeps the fraction and the text shows the hundredfold: 0.25 is stored
            // as 0.25 and displayed as 25%.
            owned = ODF::numberText(x * 100) + "%";
        } else if (inRange && (kind == K::date || kind == K::dateTime) && (x >= 1 || date1904) &&
                   !ODSWriter::isFictitiousLeapDay(x, date1904)) {
            owned = ISODate::text(x, date1904, false);
            attribute(out, "office:value-type", "date");
            attribute(out, "calcext:value-type", "date");
            attribute(out, "office:date-value", owned);
        } else if (inRange && kind == K::time) {
            owned = ODF::durationText(x);
            attribute(out, "office:value-type", "time");
            attribute(out, "calcext:value-type", "time");
            attribute(out, "office:time-value", owned);
        } else {
            owned = ODF::numberText(x);
            out += " office:value-type=\"float\" calcext:value-type=\"float\"";
            attribute(out, "office:value", owned);
        }
        // The view points into `owned`, which the caller must keep alive and unchanged for as long
        // as it uses the result.
        displayed = owned;
    } else if (value.isText()) {
        out += " office:value-type=\"string\" calcext:value-type=\"string\"";
        displayed = value.textView();
    } else if (value.isBool()) {
        attribute(out, "office:value-type", "boolean");
        attribute(out, "calcext:value-type", "boolean");
        attribute(out, "office:boolean-value", value.asBool() ? "true" : "false");
        displayed = value.asBool() ? "TRUE" : "FALSE";
    } else if (value.isError()) {
        // The standard value types have no error, so the cell is a string to general readers and
        // an error to those that know calcext. The error's name travels as the displayed text.
        attribute(out, "office:value-type", "string");
        attribute(out, "calcext:value-type", "error");
        attribute(out, "office:string-value", "");
        displayed = DiduzCore::toString(value.asError());
    }
    return displayed;
}

}  // namespace

// Everything up to the closing of the start tag appends attributes, so a new attribute must be
// added before that point and child elements after it. A covered cell keeps its style, value and
// text but declares no merge span.
void ODSWriter::writeCell(const DiduzCore::CellView& cell, std::int64_t row, std::int64_t col,
                          const std::optional<DiduzCore::RangeRef>& merge, const DiduzCore::Sheet& sheet,
                          Context& context, std::string& out, bool covered) {
    const std::string_view element = covered ? "table:covered-table-cell" : "table:table-cell";
    out += '<';
    out += element;
    // The effective style is named on the cell itself: it decides the value type (a date in a date
    // column is written as a date), and readers differ on whether a row's default style or a column's wins.
    const std::int32_t style = DiduzCore::effectiveStyle(sheet.meta(), row, col, cell.style);
    const bool validStyle = context.isValidStyle(style);
    if (validStyle) {
        context.usedStyles.insert(style);
        attribute(out, "table:style-name", "ce" + Platform::formatInt(style));
    }
    // With an invalid style the cell names none, and its value is typed by the number format of
    // style 0.
    const NumberFormats::Kind kind = context.kind(validStyle ? style : 0);
    if (merge && !covered) {
        if (merge->cols() > 1) attribute(out, "table:number-columns-spanned", Platform::formatInt(merge->cols()));
        if (merge->rows() > 1) attribute(out, "table:number-rows-spanned", Platform::formatInt(merge->rows()));
    }
    // The value is reduced to one that can be written before anything looks at it: a lambda
    // becomes a #CALC! error, and an infinity or NaN a #NUM! error. The formula block below tests
    // the reduced value, so this must stay ahead of it.
    Value value = (cell.formula ? cell.formula->value : cell.value).scalar();
    if (value.isLambda()) value = Value::error(CellError::calc);
    if (value.isNumber() && !std::isfinite(value.asNumber())) value = Value::error(CellError::num);

    if (cell.formula) {
        const auto& s = cell.formula->spill;
        // The cell is an anchor just when the spill range starts at it, is not inverted and fits
        // the sheet. With any other range the formula is handled as if it had not spilled.
        const bool anchor = s && s->r0 == row && s->c0 == col && s->r0 >= 0 && s->c0 >= 0 && s->r1 >= s->r0 &&
                            s->c1 >= s->c0 && s->r1 < DiduzCore::Limits::maxRows && s->c1 < DiduzCore::Limits::maxCols;
        // A spilling formula is a matrix over its result as it stands; any other is stored as its form says.
        const OpenFormula::CellFormula form = anchor ? OpenFormula::CellFormula{cell.formula->expr(), true, false}
                                                     : OpenFormula::cellFormula(cell.formula->expr(), context.intersections);
        std::string text = "of:=";
        // When the expression cannot be written, the partial text is dropped and the cell keeps
        // its last result as a plain value.
        if (OpenFormula::write(form.expr, text)) {
            attribute(out, "table:formula", XMLText::escape(text));
            // A blocked spill has no range to span: its anchor is a plain formula whose result is #SPILL!.
            const bool blocked = !anchor && value.isError() && value.asError() == CellError::spill;
            if (form.arrayForm && !blocked) {
                // The bounds of the spill are inclusive: an anchor in column 2 with c1 = 4 spans 4
                // - 2 + 1 = 3 columns. An array formula that is no anchor spans its own cell.
                attribute(out, "table:number-matrix-columns-spanned", Platform::formatInt(anchor ? s->c1 - col + 1 : 1));
                attribute(out, "table:number-matrix-rows-spanned", Platform::formatInt(anchor ? s->r1 - row + 1 : 1));
            }
        }
    } else if (value.isError() && !cell.isSpill) {
        // (The items of a spilled result are values of its matrix; a formula there would block the spill.)
        const CellError e = value.asError();
        // A typed-in error is stored as a formula that yields it, "of:=" followed by the error's
        // name. The three errors excluded here are left with the typed value alone, which includes
        // a constant lambda turned into #CALC! above.
        if (e != CellError::spill && e != CellError::calc && e != CellError::circular)
            attribute(out, "table:formula", XMLText::escape("of:=" + std::string(DiduzCore::toString(e))));
    }

    // Declared out here because `displayed` may view it until the paragraphs are written.
    std::string owned;
    const std::string_view displayed = writeValue(value, kind, context.workbook.date1904, owned, out);

    const DiduzCore::CellRef ref{row, col};
    const auto& meta = sheet.meta();
    const auto comment = meta.comments.empty() ? meta.comments.end() : meta.comments.find(ref);
    // A cell with a comment must stay open even without text, since the annotation is a child
    // element.
    if (displayed.empty() && comment == meta.comments.end()) {
        out += "/>";
        return;
    }
    out += ">";
    if (comment != meta.comments.end()) {
        // The order is fixed by the OpenDocument schema: the annotation precedes the cell's
        // paragraphs, and inside it come creator, date, then text.
        out += "<office:annotation><dc:creator>" + XMLText::escape(comment->second.author) + "</dc:creator>";
        if (auto date = commentDate(comment->second)) out += "<dc:date>" + *date + "</dc:date>";
        appendParagraphs(comment->second.text, std::nullopt, out);
        out += "</office:annotation>";
    }
    if (!displayed.empty()) {
        std::optional<std::string> link, title;
        if (!meta.hyperlinks.empty())
            if (auto h = meta.hyperlinks.find(ref); h != meta.hyperlinks.end()) {
                link = h->second.target;
                if (h->second.tooltip && !h->second.tooltip->empty()) title = h->second.tooltip;
            }
        appendParagraphs(displayed, link, out, title);
    }
    out += "</";
    out += element;
    out += '>';
}

std::string ODSWriter::paragraphs(std::string_view text, const std::optional<std::string>& link) {
    std::string out;
    appendParagraphs(text, link, out);
    return out;
}

// Each line of the text becomes one text:p. Spaces are counted rather than written, because their
// form depends on what follows them: another character, a tab or the end of the line. A link is
// opened at the first printable character and closed around tabs and text:s elements, so one line
// may hold several text:a elements with the same target.
void ODSWriter::appendParagraphs(std::string_view text, const std::optional<std::string>& link, std::string& out,
                                 const std::optional<std::string>& title) {
    if (!link && isPlain(text)) {
        out += "<text:p>";
        out += text;
        out += "</text:p>";
        return;
    }
    const std::string linkOpen =
        link ? "<text:a xlink:type=\"simple\" xlink:href=\"" + XMLText::escape(*link) + "\"" +
                   (title ? " office:title=\"" + XMLText::escape(*title) + "\"" : std::string()) + ">"
             : std::string();
    // Covers all lines, unlike `linkOpenNow`, which starts afresh in each paragraph.
    bool anyLink = false;
    std::size_t i = 0;
    bool more = true;
    while (more) {
        // One line: up to a line feed, a carriage return, or a carriage-return/line-feed pair.
        out += "<text:p>";
        bool content = false;  // a printable character or tab was written on this line
        bool linkOpenNow = false;
        std::int64_t spaces = 0;
        auto closeLink = [&] {
            if (linkOpenNow) {
                out += "</text:a>";
                linkOpenNow = false;
            }
        };
        auto flushSpaces = [&] {
            if (spaces == 0) return;
            // Readers drop white space at the start of a paragraph and collapse runs of it, so
            // leading spaces are all counted in a text:s. Within a line the first space stays
            // literal: "a   b" gives one space and a text:s of 2. No link can be open in the
            // leading case, as opening one goes with setting `content`.
            if (!content) {
                out += "<text:s text:c=\"" + Platform::formatInt(spaces) + "\"/>";
            } else if (spaces == 1) {
                out += " ";
            } else {
                out += " ";
                closeLink();
                out += "<text:s text:c=\"" + Platform::formatInt(spaces - 1) + "\"/>";
            }
            spaces = 0;
        };
        more = false;
        while (i < text.size()) {
            const std::size_t at = i;
            const char32_t cp = Platform::decodeUTF8(text, i);
            if (cp == '\n' || cp == '\r') {
                if (cp == '\r' && i < text.size() && text[i] == '\n') ++i;
                // Set even when the break ends the text, so "a\n" gives two paragraphs, the second
                // empty.
                more = true;
                break;
            }
            if (cp == ' ') {
                ++spaces;
            } else if (cp == '\t') {
                flushSpaces();
                closeLink();
                out += "<text:tab/>";
                content = true;
            } else if (isPrintable(cp)) {
                flushSpaces();
                if (link && !linkOpenNow) {
                    out += linkOpen;
                    linkOpenNow = anyLink = true;
                }
                // The first byte decides, since no multibyte UTF-8 sequence starts with an ASCII
                // byte. Other characters are copied from the source bytes between `at` and `i`,
                // without encoding them again.
                const char c = text[at];
                if (c == '&') out += "&amp;";
                else if (c == '<') out += "&lt;";
                else if (c == '>') out += "&gt;";
                else out.append(text.substr(at, i - at));
                content = true;
            }
            // Other controls, U+FFFE and U+FFFF are dropped without ending a run of spaces.
        }
        // Trailing spaces would be lost as literal ones, so here even the first is counted: "a  "
        // ends in a text:s of 2. This also writes a line made of spaces alone.
        if (spaces > 0) {
            closeLink();
            out += "<text:s text:c=\"" + Platform::formatInt(spaces) + "\"/>";
        }
        closeLink();
        // Text without a printable character, such as spaces alone, never opened the link; an
        // empty one in the last paragraph keeps its target.
        if (!more && link && !anyLink) out += linkOpen + "</text:a>";
        out += "</text:p>";
    }
}

// Counts what appendParagraphs cannot preserve: carriage returns, which turn into paragraph breaks
// like line feeds, and characters it drops.
ODSWriter::TextProblems ODSWriter::textProblems(std::string_view text) {
    TextProblems problems;
    bool suspicious = false;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // A cheap byte scan that spares most text the decoding. Tabs and line feeds pass it as
        // suspicious but are not counted below.
        if (c < 32 || c == 0xEF) {
            suspicious = true;
            break;
        }
    }
    if (!suspicious) return problems;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = Platform::decodeUTF8(text, i);
        // The carriage return of a pair counts as well: "a\r\nb" reports one.
        if (cp == '\r') ++problems.carriageReturns;
        else if ((cp < 32 && cp != '\t' && cp != '\n') || cp == 0xFFFE || cp == 0xFFFF) ++problems.unrepresentable;
    }
    return problems;
}

}  // namespace DiduzIO
