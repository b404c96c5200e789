#pragma once

// The page setup of one sheet. Lengths are in points (1/72 inch).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "DiduzCore/Model/Address.hpp"

namespace DiduzCore {

// An inclusive range of 0-based indexes (rows or columns); JSON: [lowerBound, upperBound].
struct IndexRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;

    constexpr IndexRange() = default;
    constexpr IndexRange(std::int64_t lowerBound, std::int64_t upperBound)
        : lowerBound(lowerBound), upperBound(upperBound) {}

    constexpr bool contains(std::int64_t i) const { return lowerBound <= i && i <= upperBound; }
    constexpr std::int64_t count() const { return upperBound - lowerBound + 1; }

    friend constexpr bool operator==(const IndexRange&, const IndexRange&) = default;
    std::size_t hash() const;
};

// The texts that the codes of a header or footer stand for on one page.
struct HeaderFooterFields {
    std::string page;       // &P
    std::string pageCount;  // &N
    std::string date;       // &D
    std::string time;       // &T
    std::string fileName;   // &F
    std::string sheetName;  // &A
};

// How a piece of header or footer text is drawn; each section starts with the default.
struct HeaderFooterStyle {
    std::string family;  // empty: the printing font
    double size = 0;     // points; 0: the printing size
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    friend bool operator==(const HeaderFooterStyle&, const HeaderFooterStyle&) = default;
};

struct HeaderFooterRun {
    std::string text;
    HeaderFooterStyle style;
    friend bool operator==(const HeaderFooterRun&, const HeaderFooterRun&) = default;
};

// One section's text as runs of one style each; no run is empty.
struct HeaderFooterSection {
    std::vector<HeaderFooterRun> runs;
    std::string text() const;
    bool empty() const { return runs.empty(); }
    friend bool operator==(const HeaderFooterSection&, const HeaderFooterSection&) = default;
};

// A header or footer expanded for one page.
struct HeaderFooterSections {
    HeaderFooterSection left;
    HeaderFooterSection center;
    HeaderFooterSection right;
    friend bool operator==(const HeaderFooterSections&, const HeaderFooterSections&) = default;
};

struct PrintSettings {
    bool landscape = false;
    double paperWidthPt = 612;
    double paperHeightPt = 792;
    std::string paperName = "Letter";
    double marginTop = 54;
    double marginBottom = 54;
    double marginLeft = 50.4;
    double marginRight = 50.4;
    double headerMargin = 21.6;
    double footerMargin = 21.6;
    std::string header;  // header and footer code form ("&L", "&C", "&R", "&P", ...); empty: none
    std::string footer;
    std::int64_t scalePercent = 100;  // used when neither fit-to member is present
    std::optional<std::int64_t> fitToWidth;
    std::optional<std::int64_t> fitToHeight;
    std::optional<RangeRef> printArea;  // absent: the used range
    std::optional<IndexRange> repeatRows;
    std::optional<IndexRange> repeatCols;
    std::vector<std::int64_t> rowBreaks;  // first row of each manual new page
    std::vector<std::int64_t> colBreaks;  // first column of each manual new page
    bool showGridlines = false;
    bool showHeadings = false;
    bool centerHorizontally = false;
    bool centerVertically = false;

    // The scale printing uses, as a fraction (1 = 100 percent), for a print area of the given size
    // in points and a printable page area of the given size. Without fit-to members: scalePercent
    // clamped to 10 ... 400. With them: the largest scale that fits the area into fitToWidth pages
    // across and fitToHeight pages down (a value below 1 sets no limit), within 10 ... 100 percent.
    double effectiveScale(double areaWidthPt, double areaHeightPt, double pageWidthPt,
                          double pageHeightPt) const;

    // Expands header and footer code: "&L", "&C" and "&R" start the left, centre and right sections
    // (text before the first belongs to the centre); "&P", "&N", "&D", "&T", "&F" and "&A" take the
    // fields ("&P+n" and "&P-n" offset the page number); "&&" is one ampersand. The style codes
    // shape the text after them within the section: "&\"family,style\"" ("-" keeps the family, the
    // style words Bold and Italic set those, Regular clears them), "&nn" the size in points, "&B",
    // "&I", "&U" (and "&E", double underline, drawn single) and "&S" switch bold, italic, underline
    // and strikethrough. "&K" with its six-character colour and any other code ("&X", "&Y", "&O",
    // "&H", "&G", "&Z") are dropped whole; nothing of a code is ever text.
    static HeaderFooterSections expandHeaderFooter(std::string_view code, const HeaderFooterFields& fields);

    friend bool operator==(const PrintSettings&, const PrintSettings&) = default;
    std::size_t hash() const;

    // The 19 required members always written, the five optional ones only when present.
    // Throws DecodingError.
    nlohmann::ordered_json toJSON() const;
    static PrintSettings fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

void to_json(nlohmann::ordered_json& j, const PrintSettings& v);
void from_json(const nlohmann::ordered_json& j, PrintSettings& v);

}  // namespace DiduzCore

template <>
struct std::hash<DiduzCore::IndexRange> {
    std::size_t operator()(const DiduzCore::IndexRange& v) const { return v.hash(); }
};
template <>
struct std::hash<DiduzCore::PrintSettings> {
    std::size_t operator()(const DiduzCore::PrintSettings& v) const { return v.hash(); }
};
