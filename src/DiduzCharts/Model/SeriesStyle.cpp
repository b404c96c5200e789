/*
 * Turns a line style into dash lengths, and stores and reads back the look of a series, its trend
 * line and its error bars as JSON. Equality and hashing of each record run over the tuple from its
 * fields(), so a new member has to join that tuple as well as toJSON and fromJSON. The readers
 * expect the keys that toJSON writes; SpecCoding fills in a partial definition before they run.
 */
#include "DiduzCharts/Model/SeriesStyle.hpp"

#include "DiduzCharts/Detail/ChartJSON.hpp"
#include "DiduzCharts/Detail/Fields.hpp"

namespace DiduzCharts {

using namespace Detail;
using DiduzCore::RecordJSON::boolMember;
using DiduzCore::RecordJSON::intMember;

std::vector<double> pattern(LineDash dash, double lineWidth) {
    // A NaN width fails the comparison and so takes 0.5 too. At width 2 a dashDot line gets 8,
    // 4.4, 0.2, 4.4, and at width 0.2 a dash line gets 2, 1.25.
    const double w = lineWidth >= 0.5 ? lineWidth : 0.5;
    switch (dash) {
        case LineDash::solid:
            return {};
        case LineDash::dash:
            return {4 * w, 2.5 * w};
        case LineDash::dot:
            return {0.1 * w, 2.2 * w};
        case LineDash::dashDot:
            return {4 * w, 2.2 * w, 0.1 * w, 2.2 * w};
    }
    // Reached only by a value outside the enumeration, which is then drawn as solid.
    return {};
}

// ---- SeriesStyle

bool operator==(const SeriesStyle& a, const SeriesStyle& b) { return sameFields(a.fields(), b.fields()); }
std::size_t SeriesStyle::hash() const { return hashFields(fields()); }

Json SeriesStyle::toJSON() const {
    Json j = Json::object();
    putOptional(j, "color", color, writeColor);
    putOptional(j, "lineWidth", lineWidth, writeReal);
    j["dash"] = writeEnum(dash);
    j["marker"] = writeEnum(marker);
    putOptional(j, "markerSize", markerSize, writeReal);
    putOptional(j, "fillOpacity", fillOpacity, writeReal);
    return j;
}

SeriesStyle SeriesStyle::fromJSON(const Json& j, std::string_view path) {
    SeriesStyle s;
    s.color = optionalColor(j, "color", path);
    s.lineWidth = optionalReal(j, "lineWidth", path);
    s.dash = enumMember<LineDash>(j, "dash", path);
    s.marker = enumMember<MarkerShape>(j, "marker", path);
    s.markerSize = optionalReal(j, "markerSize", path);
    s.fillOpacity = optionalReal(j, "fillOpacity", path);
    return s;
}

// ---- TrendlineSpec

TrendlineSpec TrendlineSpec::make(TrendlineKind kind, std::int64_t order, std::int64_t period, bool showEquation,
                                  bool showR2) {
    // Colour, line width and dash keep their member defaults: no colour, 1.25 and dash.
    TrendlineSpec t;
    t.kind = kind;
    t.order = order;
    t.period = period;
    t.showEquation = showEquation;
    t.showR2 = showR2;
    return t;
}
TrendlineSpec TrendlineSpec::linear(bool showEquation, bool showR2) {
    // The flags come after order and period in make, so the defaults 2 and 3 are repeated here and
    // must match those in the header.
    return make(TrendlineKind::linear, 2, 3, showEquation, showR2);
}
TrendlineSpec TrendlineSpec::polynomial(std::int64_t order, bool showEquation, bool showR2) {
    return make(TrendlineKind::polynomial, order, 3, showEquation, showR2);
}
TrendlineSpec TrendlineSpec::movingAverage(std::int64_t period) {
    return make(TrendlineKind::movingAverage, 2, period);
}

bool operator==(const TrendlineSpec& a, const TrendlineSpec& b) { return sameFields(a.fields(), b.fields()); }
std::size_t TrendlineSpec::hash() const { return hashFields(fields()); }

Json TrendlineSpec::toJSON() const {
    Json j = Json::object();
    // Order and period are written for every kind, even where the kind has no use for them. They
    // also count in equality, so two linear trend lines with different orders are unequal.
    j["kind"] = writeEnum(kind);
    j["order"] = order;
    j["period"] = period;
    j["showEquation"] = showEquation;
    j["showR2"] = showR2;
    putOptional(j, "color", color, writeColor);
    j["lineWidth"] = writeReal(lineWidth);
    j["dash"] = writeEnum(dash);
    return j;
}

TrendlineSpec TrendlineSpec::fromJSON(const Json& j, std::string_view path) {
    TrendlineSpec t;
    t.kind = enumMember<TrendlineKind>(j, "kind", path);
    t.order = intMember(j, "order", path);
    t.period = intMember(j, "period", path);
    t.showEquation = boolMember(j, "showEquation", path);
    t.showR2 = boolMember(j, "showR2", path);
    t.color = optionalColor(j, "color", path);
    // The width is a plain member here, whereas in SeriesStyle an absent width means the theme's.
    t.lineWidth = realMember(j, "lineWidth", path);
    t.dash = enumMember<LineDash>(j, "dash", path);
    return t;
}

// ---- ErrorBarSpec

bool operator==(const ErrorBarSpec& a, const ErrorBarSpec& b) { return sameFields(a.fields(), b.fields()); }
std::size_t ErrorBarSpec::hash() const { return hashFields(fields()); }

Json ErrorBarSpec::toJSON() const {
    Json j = Json::object();
    j["kind"] = writeEnum(kind);
    j["value"] = writeReal(value);
    // An absent reference leaves no member behind. For minus this matters, since its absence means
    // that the lengths of plus apply.
    if (plus) j["plus"] = plus->toJSON();
    if (minus) j["minus"] = minus->toJSON();
    j["direction"] = writeEnum(direction);
    j["capWidth"] = writeReal(capWidth);
    return j;
}

ErrorBarSpec ErrorBarSpec::fromJSON(const Json& j, std::string_view path) {
    ErrorBarSpec e;
    e.kind = enumMember<ErrorBarKind>(j, "kind", path);
    e.value = realMember(j, "value", path);
    // The nested reader gets the path extended by the member's name, so it knows its place in the
    // whole definition.
    if (const Json* v = optionalMember(j, "plus")) e.plus = DataRef::fromJSON(*v, child(path, "plus"));
    if (const Json* v = optionalMember(j, "minus")) e.minus = DataRef::fromJSON(*v, child(path, "minus"));
    e.direction = enumMember<ErrorBarDirection>(j, "direction", path);
    e.capWidth = realMember(j, "capWidth", path);
    return e;
}

}  // namespace DiduzCharts
