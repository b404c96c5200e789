/*
 * Computes the print scale, expands header and footer codes into styled text, and hashes and
 * serialises the print settings. The expansion is a single pass over the code string that carries
 * a current section and a current style; plain text and field values are appended under both, and
 * codes change one or the other. Hashing, writing and reading each go through the settings member
 * by member, so a new setting has to be added to each of them. Reading checks the shape of index
 * ranges before building them.
 */
#include "DiduzCore/Model/PrintSettings.hpp"

#include <algorithm>
#include <charconv>

#include "DiduzCore/Model/RecordHash.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"

namespace DiduzCore {

using namespace RecordJSON;

std::size_t IndexRange::hash() const {
    return RecordHasher().add(lowerBound).add(upperBound).value();
}

double PrintSettings::effectiveScale(double areaWidthPt, double areaHeightPt, double pageWidthPt,
                                     double pageHeightPt) const {
    // Without a page limit the percentage decides, held to 10..400: 85 gives 0.85 and 500 gives
    // 4.0. Once either limit is set, scalePercent plays no part.
    if (!fitToWidth && !fitToHeight) {
        std::int64_t pct = std::clamp<std::int64_t>(scalePercent, 10, 400);
        return static_cast<double>(pct) / 100.0;
    }
    double scale = 1.0;
    // Lowers the scale until the area fits the given number of pages. An area 1000 pt wide on one
    // page of 500 pt gives 0.5; on two pages it gives 1.0. An unset or non-positive page count
    // sets no limit, and the negated comparisons also turn away NaN sizes.
    auto limit = [&](const std::optional<std::int64_t>& pages, double area, double page) {
        if (!pages || *pages < 1 || !(area > 0) || !(page > 0)) return;
        scale = std::min(scale, static_cast<double>(*pages) * page / area);
    };
    limit(fitToWidth, areaWidthPt, pageWidthPt);
    limit(fitToHeight, areaHeightPt, pageHeightPt);
    // Fitting only shrinks, so a small area keeps 1.0, and the result stops at 0.1 even if the
    // area then takes more pages than asked for.
    return std::clamp(scale, 0.1, 1.0);
}

std::string HeaderFooterSection::text() const {
    std::string out;
    for (const auto& run : runs) out += run.text;
    return out;
}

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The style words of a font code ("Bold Italic", "Regular"), matched without regard to case.
void applyFontStyle(std::string_view words, HeaderFooterStyle& style) {
    // Looks for the word anywhere in the text, so "SemiBold Italic" counts as both bold and
    // italic.
    auto has = [&](std::string_view word) {
        return std::ranges::search(words, word, [](char x, char y) {
                   return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
               }).size() > 0;
    };
    // Both flags are assigned rather than just switched on, so "Regular" clears a bold or italic
    // set earlier.
    style.bold = has("bold") || has("heavy") || has("black");
    style.italic = has("italic") || has("oblique");
}

}  // namespace

