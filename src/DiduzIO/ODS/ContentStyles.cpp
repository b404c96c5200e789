// Styles of an OpenDocument spreadsheet: font faces, cell styles with their parents, the default
// cell style, column widths, row heights, hidden tables and data styles; and the resolution of a
// style name into an id of the workbook's style table.

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>

#include "DiduzIO/ODS/Detail/ContentHandler.hpp"
#include "DiduzIO/ODS/Detail/ODFValues.hpp"
#include "DiduzIO/Support/DecimalNumber.hpp"
#include "DiduzIO/Support/SheetUnits.hpp"
#include "Platform/Text/NumberText.hpp"

namespace DiduzIO {

using Severity = CompatibilityIssue::Severity;

namespace {

// Lengths from files are bounded to what a sheet can show: widths and heights that are negative or
// absurdly large would break layout arithmetic downstream.
constexpr double maxColumnWidth = 16'000;  // points
constexpr double maxRowHeight = 2'000;     // points
constexpr double minFontSize = 1, maxFontSize = 409;

std::string trimQuotes(std::string_view t) {
    while (!t.empty() && (t.front() == '\'' || t.front() == '"')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == '\'' || t.back() == '"')) t.remove_suffix(1);
    return std::string(t);
}

std::optional<DiduzCore::RGBA> hexColor(std::string_view t) {
    if (t.size() != 7 || t[0] != '#') return std::nullopt;
    for (char c : t.substr(1))
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return DiduzCore::RGBA::fromHexString(t);
}

std::int64_t roundHalfAway(double x) {
    return static_cast<std::int64_t>(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}

// What users set through the cell format dialogue that the workbook has no place for, by property; its
// bit is that in ODSCellStyle::dropped. A property holding its default value shows nothing and is no loss,
// and nor are the hints of layout (the edge rotated text grows from, padding, hyphenation, the fonts of
// Asian and complex scripts).
struct DroppedProperty {
    std::string_view attribute;
    bool (*shows)(std::string_view value);
    std::string_view detail;  // empty: the attribute named as not loaded
};

bool notNone(std::string_view v) { return !v.empty() && v != "none"; }
// A line of a border text that draws ("0.000cm none #c7c7c7", as Gnumeric writes, draws nothing).
bool drawsLine(std::string_view v) {
    const auto b = ODF::border(v);
    return b && b->has_value();
}

constexpr DroppedProperty droppedProperties[] = {
    {"style:shadow", notNone, {}},
    {"style:diagonal-tl-br", drawsLine, {}},
    {"style:diagonal-bl-tr", drawsLine, {}},
    {"style:print-content", [](std::string_view v) { return v == "false"; }, {}},
    {"style:cell-protect", [](std::string_view v) { return v == "hidden-and-protected"; },
     "The property \u201Cstyle:cell-protect\u201D (\u201Chidden-and-protected\u201D) of cell styles is loaded as "
     "protected with the formula hidden: on a protected sheet the cell's value shows."},
    {"style:direction", [](std::string_view v) { return v == "ttb"; }, {}},
    {"style:background-image", [](std::string_view v) { return !v.empty(); },
     "The background images of cell styles are not loaded and will be dropped on save."},
    {"style:writing-mode",
     [](std::string_view v) { return !v.empty() && v != "page" && v != "lr-tb" && v != "lr"; }, {}},
    {"style:text-overline-style", notNone, {}},
    {"fo:text-shadow", notNone, {}},
    {"style:text-outline", [](std::string_view v) { return v == "true"; }, {}},
    {"style:font-relief", notNone, {}},
    {"style:text-emphasize", notNone, {}},
    {"style:text-underline-style", [](std::string_view v) { return notNone(v) && v != "solid"; }, {}},
    {"style:text-line-through-type", [](std::string_view v) { return v == "double"; }, {}},
    {"style:text-line-through-text", [](std::string_view v) { return !v.empty(); }, {}},
};

bool isDataStyleElement(std::string_view name) {
    return name == "number:number-style" || name == "number:percentage-style" || name == "number:currency-style" ||
           name == "number:date-style" || name == "number:time-style" || name == "number:boolean-style" ||
           name == "number:text-style";
}

}  // namespace

void ODSCellStyle::apply(DiduzCore::CellStyle& s) const {
    if (fontName) s.fontName = *fontName;
    if (fontSize) s.fontSize = *fontSize;
    if (bold) s.bold = *bold;
    if (italic) s.italic = *italic;
    if (underline) s.underline = *underline;
    if (strike) s.strikethrough = *strike;
    if (textColor) s.textColor = *textColor;
    if (fill) s.fill = *fill;
    if (left) s.borders.left = *left;
    if (right) s.borders.right = *right;
    if (top) s.borders.top = *top;
    if (bottom) s.borders.bottom = *bottom;
    if (hAlign) s.hAlign = *hAlign;
    if (repeat && *repeat) s.hAlign = DiduzCore::HAlign::fill;
    if (vAlign) s.vAlign = *vAlign;
    if (wrap) s.wrap = *wrap;
    if (shrink) s.shrinkToFit = *shrink;
    if (rotation) s.rotation = *rotation;
    if (indent) s.indent = *indent;
    if (locked) s.locked = *locked;
    if (formulaHidden) s.formulaHidden = *formulaHidden;
}

void ODSContentHandler::chargeStyleBytes(std::size_t bytes) {
    meter_.addBytes(static_cast<std::int64_t>(bytes) + 128);
}

void ODSContentHandler::startStyle(std::string_view name, const XMLAttributes& a) {
    if (name == "style:font-face") {
        auto n = a.find("style:name");
        auto family = a.find("svg:font-family");
        if (n && family) {
            chargeStyleBytes(n->size() + family->size());
            fontFaces_[std::string(*n)] = trimQuotes(*family);
        }
    } else if (name == "style:style" || name == "style:default-style") {
        styleName_ = a.find("style:name") ? std::optional<std::string>(std::string(*a.find("style:name"))) : std::nullopt;
        styleFamily_ = std::string(a.value("style:family"));
        isDefaultStyle_ = name == "style:default-style";
        current_ = ODSCellStyle();
        if (auto p = a.find("style:parent-style-name")) current_.parent = std::string(*p);
        if (auto d = a.find("style:data-style-name")) current_.dataStyle = std::string(*d);
        if (auto m = a.find("style:master-page-name"); m && styleName_ && styleFamily_ == "table") {
            chargeStyleBytes(styleName_->size() + m->size());
            tableMasters_[*styleName_] = std::string(*m);
        }
    } else if (name == "style:page-layout") {
        pageLayoutName_ = std::string(a.value("style:name"));
    } else if (name == "style:page-layout-properties") {
        if (pageLayoutName_) pageLayoutProperties(a);
    } else if (name == "style:header-style" || name == "style:footer-style") {
        pageBand_ = name == "style:header-style" ? 1 : 2;
    } else if (name == "style:header-footer-properties") {
        if (pageLayoutName_ && pageBand_ != 0) {
            const double extent = std::clamp(ODF::points(a.find("fo:min-height")).value_or(0), 0.0, 1000.0) +
                                  std::clamp(ODF::points(a.find(pageBand_ == 1 ? "fo:margin-bottom" : "fo:margin-top"))
                                                 .value_or(0),
                                             0.0, 1000.0);
            auto& bands = pageBands_[*pageLayoutName_];
            (pageBand_ == 1 ? bands.first : bands.second) = extent;
        }
    } else if (name == "style:master-page") {
        auto n = a.find("style:name");
        auto layout = a.find("style:page-layout-name");
        masterName_.reset();
        if (n && layout) {
            chargeStyleBytes(n->size() + layout->size());
            masterPages_[std::string(*n)] = MasterPage{std::string(*layout)};
            masterName_ = std::string(*n);
        }
    } else if (name == "style:header" || name == "style:footer") {
        if (masterName_ && a.value("style:display") != "false") {
            auto& master = masterPages_[*masterName_];
            (name == "style:header" ? master.header : master.footer) = true;
            masterBand_ = name == "style:header" ? 1 : 2;
            bandFields_.clear();
            bandFieldDepth_ = 0;
        }
    } else if (name == "style:header-left" || name == "style:header-first" || name == "style:footer-left" ||
               name == "style:footer-first") {
        // Other bands for even or first pages belong to a page of the file's own.
        if (masterName_ && a.value("style:display") != "false") masterPages_[*masterName_].ownBands = true;
    } else if (name == "style:table-column-properties") {
        if (styleName_ && a.value("fo:break-before") == "page") {
            chargeStyleBytes(styleName_->size());
            colBreaks_.insert(*styleName_);
        }
        if (styleName_)
            if (auto w = ODF::points(a.find("style:column-width"))) {
                chargeStyleBytes(styleName_->size());
                colWidths_[*styleName_] = std::clamp(*w, 0.0, maxColumnWidth);
            }
    } else if (name == "style:table-row-properties") {
        if (styleName_ && a.value("fo:break-before") == "page") {
            chargeStyleBytes(styleName_->size());
            rowBreaks_.insert(*styleName_);
        }
        if (styleName_ && a.value("style:use-optimal-row-height") != "true")
            if (auto h = ODF::points(a.find("style:row-height"))) {
                chargeStyleBytes(styleName_->size());
                rowHeights_[*styleName_] = std::clamp(*h, 0.0, maxRowHeight);
            }
    } else if (name == "style:table-properties") {
        if (styleName_ && a.value("table:display") == "false") hiddenTables_.insert(*styleName_);
        // LibreOffice writes a sheet tab's colour in its own namespace; OpenDocument 1.3 has it as table:tab-color.
        auto tab = a.find("tableooo:tab-color");
        if (!tab) tab = a.find("table:tab-color");
        if (styleName_ && tab)
            if (auto c = hexColor(*tab)) {
                chargeStyleBytes(styleName_->size());
                tabColors_[*styleName_] = *c;
            }
    } else if (name == "style:table-cell-properties") {
        if (styleFamily_ == "table-cell") cellProperties(a);
    } else if (name == "style:background-image") {
        if (styleFamily_ == "table-cell") styleProperty(name, a.value("xlink:href"));
    } else if (name == "style:paragraph-properties") {
        if (styleFamily_ == "table-cell") paragraphProperties(a);
    } else if (name == "style:text-properties") {
        if (dataBuilder_) {
            // The colour of a section, as the code's colour names have it.
            static constexpr std::pair<std::string_view, std::string_view> names[] = {
                {"#000000", "[Black]"}, {"#0000ff", "[Blue]"}, {"#00ffff", "[Cyan]"}, {"#00ff00", "[Green]"},
                {"#ff00ff", "[Magenta]"}, {"#ff0000", "[Red]"}, {"#ffffff", "[White]"}, {"#ffff00", "[Yellow]"}};
            std::string color(a.value("fo:color"));
            for (char& c : color) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (const auto& [hex, code] : names)
                if (hex == color) dataColor_ = code;
        } else if (styleFamily_ == "table-cell") {
            textProperties(a);
        }
    } else if (isDataStyleElement(name)) {
        dataName_ = std::string(a.value("style:name"));
        dataBuilder_ = ODFDataStyleBuilder();
        dataBuilder_->isTime = name == "number:time-style";
        dataBuilder_->isPercent = name == "number:percentage-style";
        dataBuilder_->truncateOverflow = a.value("number:truncate-on-overflow") != "false";
        dataLanguage_ = a.value("number:language");
        dataCountry_ = a.value("number:country");
        dataColor_.clear();
    } else if (name == "number:text" || name == "number:currency-symbol" || name == "number:embedded-text" ||
               name == "number:fill-character") {
        if (dataBuilder_) {
            literal_.clear();
            textTarget_ = 5;
            if (name == "number:embedded-text")
                embeddedPosition_ = Platform::parseInt64(a.value("number:position")).value_or(-1);
            if (name == "number:currency-symbol") {
                currencyLanguage_ = a.value("number:language");
                currencyCountry_ = a.value("number:country");
            }
        }
    } else if (name == "style:map") {
        if (dataBuilder_) {
            auto condition = a.find("style:condition");
            auto apply = a.find("style:apply-style-name");
            if (condition && apply) {
                std::string c(*condition);
                std::erase(c, ' ');
                auto& maps = dataMaps_[dataName_];
                if (maps.size() < 3) {
                    chargeStyleBytes(dataName_.size() + apply->size() + c.size());
                    maps.emplace_back(std::move(c), std::string(*apply));
                }
            }
        }
    } else if (name.starts_with("number:")) {
        if (dataBuilder_) {
            dataBuilder_->element(name, a);
            // A crafted style repeating pieces grows its code; charge it like any text held.
            if (dataBuilder_->code.size() > 4096) meter_.addCellText(static_cast<std::int64_t>(dataBuilder_->code.size()));
        }
    }
}

// The page of a page layout as print settings: paper, orientation, margins, scale or the pages to fit
// into, the grid and headings printed, centring. A page of no paper size the settings name keeps the
// default paper. Margins and scales are kept as the file gives them, also negative or beyond what
// printing uses: printing bounds them.
void ODSContentHandler::pageLayoutProperties(const XMLAttributes& a) {
    DiduzCore::PrintSettings p;
    const auto width = ODF::points(a.find("fo:page-width")), height = ODF::points(a.find("fo:page-height"));
    if (auto o = a.find("style:print-orientation")) p.landscape = *o == "landscape";
    else if (width && height) p.landscape = *width > *height;
    if (width && height && *width > 0 && *height > 0) {
        const double shorter = std::min(*width, *height), longer = std::max(*width, *height);
        for (const auto& paper : SheetUnits::papers())
            if (std::fabs(paper.w - shorter) < 1 && std::fabs(paper.h - longer) < 1) {
                p.paperName = std::string(paper.name);
                p.paperWidthPt = paper.w;
                p.paperHeightPt = paper.h;
            }
    }
    const auto margin = [&](std::string_view attribute, double& into) {
        if (auto m = ODF::points(a.find(attribute)); m && std::isfinite(*m)) into = *m;
    };
    margin("fo:margin-top", p.marginTop);
    margin("fo:margin-bottom", p.marginBottom);
    margin("fo:margin-left", p.marginLeft);
    margin("fo:margin-right", p.marginRight);
    if (auto s = a.find("style:scale-to"); s && s->ends_with('%'))
        if (auto v = DecimalNumber::parse(s->substr(0, s->size() - 1)); v && std::fabs(*v) < 1e15)
            p.scalePercent = roundHalfAway(*v);
    const auto pages = [&](std::string_view attribute) -> std::optional<std::int64_t> {
        if (auto n = ODF::integer(a.find(attribute)); a.find(attribute) && n && *n >= 0 && *n <= 32'767) return *n;
        return std::nullopt;
    };
    // A count of 0 leaves that direction free, as a fit-to count below 1 does.
    if (auto x = pages("style:scale-to-X"), y = pages("style:scale-to-Y"); x || y) {
        p.fitToWidth = x.value_or(0);
        p.fitToHeight = y.value_or(0);
    } else if (auto n = pages("style:scale-to-pages"); n && *n >= 1) {
        p.fitToWidth = *n;
        p.fitToHeight = *n;
    }
    const std::string_view printed = a.value("style:print");
    const auto lists = [&](std::string_view word) {
        for (std::size_t from = 0; from < printed.size();) {
            std::size_t to = printed.find(' ', from);
            if (to == std::string_view::npos) to = printed.size();
            if (printed.substr(from, to - from) == word) return true;
            from = to + 1;
        }
        return false;
    };
    p.showGridlines = lists("grid");
    p.showHeadings = lists("headers");
    const std::string_view centring = a.value("style:table-centering");
    p.centerHorizontally = centring == "horizontal" || centring == "both";
    p.centerVertically = centring == "vertical" || centring == "both";
    chargeStyleBytes(pageLayoutName_->size() + sizeof(DiduzCore::PrintSettings));
    static constexpr std::string_view pageAttributes[] = {
        "fo:page-width", "fo:page-height", "style:print-orientation", "fo:margin-top", "fo:margin-bottom",
        "fo:margin-left", "fo:margin-right", "style:scale-to", "style:scale-to-X", "style:scale-to-Y",
        "style:scale-to-pages", "style:print", "style:table-centering"};
    if (std::ranges::none_of(pageAttributes, [&](std::string_view name) { return static_cast<bool>(a.find(name)); }))
        defaultPageLayouts_.insert(*pageLayoutName_);
    else defaultPageLayouts_.erase(*pageLayoutName_);
    pageLayouts_[*pageLayoutName_] = std::move(p);
}

// The content of a master page's header or footer, as far as it tells the default page's bands from
// others: the sheet-name and page-number fields, paragraphs, regions and text. Any other element (another
// field, a line break) makes a band of the file's own.
void ODSContentHandler::bandStart(std::string_view name) {
    if (bandFieldDepth_ > 0) {
        ++bandFieldDepth_;
        return;
    }
    // A band longer than the default page's is one of the file's own; what it holds is not kept.
    if (bandFields_.size() > 64) {
        masterPages_[*masterName_].ownBands = true;
        bandFields_.resize(64);
    }
    if (name == "text:p") {
        bandFields_.push_back('|');
        textTarget_ = 6;  // the text of the band's paragraphs, not the spacing between them
    } else if (name == "text:sheet-name" || name == "text:page-number") {
        bandFields_.push_back(name == "text:sheet-name" ? 'S' : 'P');
        bandFieldDepth_ = 1;
        textTarget_ = 0;  // the field's text is the value it showed when the file was saved
    } else if (name == "style:region-left" || name == "style:region-center" || name == "style:region-right") {
        bandFields_.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(name[13]))));
    } else if (name == "text:s") {
        bandFields_.push_back(' ');
    } else if (name != "text:span") {
        masterPages_[*masterName_].ownBands = true;
    }
}

