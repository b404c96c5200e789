/*
 * Builds chart annotations of four kinds, compares them, and converts them to and from JSON. A
 * single struct serves every kind, so each factory fills in the members its kind uses and leaves
 * the others at their defaults. Equality and hashing both go through fields(), while toJSON and
 * fromJSON name the members one by one. A new member therefore has to be added in all three
 * places.
 */
#include "DiduzCharts/Model/Annotation.hpp"

#include "DiduzCharts/Detail/ChartJSON.hpp"
#include "DiduzCharts/Detail/Fields.hpp"

namespace DiduzCharts {

using namespace Detail;
using DiduzCore::RecordJSON::stringMember;

// Each construction draws a new id, so two annotations built from the same arguments do not
// compare equal.
Annotation::Annotation(AnnotationKind kind) : id(Platform::Uuid::random()), kind(kind) {}

Annotation Annotation::makeText(std::string text, double x, double y, std::optional<DiduzCore::RGBA> color) {
    Annotation a(AnnotationKind::text);
    a.text = std::move(text);
    a.x = x;
    a.y = y;
    a.color = color;
    return a;
}

Annotation Annotation::arrow(double fromX, double fromY, double toX, double toY, std::string text,
                             std::optional<DiduzCore::RGBA> color) {
    Annotation a(AnnotationKind::arrow);
    a.x = fromX;
    a.y = fromY;
    a.x2 = toX;
    a.y2 = toY;
    a.text = std::move(text);
    a.color = color;
    a.dash = LineDash::solid;
    return a;
}

// Only `value` holds the position; `orientation` tells which way the line runs, and `value2` keeps
// its default.
Annotation Annotation::referenceLine(AnnotationOrientation o, double at, std::string label,
                                     std::optional<DiduzCore::RGBA> color, SeriesAxis axis) {
    Annotation a(AnnotationKind::referenceLine);
    a.orientation = o;
    a.value = at;
    a.text = std::move(label);
    a.color = color;
    a.axis = axis;
    return a;
}

Annotation Annotation::band(AnnotationOrientation o, double from, double to, std::string label,
                            std::optional<DiduzCore::RGBA> color, SeriesAxis axis) {
    Annotation a(AnnotationKind::band);
    a.orientation = o;
    a.value = from;
    a.value2 = to;
    a.text = std::move(label);
    a.color = color;
    a.axis = axis;
    return a;
}

// The id takes part in the comparison. Since hash() uses the same field list, equal annotations
// also hash equally.
bool operator==(const Annotation& a, const Annotation& b) { return sameFields(a.fields(), b.fields()); }
std::size_t Annotation::hash() const { return hashFields(fields()); }

// Members are written whatever the kind, so a text note also carries its unused line and band
// values.
Json Annotation::toJSON() const {
    Json j = Json::object();
    j["id"] = id.string();
    j["kind"] = writeEnum(kind);
    j["text"] = text;
    j["x"] = writeReal(x);
    j["y"] = writeReal(y);
    j["x2"] = writeReal(x2);
    j["y2"] = writeReal(y2);
    j["orientation"] = writeEnum(orientation);
    j["value"] = writeReal(value);
    j["value2"] = writeReal(value2);
    j["axis"] = writeEnum(axis);
    // The colour is the one optional member, which is why it does not go through a plain
    // assignment.
    putOptional(j, "color", color, writeColor);
    j["lineWidth"] = writeReal(lineWidth);
    j["dash"] = writeEnum(dash);
    j["opacity"] = writeReal(opacity);
    return j;
}

// The kind is read first because the constructor takes it. The random id made there is then
// overwritten by the stored one, so an annotation keeps its identity through a save and load.
Annotation Annotation::fromJSON(const Json& j, std::string_view path) {
    Annotation a(enumMember<AnnotationKind>(j, "kind", path));
    a.id = uuidMember(j, "id", path);
    a.text = stringMember(j, "text", path);
    a.x = realMember(j, "x", path);
    a.y = realMember(j, "y", path);
    a.x2 = realMember(j, "x2", path);
    a.y2 = realMember(j, "y2", path);
    a.orientation = enumMember<AnnotationOrientation>(j, "orientation", path);
    a.value = realMember(j, "value", path);
    a.value2 = realMember(j, "value2", path);
    a.axis = enumMember<SeriesAxis>(j, "axis", path);
    a.color = optionalColor(j, "color", path);
    a.lineWidth = realMember(j, "lineWidth", path);
    a.dash = enumMember<LineDash>(j, "dash", path);
    a.opacity = realMember(j, "opacity", path);
    return a;
}

}  // namespace DiduzCharts