HeaderFooterSections PrintSettings::expandHeaderFooter(std::string_view code,
                                                       const HeaderFooterFields& fields) {
    HeaderFooterSections out;
    // Text before the first section code belongs to the centre.
    HeaderFooterSection* section = &out.center;
    HeaderFooterStyle style;
    auto add = [&](std::string_view text) {
        if (text.empty()) return;
        // Text in an unchanged style extends the last run, so a new run begins only where the
        // style differs from the one before it.
        if (!section->runs.empty() && section->runs.back().style == style)
            section->runs.back().text += text;
        else
            section->runs.push_back({std::string(text), style});
    };
    // Each section code resets the style, so formatting does not carry from one section into the
    // next. Returning to a section appends to the runs it already has.
    auto start = [&](HeaderFooterSection& s) {
        section = &s;
        style = {};
    };
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (c != '&') {
            std::size_t j = code.find('&', i);
            if (j == std::string_view::npos) j = code.size();
            add(code.substr(i, j - i));
            // Each branch leaves i on the last character it consumed, because the loop's own
            // increment then moves to the next one.
            i = j - 1;
            continue;
        }
        if (i + 1 >= code.size()) break;  // a trailing "&" stands for nothing
        char k = code[++i];
        if (isDigit(k)) {
            // A size in points: up to three digits.
            std::size_t j = i;
            // In "&1234" the size is 123 and the "4" is printed as text.
            int size = 0;
            while (j < code.size() && j < i + 3 && isDigit(code[j])) size = size * 10 + (code[j++] - '0');
            // A size of zero leaves the current one in place, and larger sizes stop at 409.
            if (size > 0) style.size = std::min(size, 409);
            i = j - 1;
            continue;
        }
        switch (k) {
            case 'L':
                start(out.left);
                break;
            case 'C':
                start(out.center);
                break;
            case 'R':
                start(out.right);
                break;
            case 'P': {
                std::string page = fields.page;
                // An optional offset follows the page code: "&P+1" on page 3 gives "4". The sign
                // counts as an offset only when a digit follows it; otherwise it is printed as
                // ordinary text.
                if (i + 2 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-') &&
                    isDigit(code[i + 2])) {
                    const bool minus = code[i + 1] == '-';
                    std::size_t j = i + 2;
                    long long offset = 0;
                    // The bound keeps the offset from overflowing: it ends at seven significant
                    // digits at most, and further digits become text.
                    while (j < code.size() && isDigit(code[j]) && offset < 1'000'000)
                        offset = offset * 10 + (code[j++] - '0');
                    i = j - 1;
                    long long number = 0;
                    const auto [end, ec] = std::from_chars(page.data(), page.data() + page.size(), number);
                    // The offset applies only if the whole page text is a number. Otherwise the
                    // page text is added as it stands, with the offset already consumed.
                    if (ec == std::errc() && end == page.data() + page.size())
                        page = std::to_string(minus ? number - offset : number + offset);
                }
                add(page);
                break;
            }
            case 'N':
                add(fields.pageCount);
                break;
            case 'D':
                add(fields.date);
                break;
            case 'T':
                add(fields.time);
                break;
            case 'F':
                add(fields.fileName);
                break;
            case 'A':
                add(fields.sheetName);
                break;
            case '&':
                add("&");
                break;
            case 'B':
                style.bold = !style.bold;
                break;
            case 'I':
                style.italic = !style.italic;
                break;
            case 'U':
            case 'E':
                style.underline = !style.underline;
                break;
            case 'S':
                style.strikethrough = !style.strikethrough;
                break;
            // The colour is skipped, not applied. Stopping at "&" keeps a colour that is too short
            // from swallowing the code after it.
            case 'K':
                // A colour: six hex digits, or a theme colour and tint ("01+000"), six characters too.
                for (int n = 0; n < 6 && i + 1 < code.size() && code[i + 1] != '&'; ++n) ++i;
                break;
            case '"': {
                // "&"family,style"": an unclosed code runs to the end and is dropped whole.
                const std::size_t close = code.find('"', i + 1);
                const std::string_view font = code.substr(
                    i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
                // For an unclosed code this moves past the end, which finishes the outer loop.
                i = close == std::string_view::npos ? code.size() : close;
                const std::size_t comma = font.find(',');
                const std::string_view family = font.substr(0, comma);
                // A family of "-" keeps the current font, so "-,Bold" changes the style alone.
                if (family != "-") style.family = std::string(family);
                // Without a comma there are no style words, and bold and italic stay as they were.
                if (comma != std::string_view::npos) applyFontStyle(font.substr(comma + 1), style);
                break;
            }
            default:
                // Dropped together with the ampersand; a multi-byte character goes whole.
                while (i + 1 < code.size() && (static_cast<unsigned char>(code[i + 1]) & 0xC0) == 0x80) ++i;
                break;
        }
    }
    return out;
}

std::size_t PrintSettings::hash() const {
    // A member left out here would make settings that differ only in it hash alike.
    return RecordHasher()
        .add(landscape)
        .add(paperWidthPt)
        .add(paperHeightPt)
        .add(paperName)
        .add(marginTop)
        .add(marginBottom)
        .add(marginLeft)
        .add(marginRight)
        .add(headerMargin)
        .add(footerMargin)
        .add(header)
        .add(footer)
        .add(scalePercent)
        .add(fitToWidth)
        .add(fitToHeight)
        .add(printArea)
        .add(repeatRows)
        .add(repeatCols)
        .add(rowBreaks)
        .add(colBreaks)
        .add(showGridlines)
        .add(showHeadings)
        .add(centerHorizontally)
        .add(centerVertically)
        .value();
}