void ODSContentHandler::bandEnd(std::string_view name) {
    if (bandFieldDepth_ > 0) {
        if (--bandFieldDepth_ == 0) textTarget_ = 6;
        return;
    }
    if (name == "text:p") textTarget_ = 0;
    if (name != "style:header" && name != "style:footer") return;
    // LibreOffice writes the default bands as one paragraph, Gnumeric as the centre of three regions; a
    // band of empty paragraphs shows nothing.
    const bool empty = bandFields_.find_first_not_of("|LCR") == std::string::npos;
    const bool isDefault = empty || (masterBand_ == 1 ? bandFields_ == "|S" || bandFields_ == "L|C|SR|"
                                                      : bandFields_ == "|Page P" || bandFields_ == "L|C|Page PR|");
    if (!isDefault) masterPages_[*masterName_].ownBands = true;
    masterBand_ = 0;
    textTarget_ = 0;
}

// The print settings of a table on a master page. A header or footer that the page shows stands between
// the page margin and the body, so the body's margin takes its room and the band's margin is the page's.
DiduzCore::PrintSettings ODSContentHandler::pageSetup(const MasterPage& master) const {
    auto page = pageLayouts_.find(master.layout);
    if (page == pageLayouts_.end()) return {};
    DiduzCore::PrintSettings p = page->second;
    const auto bands = pageBands_.find(master.layout);
    const auto [header, footer] = bands == pageBands_.end() ? std::pair<double, double>() : bands->second;
    // The default page of a spreadsheet application shows a header and a footer, each 1 cm with its
    // gap to the body (LibreOffice writes that page without any page property). Such a page is this
    // program's default page, so that nothing of it counts as a page setup of the file's own.
    const auto defaultBand = [](bool shown, double extent) {
        return !shown || extent == 0 || std::fabs(extent - 72 / 2.54) < 0.1;
    };
    if (defaultPageLayouts_.contains(master.layout) && !master.ownBands && defaultBand(master.header, header) &&
        defaultBand(master.footer, footer))
        return p;
    if (master.header) {
        p.headerMargin = p.marginTop;
        p.marginTop += header;
    }
    if (master.footer) {
        p.footerMargin = p.marginBottom;
        p.marginBottom += footer;
    }
    return p;
}

