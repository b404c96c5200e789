/*
 * Compares, hashes and converts the figure record and its parts to and from JSON. Each toJSON
 * writes the keys that its fromJSON reads back, so a new member has to go into both. Panels and
 * figures compare and hash through their fields() tuple, while the two small structs name their
 * members by hand. Reading hands a path down to nested values, extended by child() at each step.
 * encoded and decoded join this JSON form to the byte form through SpecCoding.
 */
#include "DiduzCharts/Figure/FigureSpec.hpp"

#include "DiduzCharts/Detail/ChartJSON.hpp"
#include "DiduzCharts/Detail/Fields.hpp"
#include "DiduzCharts/Model/SpecCoding.hpp"

namespace DiduzCharts {

using namespace Detail;
using namespace DiduzCore::RecordJSON;

bool operator==(const FigureTypography& a, const FigureTypography& b) {
    return a.family == b.family && realEqual(a.baseSize, b.baseSize);
}
// Uses the same two members as operator==, since equal values have to hash alike; a member added
// to one belongs in the other.
std::size_t FigureTypography::hash() const { return DiduzCore::RecordHasher().add(family).add(baseSize).value(); }

// The header's return type is ordered_json, which keeps keys in insertion order, so the order of
// these assignments is the order of the output.
Json FigureTypography::toJSON() const {
    Json j = Json::object();
    j["family"] = family;
    j["baseSize"] = writeReal(baseSize);
    return j;
}

FigureTypography FigureTypography::fromJSON(const Json& j, std::string_view path) {
    FigureTypography t;
    t.family = stringMember(j, "family", path);
    t.baseSize = realMember(j, "baseSize", path);
    return t;
}

bool operator==(const FigureExportPreset& a, const FigureExportPreset& b) {
    return a.format == b.format && realEqual(a.dpi, b.dpi);
}
std::size_t FigureExportPreset::hash() const {
    // The format enters as its enumerator's number (pdf 0, svg 1, png 2), so reordering
    // FigureFormat changes the hash.
    return DiduzCore::RecordHasher().add(static_cast<std::uint64_t>(format)).add(dpi).value();
}

Json FigureExportPreset::toJSON() const {
    Json j = Json::object();
    j["format"] = writeEnum(format);
    j["dpi"] = writeReal(dpi);
    return j;
}

FigureExportPreset FigureExportPreset::fromJSON(const Json& j, std::string_view path) {
    FigureExportPreset e;
    e.format = enumMember<FigureFormat>(j, "format", path);
    e.dpi = realMember(j, "dpi", path);
    return e;
}

// The id is part of fields(), so two panels with the same chart and place but separately generated
// ids are unequal.
bool operator==(const FigurePanel& a, const FigurePanel& b) { return sameFields(a.fields(), b.fields()); }
std::size_t FigurePanel::hash() const { return hashFields(fields()); }

Json FigurePanel::toJSON() const {
    Json j = Json::object();
    j["id"] = id.string();
    j["chart"] = chart.toJSON();
    j["row"] = row;
    j["col"] = col;
    j["rowSpan"] = rowSpan;
    j["colSpan"] = colSpan;
    j["label"] = label;
    return j;
}

FigurePanel FigurePanel::fromJSON(const Json& j, std::string_view path) {
    FigurePanel p;
    p.id = uuidMember(j, "id", path);
    p.chart = ChartSpec::fromJSON(member(j, "chart", path), child(path, "chart"));
    p.row = intMember(j, "row", path);
    p.col = intMember(j, "col", path);
    p.rowSpan = intMember(j, "rowSpan", path);
    p.colSpan = intMember(j, "colSpan", path);
    p.label = stringMember(j, "label", path);
    return p;
}

void FigureSpec::mapRanges(const ChartSpec::RangeTransform& transform) {
    // Iterates by reference because the charts are changed in place; a copy here would lose the
    // result.
    for (FigurePanel& p : panels) p.chart.mapRanges(transform);
}

bool operator==(const FigureSpec& a, const FigureSpec& b) { return sameFields(a.fields(), b.fields()); }
std::size_t FigureSpec::hash() const { return hashFields(fields()); }

Json FigureSpec::toJSON() const {
    Json j = Json::object();
    j["schema"] = schema;
    j["id"] = id.string();
    j["title"] = title;
    // Starts as an explicit array so that a figure without panels writes [], where a default Json
    // would write null.
    Json list = Json::array();
    for (const FigurePanel& p : panels) list.push_back(p.toJSON());
    j["panels"] = std::move(list);
    j["rows"] = rows;
    j["cols"] = cols;
    j["width"] = writeReal(width);
    j["height"] = writeReal(height);
    j["shareX"] = shareX;
    j["shareY"] = shareY;
    j["hGutter"] = writeReal(hGutter);
    j["vGutter"] = writeReal(vGutter);
    j["margin"] = writeReal(margin);
    j["typography"] = typography.toJSON();
    j["theme"] = theme.toJSON();
    j["panelLabelStyle"] = writeEnum(panelLabelStyle);
    j["exportPreset"] = exportPreset.toJSON();
    return j;
}

FigureSpec FigureSpec::fromJSON(const Json& j, std::string_view path) {
    FigureSpec f;
    f.schema = intMember(j, "schema", path);
    f.id = uuidMember(j, "id", path);
    f.title = stringMember(j, "title", path);
    // The lambda's p is the path arrayMember passes for one element, distinct from the figure's
    // own path outside.
    f.panels = arrayMember<FigurePanel>(j, "panels", path, [](const Json& e, std::string_view p) {
        return FigurePanel::fromJSON(e, p);
    });
    f.rows = intMember(j, "rows", path);
    f.cols = intMember(j, "cols", path);
    f.width = realMember(j, "width", path);
    f.height = realMember(j, "height", path);
    f.shareX = boolMember(j, "shareX", path);
    f.shareY = boolMember(j, "shareY", path);
    f.hGutter = realMember(j, "hGutter", path);
    f.vGutter = realMember(j, "vGutter", path);
    f.margin = realMember(j, "margin", path);
    f.typography = FigureTypography::fromJSON(member(j, "typography", path), child(path, "typography"));
    f.theme = ChartTheme::fromJSON(member(j, "theme", path), child(path, "theme"));
    f.panelLabelStyle = enumMember<PanelLabelStyle>(j, "panelLabelStyle", path);
    f.exportPreset = FigureExportPreset::fromJSON(member(j, "exportPreset", path), child(path, "exportPreset"));
    return f;
}

std::string FigureSpec::encoded() const { return SpecCoding::encode(toJSON()); }

FigureSpec FigureSpec::decoded(std::string_view bytes) {
    FigureSpec f = SpecCoding::decode(bytes, FigureSpec());
    // Replaces the number that was read: bytes carrying schema 0 come back as 1. fromJSON on its
    // own keeps the number it finds, so code that needs the stored one cannot take it from this
    // result.
    f.schema = currentSchema;
    return f;
}

}  // namespace DiduzCharts