namespace {

Json writeIndexRange(const IndexRange& r) {
    // Written as a pair with both ends included, so rows 0 to 2 become [0,2].
    return Json::array({r.lowerBound, r.upperBound});
}

std::optional<IndexRange> readIndexRange(const Json& o, std::string_view key, std::string_view path) {
    const Json* v = optionalMember(o, key);
    // A missing range is a valid setting, not an error.
    if (!v) return std::nullopt;
    std::string p = child(path, key);
    requireArray(*v, p);
    // The length is checked before the two elements are read; elements after the second are
    // ignored.
    if (v->size() < 2)
        fail(DecodingError::Kind::valueNotFound, p, "Expected two integers, the first and the last index.");
    std::int64_t lo = readInt((*v)[0], child(p, 0));
    std::int64_t hi = readInt((*v)[1], child(p, 1));
    // Equal bounds pass and stand for a single row or column.
    if (lo > hi) fail(DecodingError::Kind::dataCorrupted, p, "Range requires lowerBound <= upperBound");
    return IndexRange(lo, hi);
}

std::vector<std::int64_t> readIndexes(const Json& o, std::string_view key, std::string_view path) {
    // Each element is read with its own path, so that an error can point at the entry concerned.
    return arrayMember<std::int64_t>(o, key, path,
                                     [](const Json& e, const std::string& p) { return readInt(e, p); });
}

}  // namespace

nlohmann::ordered_json PrintSettings::toJSON() const {
    Json j = Json::object();
    j["landscape"] = landscape;
    j["paperWidthPt"] = paperWidthPt;
    j["paperHeightPt"] = paperHeightPt;
    j["paperName"] = paperName;
    j["marginTop"] = marginTop;
    j["marginBottom"] = marginBottom;
    j["marginLeft"] = marginLeft;
    j["marginRight"] = marginRight;
    j["headerMargin"] = headerMargin;
    j["footerMargin"] = footerMargin;
    j["header"] = header;
    j["footer"] = footer;
    j["scalePercent"] = scalePercent;
    // Optional settings are left out when unset, and reading takes their absence as unset. The
    // break lists below are written even when empty.
    if (fitToWidth) j["fitToWidth"] = *fitToWidth;
    if (fitToHeight) j["fitToHeight"] = *fitToHeight;
    if (printArea) j["printArea"] = writeRange(*printArea);
    if (repeatRows) j["repeatRows"] = writeIndexRange(*repeatRows);
    if (repeatCols) j["repeatCols"] = writeIndexRange(*repeatCols);
    j["rowBreaks"] = rowBreaks;
    j["colBreaks"] = colBreaks;
    j["showGridlines"] = showGridlines;
    j["showHeadings"] = showHeadings;
    j["centerHorizontally"] = centerHorizontally;
    j["centerVertically"] = centerVertically;
    return j;
}

PrintSettings PrintSettings::fromJSON(const nlohmann::ordered_json& j, std::string_view path) {
    requireObject(j, path);
    PrintSettings s;
    s.landscape = boolMember(j, "landscape", path);
    s.paperWidthPt = doubleMember(j, "paperWidthPt", path);
    s.paperHeightPt = doubleMember(j, "paperHeightPt", path);
    s.paperName = stringMember(j, "paperName", path);
    s.marginTop = doubleMember(j, "marginTop", path);
    s.marginBottom = doubleMember(j, "marginBottom", path);
    s.marginLeft = doubleMember(j, "marginLeft", path);
    s.marginRight = doubleMember(j, "marginRight", path);
    s.headerMargin = doubleMember(j, "headerMargin", path);
    s.footerMargin = doubleMember(j, "footerMargin", path);
    s.header = stringMember(j, "header", path);
    s.footer = stringMember(j, "footer", path);
    s.scalePercent = intMember(j, "scalePercent", path);
    s.fitToWidth = optionalInt(j, "fitToWidth", path);
    s.fitToHeight = optionalInt(j, "fitToHeight", path);
    // The range is read only when the member is there; otherwise the print area keeps its default
    // from the new record.
    if (const Json* a = optionalMember(j, "printArea")) s.printArea = readRange(*a, child(path, "printArea"));
    s.repeatRows = readIndexRange(j, "repeatRows", path);
    s.repeatCols = readIndexRange(j, "repeatCols", path);
    s.rowBreaks = readIndexes(j, "rowBreaks", path);
    s.colBreaks = readIndexes(j, "colBreaks", path);
    s.showGridlines = boolMember(j, "showGridlines", path);
    s.showHeadings = boolMember(j, "showHeadings", path);
    s.centerHorizontally = boolMember(j, "centerHorizontally", path);
    s.centerVertically = boolMember(j, "centerVertically", path);
    return s;
}

void to_json(nlohmann::ordered_json& j, const PrintSettings& v) {
    j = v.toJSON();
}
void from_json(const nlohmann::ordered_json& j, PrintSettings& v) {
    v = PrintSettings::fromJSON(j);
}

}  // namespace DiduzCore
