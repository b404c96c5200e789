/*
 * Builds the built-in themes, adapts a theme to a light or dark appearance, picks series colours,
 * and turns themes and typography into JSON and back. Most themes start as a copy of light(),
 * dark() or publication() and override a few members, so an edit to one of those three also
 * reaches the themes copied from it. presets() gathers copies of the themes into the list that
 * named() searches. variant() takes its colours from light() or dark() and swaps the palettes it
 * recognises for their counterparts. Equality and hashing both go through fields(), so a member
 * missing there is ignored by both.
 */
#include "DiduzCharts/Model/ChartTheme.hpp"

#include "DiduzCharts/Detail/ChartJSON.hpp"
#include "DiduzCharts/Detail/Fields.hpp"
#include "DiduzCharts/Model/ChartPalette.hpp"

namespace DiduzCharts {

using namespace Detail;
using DiduzCore::RecordJSON::boolMember;
using DiduzCore::RecordJSON::requireArray;
using DiduzCore::RecordJSON::stringMember;

// ---- Typography

ChartTypography::ChartTypography(std::string family, double base) {
    *this = ChartTypography().scaled(base);
    // Set last, because the assignment above replaces the whole object, family included.
    this->family = std::move(family);
}

// Works on a copy, so the family and title weight carry over. With the default sizes, scaled(13)
// has a factor of 13 / 9.5, about 1.37, which takes the title from 15 to about 20.5.
ChartTypography ChartTypography::scaled(double size) const {
    ChartTypography t = *this;
    const double factor = size / tickLabel;
    for (double* v : {&t.title, &t.subtitle, &t.axisTitle, &t.legend, &t.dataLabel, &t.annotation, &t.panelLabel})
        *v *= factor;
    // Assigned rather than multiplied, so that rounding cannot move it off the requested size.
    t.tickLabel = size;
    return t;
}

bool operator==(const ChartTypography& a, const ChartTypography& b) { return sameFields(a.fields(), b.fields()); }
std::size_t ChartTypography::hash() const { return hashFields(fields()); }

Json ChartTypography::toJSON() const {
    Json j = Json::object();
    j["family"] = family;
    j["title"] = writeReal(title);
    j["subtitle"] = writeReal(subtitle);
    j["axisTitle"] = writeReal(axisTitle);
    j["tickLabel"] = writeReal(tickLabel);
    j["legend"] = writeReal(legend);
    j["dataLabel"] = writeReal(dataLabel);
    j["annotation"] = writeReal(annotation);
    j["panelLabel"] = writeReal(panelLabel);
    j["titleWeight"] = writeEnum(titleWeight);
    return j;
}

// The initial values in the struct do not stand in for missing keys here. A stored chart may still
// leave sizes out, because ChartSpec::decoded() merges it over the defaults before this runs. The
// keys must stay the same as those in toJSON().
ChartTypography ChartTypography::fromJSON(const Json& j, std::string_view path) {
    ChartTypography t;
    t.family = stringMember(j, "family", path);
    t.title = realMember(j, "title", path);
    t.subtitle = realMember(j, "subtitle", path);
    t.axisTitle = realMember(j, "axisTitle", path);
    t.tickLabel = realMember(j, "tickLabel", path);
    t.legend = realMember(j, "legend", path);
    t.dataLabel = realMember(j, "dataLabel", path);
    t.annotation = realMember(j, "annotation", path);
    t.panelLabel = realMember(j, "panelLabel", path);
    t.titleWeight = enumMember<FontWeight>(j, "titleWeight", path);
    return t;
}

// ---- Built-in themes

const ChartTheme& ChartTheme::light() {
    // A function-local static is initialised on the first call, even with several threads calling,
    // and the returned reference stays valid while the program runs normally. The designated
    // initialisers must follow the order in which the struct declares its members.
    static const ChartTheme t{
        .name = "Light", .isDark = false, .fonts = ChartTypography(), .palette = ChartPalette::zelk(),
        .background = RGBA::hex(0xFFFFFF), .plotBackground = std::nullopt, .textColor = RGBA::hex(0x1D1D1F),
        .secondaryTextColor = RGBA::hex(0x6E6E73), .axisColor = RGBA::hex(0x8E8E93),
        .gridColor = RGBA::hex(0xE6E6EA), .gridStyle = GridStyle::solid, .gridWidth = 0.6, .axisWidth = 0.8,
        .valueAxisLine = false, .tickLength = 0, .plotFrame = false, .lineWidth = 1.8, .markerSize = 5.5,
        .positiveColor = RGBA::hex(0x2BA471), .negativeColor = RGBA::hex(0xE0524F),
        .neutralColor = RGBA::hex(0x6B7A8F), .padding = std::nullopt};
    return t;
}

const ChartTheme& ChartTheme::dark() {
    static const ChartTheme t{
        .name = "Dark", .isDark = true, .fonts = ChartTypography(), .palette = ChartPalette::zelkDark(),
        .background = RGBA::hex(0x1C1C1E), .plotBackground = std::nullopt, .textColor = RGBA::hex(0xF2F2F7),
        .secondaryTextColor = RGBA::hex(0xA1A1A8), .axisColor = RGBA::hex(0x8E8E93),
        .gridColor = RGBA::hex(0x38383C), .gridStyle = GridStyle::solid, .gridWidth = 0.6, .axisWidth = 0.8,
        .valueAxisLine = false, .tickLength = 0, .plotFrame = false, .lineWidth = 1.8, .markerSize = 5.5,
        .positiveColor = RGBA::hex(0x4CC38A), .negativeColor = RGBA::hex(0xFF7A75),
        .neutralColor = RGBA::hex(0x9AA7B8), .padding = std::nullopt};
    return t;
}

const ChartTheme& ChartTheme::publication() {
    // The lambda lets the typography be adjusted before the constant theme is built. Sizes not set
    // here keep their defaults, such as 9.5 for tick labels.
    static const ChartTheme t = [] {
        ChartTypography f;
        f.family = "Times New Roman";
        f.title = 13;
        f.subtitle = 10.5;
        f.legend = 9.5;
        f.titleWeight = FontWeight::bold;
        // The grid is off through its style while the width stays at 0.5, so a copy that only
        // changes gridStyle still has a usable line width.
        return ChartTheme{
            .name = "Publication", .isDark = false, .fonts = f, .palette = ChartPalette::okabeIto(),
            .background = RGBA::hex(0xFFFFFF), .plotBackground = std::nullopt, .textColor = RGBA::hex(0x000000),
            .secondaryTextColor = RGBA::hex(0x333333), .axisColor = RGBA::hex(0x000000),
            .gridColor = RGBA::hex(0xDDDDDD), .gridStyle = GridStyle::none, .gridWidth = 0.5, .axisWidth = 0.7,
            .valueAxisLine = true, .tickLength = 3.5, .plotFrame = true, .lineWidth = 1.3, .markerSize = 4.5,
            .positiveColor = RGBA::hex(0x009E73), .negativeColor = RGBA::hex(0xD55E00),
            .neutralColor = RGBA::hex(0x0072B2), .padding = std::nullopt};
    }();
    return t;
}

namespace {

// Copies the base by value, so overriding members of the result leaves the shared built-in theme
// untouched.
ChartTheme copyOf(const ChartTheme& base, std::string name) {
    ChartTheme t = base;
    t.name = std::move(name);
    return t;
}

// The three arguments have the same type and are told apart by position only: positive, negative,
// neutral, each written as 0xRRGGBB.
void signedColours(ChartTheme& t, std::uint32_t positive, std::uint32_t negative, std::uint32_t neutral) {
    t.positiveColor = RGBA::hex(positive);
    t.negativeColor = RGBA::hex(negative);
    t.neutralColor = RGBA::hex(neutral);
}

}  // namespace

const ChartTheme& ChartTheme::okabeIto() {
    // Calling light() inside the initialiser builds that theme first if nothing has used it yet,
    // so the themes do not depend on any start-up order.
    static const ChartTheme t = [] {
        ChartTheme t = copyOf(light(), "Okabe\u2013Ito");
        t.palette = ChartPalette::okabeIto();
        signedColours(t, 0x009E73, 0xD55E00, 0x0072B2);
        return t;
    }();
    return t;
}

const ChartTheme& ChartTheme::okabeItoDark() {
    static const ChartTheme t = [] {
        ChartTheme t = copyOf(dark(), "Okabe\u2013Ito Dark");
        t.palette = ChartPalette::okabeItoDark();
        // The positive and negative colours match okabeIto(); only the neutral one differs,
        // 0x56B4E9 in place of 0x0072B2.
        signedColours(t, 0x009E73, 0xD55E00, 0x56B4E9);
        return t;
    }();
    return t;
}

const ChartTheme& ChartTheme::minimal() {
    static const ChartTheme t = [] {
        ChartTheme t = copyOf(light(), "Minimal");
        t.palette = ChartPalette::tableau10();
        t.gridStyle = GridStyle::none;
        return t;
    }();
    return t;
}

const ChartTheme& ChartTheme::financial() {
    static const ChartTheme t = [] {
        ChartTheme t = copyOf(light(), "Financial");
        t.fonts.family = "Avenir Next";
        t.palette = ChartPalette::financial();
        t.gridColor = RGBA::hex(0xC9CDD4);
        t.gridStyle = GridStyle::dotted;
        signedColours(t, 0x2F7D6D, 0x8C2F39, 0x14375E);
        return t;
    }();
    return t;
}

const ChartTheme& ChartTheme::presentation() {
    static const ChartTheme t = [] {
        ChartTheme t = copyOf(light(), "Presentation");
        // Scales from the light theme's own fonts, so tick labels become 13 and the other sizes
        // grow in proportion.
        t.fonts = light().fonts.scaled(13);
        t.lineWidth = 2.6;
        t.markerSize = 8;
        return t;
    }();
    return t;
}

const ChartTheme& ChartTheme::presentationDark() {
    static const ChartTheme t = [] {
        ChartTheme t = copyOf(dark(), "Presentation Dark");
        t.fonts = dark().fonts.scaled(13);
        t.lineWidth = 2.6;
        t.markerSize = 8;
        return t;
    }();
    return t;
}

const ChartTheme& ChartTheme::monochrome() {
    static const ChartTheme t = [] {
        ChartTheme t = copyOf(publication(), "Monochrome");
        // Replaces the serif family, bold title and adjusted sizes copied from publication() with
        // the defaults. The frame, ticks, axis lines and hidden grid of that theme stay.
        t.fonts = ChartTypography();
        t.palette = ChartPalette::monochrome();
        signedColours(t, 0x6E6E6E, 0x1A1A1A, 0xA8A8A8);
        return t;
    }();
    return t;
}

const std::vector<ChartTheme>& ChartTheme::presets() {
    // The list holds copies made on the first call. The order matters to named(), which returns
    // the first match.
    static const std::vector<ChartTheme> list{light(),   dark(),      okabeIto(),     okabeItoDark(),
                                              publication(), minimal(), financial(), presentation(),
                                              presentationDark(), monochrome()};
    return list;
}

namespace {

// Letter case is ignored for ASCII letters only, without a locale: the preset names are ASCII but
// for the en dash, which compares byte for byte.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // Equal lengths are also what allows the loop to index both views with one counter.
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// `what` must not be empty: find() would keep matching at the same place and the loop would not
// end. After each cut the search resumes at the same position, where the following text has moved
// up.
std::string removeAll(std::string s, std::string_view what) {
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
    return s;
}

// Names the counterpart of a theme: "Financial" becomes "Financial Dark" and turns back into
// "Financial". "Light" and "Dark" need their own cases, because plain "Dark" lacks the leading
// space of the suffix.
std::string variantName(const std::string& name, bool dark) {
    constexpr std::string_view suffix = " Dark";
    if (dark) {
        if (name.ends_with(suffix)) return name;
        if (name == "Light") return "Dark";
        return name + std::string(suffix);
    }
    if (name == "Dark") return "Light";
    return removeAll(name, suffix);
}

}  // namespace

// Hands back a copy that the caller may change freely. Only preset names are found, so "financial"
// matches but "Financial Dark", a name variant() can produce, does not.
std::optional<ChartTheme> ChartTheme::named(std::string_view text) {
    for (const ChartTheme& t : presets())
        if (equalIgnoringCase(t.name, text)) return t;
    return std::nullopt;
}

// Replaces the background, text, axis and grid colours with those of the target appearance. Fonts,
// line widths, grid style and marker size stay as they are. For example,
// presentation().variant(true) keeps its 2.6 line width and is named "Presentation Dark".
ChartTheme ChartTheme::variant(bool dark) const {
    if (isDark == dark) return *this;
    const ChartTheme& base = dark ? ChartTheme::dark() : ChartTheme::light();
    ChartTheme t = *this;
    t.background = base.background;
    t.textColor = base.textColor;
    t.secondaryTextColor = base.secondaryTextColor;
    t.axisColor = base.axisColor;
    t.gridColor = base.gridColor;
    // Cleared instead of kept, so a plot fill chosen for the old appearance does not end up on the
    // new background.
    t.plotBackground = std::nullopt;
    t.isDark = dark;

    const auto& from = dark ? ChartPalette::zelk() : ChartPalette::zelkDark();
    const auto& to = dark ? ChartPalette::zelkDark() : ChartPalette::zelk();
    const auto& fromOkabe = dark ? ChartPalette::okabeIto() : ChartPalette::okabeItoDark();
    const auto& toOkabe = dark ? ChartPalette::okabeItoDark() : ChartPalette::okabeIto();
    // Palettes are recognised by their colours, not by the theme's name. Only this pair also takes
    // the base's positive, negative and neutral colours; the Okabe pair keeps the theme's own, and
    // a palette matching neither pair is left alone.
    if (palette == from) {
        t.palette = to;
        t.positiveColor = base.positiveColor;
        t.negativeColor = base.negativeColor;
        t.neutralColor = base.neutralColor;
    } else if (palette == fromOkabe) {
        t.palette = toOkabe;
    }
    t.name = variantName(name, dark);
    return t;
}

RGBA ChartTheme::color(std::int64_t index) const {
    const auto n = static_cast<std::int64_t>(palette.size());
    // Must come before the remainder below, which would otherwise divide by zero.
    if (n == 0) return RGBA::hex(0x2E6FDB);
    // In C++ a remainder takes the sign of the dividend, hence the added n and second remainder.
    // With 8 colours, index -1 gives -1, then 7, the last colour; index 8 gives 0.
    return palette[static_cast<std::size_t>(((index % n) + n) % n)];
}

bool operator==(const ChartTheme& a, const ChartTheme& b) { return sameFields(a.fields(), b.fields()); }
std::size_t ChartTheme::hash() const { return hashFields(fields()); }

Json ChartTheme::toJSON() const {
    Json j = Json::object();
    j["name"] = name;
    j["isDark"] = isDark;
    j["fonts"] = fonts.toJSON();
    Json p = Json::array();
    // Array order is the series order, since color() picks by position.
    for (RGBA c : palette) p.push_back(writeColor(c));
    j["palette"] = std::move(p);
    j["background"] = writeColor(background);
    putOptional(j, "plotBackground", plotBackground, writeColor);
    j["textColor"] = writeColor(textColor);
    j["secondaryTextColor"] = writeColor(secondaryTextColor);
    j["axisColor"] = writeColor(axisColor);
    j["gridColor"] = writeColor(gridColor);
    j["gridStyle"] = writeEnum(gridStyle);
    j["gridWidth"] = writeReal(gridWidth);
    j["axisWidth"] = writeReal(axisWidth);
    j["valueAxisLine"] = valueAxisLine;
    j["tickLength"] = writeReal(tickLength);
    j["plotFrame"] = plotFrame;
    j["lineWidth"] = writeReal(lineWidth);
    j["markerSize"] = writeReal(markerSize);
    j["positiveColor"] = writeColor(positiveColor);
    j["negativeColor"] = writeColor(negativeColor);
    j["neutralColor"] = writeColor(neutralColor);
    putOptional(j, "padding", padding, writeReal);
    return j;
}

ChartTheme ChartTheme::fromJSON(const Json& j, std::string_view path) {
    // Reads a required colour and passes on its full path, so that a failure can be placed within
    // the document.
    auto colour = [&](std::string_view key) { return readColor(member(j, key, path), child(path, key)); };
    ChartTheme t;
    t.name = stringMember(j, "name", path);
    t.isDark = boolMember(j, "isDark", path);
    t.fonts = ChartTypography::fromJSON(member(j, "fonts", path), child(path, "fonts"));
    const Json& p = member(j, "palette", path);
    std::string pp = child(path, "palette");
    // Checked before size() is used, because JSON objects and scalars report a size too. An empty
    // array is accepted; color() then returns its fallback.
    requireArray(p, pp);
    for (std::size_t i = 0; i < p.size(); ++i) t.palette.push_back(readColor(p[i], child(pp, i)));
    t.background = colour("background");
    t.plotBackground = optionalColor(j, "plotBackground", path);
    t.textColor = colour("textColor");
    t.secondaryTextColor = colour("secondaryTextColor");
    t.axisColor = colour("axisColor");
    t.gridColor = colour("gridColor");
    t.gridStyle = enumMember<GridStyle>(j, "gridStyle", path);
    t.gridWidth = realMember(j, "gridWidth", path);
    t.axisWidth = realMember(j, "axisWidth", path);
    t.valueAxisLine = boolMember(j, "valueAxisLine", path);
    t.tickLength = realMember(j, "tickLength", path);
    t.plotFrame = boolMember(j, "plotFrame", path);
    t.lineWidth = realMember(j, "lineWidth", path);
    t.markerSize = realMember(j, "markerSize", path);
    t.positiveColor = colour("positiveColor");
    t.negativeColor = colour("negativeColor");
    t.neutralColor = colour("neutralColor");
    t.padding = optionalReal(j, "padding", path);
    return t;
}

}  // namespace DiduzCharts