void ODSContentHandler::styleProperty(std::string_view attribute, std::string_view value) {
    for (std::size_t i = 0; i < std::size(droppedProperties); ++i)
        if (droppedProperties[i].attribute == attribute) {
            const std::uint32_t bit = std::uint32_t{1} << i;
            current_.stated |= bit;
            if (droppedProperties[i].shows(value)) current_.dropped |= bit;
            else current_.dropped &= ~bit;
        }
}

void ODSContentHandler::reportDroppedStyleProperties() {
    for (std::size_t i = 0; i < std::size(droppedProperties); ++i) {
        if ((droppedProperties_ & (std::uint32_t{1} << i)) == 0) continue;
        const DroppedProperty& p = droppedProperties[i];
        issues.add(Severity::loss, "Cell formats",
                   p.detail.empty() ? "The property \u201C" + std::string(p.attribute) +
                                          "\u201D of cell styles is not loaded and will be dropped on save."
                                    : std::string(p.detail));
    }
}

void ODSContentHandler::cellProperties(const XMLAttributes& a) {
    for (const auto& [attribute, value] : a) styleProperty(attribute, value);
    if (auto r = a.find("style:repeat-content")) current_.repeat = *r == "true";
    if (auto bg = a.find("fo:background-color")) {
        if (*bg == "transparent") current_.fill = std::optional<DiduzCore::RGBA>();
        else if (auto c = hexColor(*bg)) current_.fill = std::optional<DiduzCore::RGBA>(*c);
    }
    if (auto all = ODF::border(a.find("fo:border"))) current_.left = current_.right = current_.top = current_.bottom = *all;
    if (auto e = ODF::border(a.find("fo:border-left"))) current_.left = *e;
    if (auto e = ODF::border(a.find("fo:border-right"))) current_.right = *e;
    if (auto e = ODF::border(a.find("fo:border-top"))) current_.top = *e;
    if (auto e = ODF::border(a.find("fo:border-bottom"))) current_.bottom = *e;
    if (auto v = a.find("style:vertical-align")) {
        if (*v == "top") current_.vAlign = DiduzCore::VAlign::top;
        else if (*v == "middle") current_.vAlign = DiduzCore::VAlign::center;
        else if (*v == "bottom" || *v == "automatic") current_.vAlign = DiduzCore::VAlign::bottom;
    }
    if (auto w = a.find("fo:wrap-option")) current_.wrap = *w == "wrap";
    if (auto s = a.find("style:shrink-to-fit")) current_.shrink = *s == "true";
    if (auto r = a.find("style:rotation-angle")) {
        std::string t(*r);
        for (std::size_t p; (p = t.find("deg")) != std::string::npos;) t.erase(p, 3);
        if (auto x = DecimalNumber::parse(t)) {
            const double rounded = *x < 0 ? -std::floor(-*x + 0.5) : std::floor(*x + 0.5);
            if (std::isfinite(rounded) && std::fabs(rounded) < 9e18) {
                const std::int64_t d = static_cast<std::int64_t>(rounded) % 360;
                current_.rotation = d <= 90 ? d : d <= 269 ? 0 : d - 360;
            }
        }
    }
    if (auto p = a.find("style:cell-protect")) {
        current_.locked = p->find("protected") != std::string_view::npos;
        current_.formulaHidden = p->find("formula-hidden") != std::string_view::npos || *p == "hidden-and-protected";
    }
}

