/*
 * Converts axis and legend settings to JSON objects and back, and gives them equality and hash
 * values. For an axis, == and hash() both work from the tuple that fields() returns, while
 * toJSON() and fromJSON() each spell out the keys by hand, so a new member has to be added in all
 * three places. The legend has no such tuple and names its members directly in its hash. Reading
 * hands the caller's path on to each member reader.
 */
#include "DiduzCharts/Model/AxisSpec.hpp"

#include "DiduzCharts/Detail/ChartJSON.hpp"
#include "DiduzCharts/Detail/Fields.hpp"

namespace DiduzCharts {

using namespace Detail;
using DiduzCore::RecordJSON::boolMember;
using DiduzCore::RecordJSON::intMember;
using DiduzCore::RecordJSON::optionalBool;
using DiduzCore::RecordJSON::stringMember;

std::string AxisSpec::displayTitle() const {
    // With both strings empty this returns the empty unit. Title "Price" with unit "EUR" passes
    // both tests and gives "Price (EUR)".
    if (title.empty()) return unit;
    if (unit.empty()) return title;
    return title + " (" + unit + ")";
}

bool operator==(const AxisSpec& a, const AxisSpec& b) { return sameFields(a.fields(), b.fields()); }
std::size_t AxisSpec::hash() const { return hashFields(fields()); }

Json AxisSpec::toJSON() const {
    Json j = Json::object();
    j["title"] = title;
    j["unit"] = unit;
    putOptional(j, "min", min, writeReal);
    putOptional(j, "max", max, writeReal);
    putOptional(j, "majorStep", majorStep, writeReal);
    j["minorTicks"] = minorTicks;
    j["scale"] = writeEnum(scale);
    j["numberFormat"] = numberFormat;
    j["gridlines"] = gridlines;
    j["minorGridlines"] = minorGridlines;
    j["reversed"] = reversed;
    putOptional(j, "labelRotation", labelRotation, writeReal);
    j["visible"] = visible;
    // Tests whether a choice was made, not what it is: a stored false is still written.
    if (includeZero) j["includeZero"] = *includeZero;
    return j;
}

AxisSpec AxisSpec::fromJSON(const Json& j, std::string_view path) {
    AxisSpec a;
    a.title = stringMember(j, "title", path);
    a.unit = stringMember(j, "unit", path);
    a.min = optionalReal(j, "min", path);
    a.max = optionalReal(j, "max", path);
    a.majorStep = optionalReal(j, "majorStep", path);
    a.minorTicks = intMember(j, "minorTicks", path);
    a.scale = enumMember<AxisScale>(j, "scale", path);
    a.numberFormat = stringMember(j, "numberFormat", path);
    a.gridlines = boolMember(j, "gridlines", path);
    a.minorGridlines = boolMember(j, "minorGridlines", path);
    a.reversed = boolMember(j, "reversed", path);
    a.labelRotation = optionalReal(j, "labelRotation", path);
    a.visible = boolMember(j, "visible", path);
    a.includeZero = optionalBool(j, "includeZero", path);
    return a;
}

std::size_t LegendSpec::hash() const {
    // Covers the same members as the defaulted ==, so equal legends hash alike.
    return DiduzCore::RecordHasher().add(static_cast<std::uint64_t>(position)).add(showForSingleSeries).value();
}

Json LegendSpec::toJSON() const {
    Json j = Json::object();
    j["position"] = writeEnum(position);
    j["showForSingleSeries"] = showForSingleSeries;
    return j;
}

LegendSpec LegendSpec::fromJSON(const Json& j, std::string_view path) {
    LegendSpec l;
    l.position = enumMember<LegendPosition>(j, "position", path);
    l.showForSingleSeries = boolMember(j, "showForSingleSeries", path);
    return l;
}

}  // namespace DiduzCharts
