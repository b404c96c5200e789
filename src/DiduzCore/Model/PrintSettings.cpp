#include "DiduzCore/Model/PrintSettings.hpp"

#include <algorithm>

#include "DiduzCore/Model/RecordHash.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"

namespace DiduzCore {

using namespace RecordJSON;

std::size_t IndexRange::hash() const {
    return RecordHasher().add(lowerBound).add(upperBound).value();
}

double PrintSettings::effectiveScale(double areaWidthPt, double areaHeightPt, double pageWidthPt,
                                     double pageHeightPt) const {
    if (!fitToWidth && !fitToHeight) {
        std::int64_t pct = std::clamp<std::int64_t>(scalePercent, 10, 400);
        return static_cast<double>(pct) / 100.0;
    }
    double scale = 1.0;
    auto limit = [&](const std::optional<std::int64_t>& pages, double area, double page) {
        if (!pages || *pages < 1 || !(area > 0) || !(page > 0)) return;
        scale = std::min(scale, static_cast<double>(*pages) * page / area);
    };
    limit(fitToWidth, areaWidthPt, pageWidthPt);
    limit(fitToHeight, areaHeightPt, pageHeightPt);
    return std::clamp(scale, 0.1, 1.0);
}

HeaderFooterSections PrintSettings::expandHeaderFooter(std::string_view code,
                                                       const HeaderFooterFields& fields) {
    HeaderFooterSections out;
    std::string* section = &out.center;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (c != '&') {
            *section += c;
            continue;
        }
        if (i + 1 >= code.size()) break;  // a trailing "&" stands for nothing
        char k = code[++i];
        switch (k) {
            case 'L':
                section = &out.left;
                break;
            case 'C':
                section = &out.center;
                break;
            case 'R':
                section = &out.right;
                break;
            case 'P':
                *section += fields.page;
                break;
            case 'N':
                *section += fields.pageCount;
                break;
            case 'D':
                *section += fields.date;
                break;
            case 'T':
                *section += fields.time;
                break;
            case 'F':
                *section += fields.fileName;
                break;
            case 'A':
                *section += fields.sheetName;
                break;
            case '&':
                *section += '&';
                break;
            default:
                // Dropped together with the ampersand; a multi-byte character goes whole.
                while (i + 1 < code.size() && (static_cast<unsigned char>(code[i + 1]) & 0xC0) == 0x80) ++i;
                break;
        }
    }
    return out;
}

std::size_t PrintSettings::hash() const {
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
    return Json::array({r.lowerBound, r.upperBound});
}

std::optional<IndexRange> readIndexRange(const Json& o, std::string_view key, std::string_view path) {
    const Json* v = optionalMember(o, key);
    if (!v) return std::nullopt;
    std::string p = child(path, key);
    requireArray(*v, p);
    if (v->size() < 2)
        fail(DecodingError::Kind::valueNotFound, p, "Expected two integers, the first and the last index.");
    std::int64_t lo = readInt((*v)[0], child(p, 0));
    std::int64_t hi = readInt((*v)[1], child(p, 1));
    if (lo > hi) fail(DecodingError::Kind::dataCorrupted, p, "Range requires lowerBound <= upperBound");
    return IndexRange(lo, hi);
}

std::vector<std::int64_t> readIndexes(const Json& o, std::string_view key, std::string_view path) {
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