void ODSContentHandler::paragraphProperties(const XMLAttributes& a) {
    if (auto w = a.find("style:writing-mode")) styleProperty("style:writing-mode", *w);
    if (auto t = a.find("fo:text-align")) {
        using DiduzCore::HAlign;
        if (*t == "start" || *t == "left") current_.hAlign = HAlign::left;
        else if (*t == "center") current_.hAlign = HAlign::center;
        else if (*t == "end" || *t == "right") current_.hAlign = HAlign::right;
        else if (*t == "justify") current_.hAlign = HAlign::justify;
    }
    if (auto m = ODF::points(a.find("fo:margin-left")))
        current_.indent = std::clamp<std::int64_t>(roundHalfAway(std::clamp(*m / 10, -1e6, 1e6)), 0, 250);
}

void ODSContentHandler::textProperties(const XMLAttributes& a) {
    for (const auto& [attribute, value] : a) styleProperty(attribute, value);
    if (isDefaultStyle_) {
        documentLanguage_ = a.value("fo:language");
        documentCountry_ = a.value("fo:country");
    }
    if (auto n = a.find("style:font-name")) {
        auto it = fontFaces_.find(std::string(*n));
        current_.fontName = it != fontFaces_.end() ? it->second : std::string(*n);
    } else if (auto f = a.find("fo:font-family")) {
        current_.fontName = trimQuotes(*f);
    }
    if (auto size = ODF::points(a.find("fo:font-size"))) current_.fontSize = std::clamp(*size, minFontSize, maxFontSize);
    if (auto w = a.find("fo:font-weight")) {
        const auto n = Platform::parseInt64(*w);
        current_.bold = *w == "bold" || (n && *n >= 600);
    }
    if (auto s = a.find("fo:font-style")) current_.italic = *s == "italic" || *s == "oblique";
    if (auto u = a.find("style:text-underline-style")) {
        using DiduzCore::UnderlineStyle;
        current_.underline = *u == "none" ? UnderlineStyle::none
                             : a.value("style:text-underline-type") == "double" ? UnderlineStyle::double_
                                                                                : UnderlineStyle::single;
    }
    if (auto s = a.find("style:text-line-through-style")) current_.strike = *s != "none";
    if (auto c = a.find("fo:color"))
        if (auto color = hexColor(*c)) current_.textColor = std::optional<DiduzCore::RGBA>(*color);
}

