/*
 * Stores chart options as JSON and reads them back through one shared member walk. eachMember()
 * calls a visitor with each key and member; toJSON() passes a visitor that picks a write()
 * overload by the member's type, and fromJSON() passes one that picks the matching read()
 * overload. Optional members are unwrapped in the visitors, so the overloads deal with plain
 * values only. Equality and hash do not use this walk but the tuple from fields(). The nested data
 * label options have their own hand-written pair of functions and sit under a single key.
 */
#include "DiduzCharts/Model/ChartOptions.hpp"

#include "DiduzCharts/Detail/ChartJSON.hpp"
#include "DiduzCharts/Detail/Fields.hpp"

namespace DiduzCharts {

using namespace Detail;
using namespace DiduzCore::RecordJSON;

std::size_t DataLabelOptions::hash() const {
    // Has to take in every member that the defaulted == compares, or more: hashing something ==
    // ignores would let equal values hash differently.
    return DiduzCore::RecordHasher().add(show).add(static_cast<std::uint64_t>(position)).add(numberFormat).value();
}

Json DataLabelOptions::toJSON() const {
    Json j = Json::object();
    j["show"] = show;
    j["position"] = writeEnum(position);
    j["numberFormat"] = numberFormat;
    return j;
}

DataLabelOptions DataLabelOptions::fromJSON(const Json& j, std::string_view path) {
    DataLabelOptions d;
    d.show = boolMember(j, "show", path);
    d.position = enumMember<DataLabelPosition>(j, "position", path);
    d.numberFormat = stringMember(j, "numberFormat", path);
    return d;
}

namespace {

// One list of the members and their keys, walked by both the writer and the reader, so a key
// can never be written under one name and read under another.
template <class Options, class Visit>
void eachMember(Options& o, Visit&& v) {
    // The calls run in this order, and an ordered_json keeps insertion order, so this list also
    // fixes the order of keys in the output. Options is deduced as const for the writer and
    // non-const for the reader, which lets one template serve both.
    v("stacking", o.stacking);
    v("orientation", o.orientation);
    v("barGap", o.barGap);
    v("barCornerRadius", o.barCornerRadius);
    v("smoothing", o.smoothing);
    v("connectGaps", o.connectGaps);
    v("decimation", o.decimation);
    v("binRule", o.binRule);
    v("binCount", o.binCount);
    v("binWidth", o.binWidth);
    v("histogramNormalization", o.histogramNormalization);
    v("whiskerRule", o.whiskerRule);
    v("quartileMethod", o.quartileMethod);
    v("showMean", o.showMean);
    v("bandwidthRule", o.bandwidthRule);
    v("bandwidth", o.bandwidth);
    v("densityPoints", o.densityPoints);
    v("violinInnerBox", o.violinInnerBox);
    v("colorMap", o.colorMap);
    v("colorMapReversed", o.colorMapReversed);
    v("colorMin", o.colorMin);
    v("colorMax", o.colorMax);
    v("showColorBar", o.showColorBar);
    v("heatmapCellLabels", o.heatmapCellLabels);
    v("contourLevelCount", o.contourLevelCount);
    v("contourLevels", o.contourLevels);
    v("contourFilled", o.contourFilled);
    v("contourLines", o.contourLines);
    v("surfaceAzimuth", o.surfaceAzimuth);
    v("surfaceElevation", o.surfaceElevation);
    v("surfaceWireframe", o.surfaceWireframe);
    v("donutHole", o.donutHole);
    v("pieLabelMode", o.pieLabelMode);
    v("pieStartAngle", o.pieStartAngle);
    v("waterfallTotals", o.waterfallTotals);
    v("increaseColor", o.increaseColor);
    v("decreaseColor", o.decreaseColor);
    v("totalColor", o.totalColor);
    v("waterfallConnectors", o.waterfallConnectors);
    v("candleUpColor", o.candleUpColor);
    v("candleDownColor", o.candleDownColor);
    v("candleHollowUp", o.candleHollowUp);
    v("bubbleMaxDiameter", o.bubbleMaxDiameter);
    v("bubbleMinDiameter", o.bubbleMinDiameter);
    v("bandOpacity", o.bandOpacity);
    v("radarFilled", o.radarFilled);
    v("treemapPadding", o.treemapPadding);
    v("dataLabels", o.dataLabels);
}

// The write() overloads are chosen by the static type of the member. A plain int member would not
// compile, because its conversions to double, bool and std::int64_t rank equally; integer members
// are therefore std::int64_t.
template <NamedEnum E>
Json write(E e) {
    return writeEnum(e);
}
Json write(double d) { return writeReal(d); }
Json write(bool b) { return Json(b); }
Json write(std::int64_t i) { return Json(i); }
Json write(RGBA c) { return writeColor(c); }
Json write(const std::vector<double>& v) { return writeReals(v); }
Json write(const std::vector<std::int64_t>& v) { return Json(v); }
Json write(const DataLabelOptions& d) { return d.toJSON(); }

// The read() overloads are told apart by the type of the out parameter. It is a non-const
// reference, so no conversion can select a wrong arithmetic overload.
template <NamedEnum E>
void read(const Json& j, std::string_view p, E& out) {
    out = readEnum<E>(j, p);
}
void read(const Json& j, std::string_view p, double& out) { out = readReal(j, p); }
void read(const Json& j, std::string_view p, bool& out) { out = readBool(j, p); }
void read(const Json& j, std::string_view p, std::int64_t& out) { out = readInt(j, p); }
void read(const Json& j, std::string_view p, RGBA& out) { out = readColor(j, p); }
void read(const Json& j, std::string_view p, std::vector<double>& out) { out = readReals(j, p); }
void read(const Json& j, std::string_view p, std::vector<std::int64_t>& out) {
    requireArray(j, p);
    // Drops what the target held, since the loop below only appends.
    out.clear();
    // Each element gets its own child path with its index, so a problem can be tied to one entry
    // and not just to the list.
    for (std::size_t i = 0; i < j.size(); ++i) out.push_back(readInt(j[i], child(p, i)));
}
void read(const Json& j, std::string_view p, DataLabelOptions& out) { out = DataLabelOptions::fromJSON(j, p); }

// False for every type except std::optional, which the partial specialization below catches. It
// matches the bare type only, so callers strip const and references first.
template <class>
constexpr bool isOptional = false;
template <class T>
constexpr bool isOptional<std::optional<T>> = true;

}  // namespace

bool operator==(const ChartOptions& a, const ChartOptions& b) { return sameFields(a.fields(), b.fields()); }
std::size_t ChartOptions::hash() const { return hashFields(fields()); }

Json ChartOptions::toJSON() const {
    Json j = Json::object();
    eachMember(*this, [&](const char* key, const auto& value) {
        // value is a const reference here, and without decay_t the optional test would be false
        // for every member. The test is at compile time because *value does not compile for a
        // plain double or bool.
        if constexpr (isOptional<std::decay_t<decltype(value)>>) {
            if (value) j[key] = write(*value);
        } else {
            j[key] = write(value);
        }
    });
    return j;
}

ChartOptions ChartOptions::fromJSON(const Json& j, std::string_view path) {
    // Checked once before the walk, because the visitor below looks up members in j for every key.
    requireObject(j, path);
    ChartOptions o;
    eachMember(o, [&](const char* key, auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (isOptional<T>) {
            // An absent key must leave the member unset, whatever default the struct gives it.
            value.reset();
            if (const Json* v = optionalMember(j, key)) {
                // The overloads fill a plain value, not an optional, so the value is read into a
                // temporary and stored only once read() has returned.
                typename T::value_type x{};
                read(*v, child(path, key), x);
                value = x;
            }
        } else {
            // Members that are not optional go through member(), which gets the parent path, while
            // read() gets the path of the member itself.
            read(member(j, key, path), child(path, key), value);
        }
    });
    return o;
}

}  // namespace DiduzCharts