void ODSContentHandler::endStyle(std::string_view name) {
    if (name == "style:page-layout") pageLayoutName_.reset();
    if (name == "style:header-style" || name == "style:footer-style") pageBand_ = 0;
    if (name == "style:master-page") masterName_.reset();
    if (name == "style:style" || name == "style:default-style") {
        if (styleFamily_ == "table-cell") {
            if (isDefaultStyle_) {
                defaultCell_ = current_;
                if (current_.fontName) workbook_.defaultFontName = *current_.fontName;
                if (current_.fontSize) workbook_.defaultFontSize = *current_.fontSize;
            } else if (styleName_) {
                chargeStyleBytes(styleName_->size() + sizeof(ODSCellStyle));
                cellStyles_[*styleName_] = current_;
            }
        }
        styleName_.reset();
    } else if (name == "number:text") {
        if (textTarget_ == 5 && dataBuilder_) {
            dataBuilder_->code += dataBuilder_->literal(literal_);
            textTarget_ = 0;
        }
    } else if (name == "number:fill-character") {
        // The character repeated to fill the cell's width: a code's "*" and the character.
        if (textTarget_ == 5 && dataBuilder_) {
            std::size_t n = 1;
            if (!literal_.empty()) {
                const auto lead = static_cast<unsigned char>(literal_[0]);
                n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            }
            dataBuilder_->code += "*" + (literal_.empty() ? std::string(" ") : literal_.substr(0, n));
            if (dataBuilder_->code.size() > 4096) meter_.addCellText(static_cast<std::int64_t>(dataBuilder_->code.size()));
            textTarget_ = 0;
        }
    } else if (name == "number:embedded-text") {
        if (textTarget_ == 5 && dataBuilder_) {
            dataBuilder_->embeddedText(embeddedPosition_, literal_);
            textTarget_ = 0;
        }
    } else if (name == "number:currency-symbol") {
        if (textTarget_ == 5) {
            // An empty symbol is the currency of the style's locale, else of the document's default
            // style (LibreOffice writes its default currency so), else of the United States.
            if (dataBuilder_) {
                std::string_view language = currencyLanguage_, country = currencyCountry_;
                if (language.empty()) language = dataLanguage_, country = dataCountry_;
                if (language.empty()) language = documentLanguage_, country = documentCountry_;
                if (language.empty()) language = "en", country = "US";
                dataBuilder_->code += ODFDataStyleBuilder::currency(literal_, language, country);
            }
            textTarget_ = 0;
        }
    } else if (isDataStyleElement(name)) {
        if (dataBuilder_ && !dataName_.empty()) {
            chargeStyleBytes(dataName_.size() + dataBuilder_->code.size());
            if (dataBuilder_->code.empty()) emptyDataStyles_.insert(dataName_);
            dataStyles_[dataName_] = dataBuilder_->code.empty() ? "General" : dataColor_ + dataBuilder_->code;
            if (dataBuilder_->approximated)
                issues.add(Severity::loss, "Number formats",
                           "The number format \u201C" + dataName_ + "\u201D has parts that number-format codes cannot "
                           "express; its cells show \u201C" + dataStyles_[dataName_] + "\u201D instead.");
        }
        dataBuilder_.reset();
    }
}

namespace {

// Whether a map's condition (spaces removed) holds for every number: at most the largest double.
bool everyNumber(std::string_view condition) {
    if (!condition.starts_with("value()<=")) return false;
    const std::string_view bound = condition.substr(9);
    double value = 0;
    const auto [end, ec] = std::from_chars(bound.data(), bound.data() + bound.size(), value);
    return ec == std::errc() && end == bound.data() + bound.size() && value >= 1.7976931348623e308;
}

// The length of the colour that starts a section's code ("[Red]"), 0 when none does.
std::size_t dataColorLength(std::string_view code) {
    for (std::string_view colour : {"[Black]", "[Blue]", "[Cyan]", "[Green]", "[Magenta]", "[Red]", "[White]", "[Yellow]"})
        if (code.starts_with(colour)) return colour.size();
    return 0;
}

}  // namespace

std::string ODSContentHandler::dataStyleCode(const std::string& name, const std::string& code) const {
    const auto maps = dataMaps_.find(name);
    if (maps == dataMaps_.end()) return code;
    const auto section = [this](const std::string& style) -> std::optional<std::string> {
        if (emptyDataStyles_.contains(style)) return std::string();
        const auto it = dataStyles_.find(style);
        if (it == dataStyles_.end()) return std::nullopt;
        return it->second;
    };
    const std::string last = emptyDataStyles_.contains(name) ? std::string() : code;
    // The sections by sign (value()>0 or >=0, <0, =0), the style itself last; other conditions are written
    // into their sections ("[>=100]0"), in the order of the maps.
    std::optional<std::string> positive, negative, zero;
    std::string conditioned;
    for (const auto& [condition, style] : maps->second) {
        const auto text = section(style);
        if (!text) continue;
        // A condition every number meets ("value()<=1.7976931348623157E+308") chooses the style of all
        // numbers from a text style: the code of a number section and a text section ("m/d/yy;@").
        if (condition == "value()>=0" || condition == "value()>0" || everyNumber(condition)) positive = text;
        else if (condition == "value()<0") negative = text;
        else if (condition == "value()=0") zero = text;
        else if (condition.starts_with("value()")) {
            std::string test = condition.substr(7);
            if (test.starts_with("!=")) test.replace(0, 2, "<>");
            // After the section's colour, as codes are written: "[Blue][>=100]0".
            const std::size_t colour = dataColorLength(*text);
            conditioned += text->substr(0, colour) + "[" + test + "]" + text->substr(colour) + ";";
        }
    }
    if (!conditioned.empty()) return conditioned + last;
    if (positive && negative && zero) return *positive + ";" + *negative + ";" + *zero + ";" + last;
    if (positive && negative) return *positive + ";" + *negative + ";" + last;
    if (positive) return *positive == last ? last : *positive + ";" + last;
    return code;
}

std::int32_t ODSContentHandler::resolve(std::string_view name) {
    const std::string key(name);
    if (auto it = resolved_.find(key); it != resolved_.end()) return it->second;
    std::vector<const ODSCellStyle*> chain;
    std::optional<std::string> next = key;
    while (next && chain.size() < 16) {
        auto it = cellStyles_.find(*next);
        if (it == cellStyles_.end()) break;
        chain.push_back(&it->second);
        next = it->second.parent;
    }
    // The first style of the chain that states a property decides it, the default style last.
    std::uint32_t decided = 0;
    for (const ODSCellStyle* s : chain) {
        droppedProperties_ |= s->dropped & s->stated & ~decided;
        decided |= s->stated;
    }
    droppedProperties_ |= defaultCell_.dropped & ~decided;
    DiduzCore::CellStyle style;
    ODSCellStyle base = defaultCell_;
    base.fontName.reset();
    base.fontSize.reset();
    base.apply(style);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->apply(style);
    std::optional<std::string> dataStyle;
    for (const ODSCellStyle* s : chain)
        if (s->dataStyle) {
            dataStyle = s->dataStyle;
            break;
        }
    if (dataStyle) {
        if (auto code = dataStyles_.find(*dataStyle); code != dataStyles_.end())
            style.numberFormat = dataStyleCode(*dataStyle, code->second);
    }
    if (style.fontName == workbook_.defaultFontName) style.fontName.reset();
    if (style.fontSize == workbook_.defaultFontSize) style.fontSize.reset();
    if (style.textColor == DiduzCore::RGBA::black) style.textColor.reset();
    const std::int32_t before = workbook_.styles.count();
    const std::int32_t id = workbook_.styles.intern(style);
    if (workbook_.styles.count() > before) chargeStyleBytes(sizeof(DiduzCore::CellStyle) + style.numberFormat.size());
    chargeStyleBytes(key.size());
    resolved_[key] = id;
    return id;
}

std::int32_t ODSContentHandler::withFormat(std::int32_t id, std::string_view code) {
    std::string key = Platform::formatInt(id) + "|" + std::string(code);
    if (auto it = dateStyleIDs_.find(key); it != dateStyleIDs_.end()) return it->second;
    DiduzCore::CellStyle style = workbook_.styles[id];
    style.numberFormat = std::string(code);
    const std::int32_t result = workbook_.styles.intern(style);
    dateStyleIDs_[std::move(key)] = result;
    return result;
}

}  // namespace DiduzIO
