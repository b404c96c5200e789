/*
 * Saves and loads a whole chart description and finds or rewrites the sheet ranges it refers to.
 * ChartSpec's JSON functions call those of its parts, series among them, and extend the path at
 * each level. The references of one series are walked by eachSeriesRef(), which serves writing,
 * reading and range mapping alike. mapRanges() is the one place that knows where references can
 * occur, and referencedRanges() reuses it on a copy. Equality and hash rest on the fields()
 * tuples.
 */
#include "DiduzCharts/Model/ChartSpec.hpp"

#include "DiduzCharts/Detail/ChartJSON.hpp"
#include "DiduzCharts/Detail/Fields.hpp"

namespace DiduzCharts {

using namespace Detail;
using namespace DiduzCore::RecordJSON;

namespace {

// Gives an unset reference when optionalMember() finds nothing to read, and otherwise parses it
// under the path of its key.
std::optional<DataRef> optionalRef(const Json& o, std::string_view key, std::string_view path) {
    const Json* v = optionalMember(o, key);
    if (!v) return std::nullopt;
    return DataRef::fromJSON(*v, child(path, key));
}

// An unset reference adds no key, which optionalRef() turns back into an unset one.
void putRef(Json& o, std::string_view key, const std::optional<DataRef>& r) {
    if (r) o[std::string(key)] = r->toJSON();
}

// The series' references in visiting order, with their keys.
template <class Series, class Visit>
void eachSeriesRef(Series& s, Visit&& v) {
    // A reference added to a series belongs in this list; left out, it would be neither saved nor
    // moved with its cells. The order also sets the key order in the JSON and the order of
    // referencedRanges().
    v("nameRef", s.nameRef);
    v("values", s.values);
    v("categories", s.categories);
    v("x", s.x);
    v("size", s.size);
    v("open", s.open);
    v("high", s.high);
    v("low", s.low);
    v("close", s.close);
    v("lower", s.lower);
    v("upper", s.upper);
}

}  // namespace

// ---- SeriesSpec

bool operator==(const SeriesSpec& a, const SeriesSpec& b) { return sameFields(a.fields(), b.fields()); }
std::size_t SeriesSpec::hash() const { return hashFields(fields()); }

Json SeriesSpec::toJSON() const {
    Json j = Json::object();
    j["id"] = id.string();
    j["name"] = name;
    // putRef() is called for every reference, but only those that are set leave a key behind.
    eachSeriesRef(*this, [&](const char* key, const std::optional<DataRef>& r) { putRef(j, key, r); });
    j["style"] = style.toJSON();
    j["axis"] = writeEnum(axis);
    if (kind) j["kind"] = writeEnum(*kind);
    if (trendline) j["trendline"] = trendline->toJSON();
    if (errorBars) j["errorBars"] = errorBars->toJSON();
    // Written when set, even to false, because a series that switches labels off is not the same
    // as one that leaves the choice open.
    if (showDataLabels) j["showDataLabels"] = *showDataLabels;
    return j;
}

SeriesSpec SeriesSpec::fromJSON(const Json& j, std::string_view path) {
    SeriesSpec s;
    s.id = uuidMember(j, "id", path);
    s.name = stringMember(j, "name", path);
    // Assigns every reference, so a key that is absent ends as an unset one.
    eachSeriesRef(s, [&](const char* key, std::optional<DataRef>& r) { r = optionalRef(j, key, path); });
    s.style = SeriesStyle::fromJSON(member(j, "style", path), child(path, "style"));
    s.axis = enumMember<SeriesAxis>(j, "axis", path);
    if (const Json* v = optionalMember(j, "kind")) s.kind = readEnum<SeriesKind>(*v, child(path, "kind"));
    if (const Json* v = optionalMember(j, "trendline"))
        s.trendline = TrendlineSpec::fromJSON(*v, child(path, "trendline"));
    if (const Json* v = optionalMember(j, "errorBars"))
        s.errorBars = ErrorBarSpec::fromJSON(*v, child(path, "errorBars"));
    s.showDataLabels = optionalBool(j, "showDataLabels", path);
    return s;
}

// ---- ChartSpec: ranges

void ChartSpec::mapRanges(const RangeTransform& transform) {
    // Passes over references that are unset or that do not hold a range, so the transform sees
    // ranges only.
    auto visit = [&](std::optional<DataRef>& ref) {
        if (!ref) return;
        const DataRef::Range* r = ref->asRange();
        if (!r) return;
        // An empty result means "leave this one as it is" and does not remove the reference. r
        // points into ref and is not valid after the assignment, which is why it is used only to
        // call the transform.
        if (std::optional<SheetRange> moved = transform(r->sheet, r->range))
            ref = DataRef::range(std::move(moved->sheet), moved->range);
    };
    visit(categories);
    visit(rowLabels);
    // Each series gives its own references first and then those of its error bars, before the next
    // series starts.
    for (SeriesSpec& s : series) {
        eachSeriesRef(s, [&](const char*, std::optional<DataRef>& r) { visit(r); });
        if (s.errorBars) {
            visit(s.errorBars->plus);
            visit(s.errorBars->minus);
        }
    }
}

std::vector<SheetRange> ChartSpec::referencedRanges() const {
    std::vector<SheetRange> out;
    // mapRanges() is not const, so the walk runs on a copy; the callback returns nothing each time
    // and so changes nothing.
    ChartSpec copy = *this;
    copy.mapRanges([&](const std::string& sheet, const RangeRef& r) -> std::optional<SheetRange> {
        // Repeats are kept: two series that share one category range yield it twice. Chart
        // categories and row labels come before the series.
        out.push_back({sheet, r});
        return std::nullopt;
    });
    return out;
}

// ---- ChartSpec: equality and the record's own JSON form

bool operator==(const ChartSpec& a, const ChartSpec& b) { return sameFields(a.fields(), b.fields()); }
std::size_t ChartSpec::hash() const { return hashFields(fields()); }

Json ChartSpec::toJSON() const {
    Json j = Json::object();
    // The number held in the record is written back as it is, with no constant put in its place.
    j["schema"] = schema;
    j["id"] = id.string();
    j["kind"] = writeEnum(kind);
    j["title"] = title;
    j["subtitle"] = subtitle;
    // The array is written even with no series, since "series" is read as a regular member. The
    // same goes for the annotations.
    Json list = Json::array();
    for (const SeriesSpec& s : series) list.push_back(s.toJSON());
    j["series"] = std::move(list);
    putRef(j, "categories", categories);
    putRef(j, "rowLabels", rowLabels);
    j["xAxis"] = xAxis.toJSON();
    j["yAxis"] = yAxis.toJSON();
    // The second y axis is the one axis that may be missing; the other two are always written.
    if (y2Axis) j["y2Axis"] = y2Axis->toJSON();
    j["legend"] = legend.toJSON();
    Json notes = Json::array();
    for (const Annotation& a : annotations) notes.push_back(a.toJSON());
    j["annotations"] = std::move(notes);
    j["theme"] = theme.toJSON();
    j["options"] = options.toJSON();
    return j;
}

ChartSpec ChartSpec::fromJSON(const Json& j, std::string_view path) {
    ChartSpec c;
    c.schema = intMember(j, "schema", path);
    c.id = uuidMember(j, "id", path);
    c.kind = enumMember<ChartKind>(j, "kind", path);
    c.title = stringMember(j, "title", path);
    c.subtitle = stringMember(j, "subtitle", path);
    // The callback receives one element along with that element's own path, so nested readers
    // report from the right place.
    c.series = arrayMember<SeriesSpec>(j, "series", path, [](const Json& e, std::string_view p) {
        return SeriesSpec::fromJSON(e, p);
    });
    c.categories = optionalRef(j, "categories", path);
    c.rowLabels = optionalRef(j, "rowLabels", path);
    // The part is looked up with the chart's path but parsed with its own, here the one extended
    // by "xAxis".
    c.xAxis = AxisSpec::fromJSON(member(j, "xAxis", path), child(path, "xAxis"));
    c.yAxis = AxisSpec::fromJSON(member(j, "yAxis", path), child(path, "yAxis"));
    if (const Json* v = optionalMember(j, "y2Axis")) c.y2Axis = AxisSpec::fromJSON(*v, child(path, "y2Axis"));
    c.legend = LegendSpec::fromJSON(member(j, "legend", path), child(path, "legend"));
    c.annotations = arrayMember<Annotation>(j, "annotations", path, [](const Json& e, std::string_view p) {
        return Annotation::fromJSON(e, p);
    });
    c.theme = ChartTheme::fromJSON(member(j, "theme", path), child(path, "theme"));
    c.options = ChartOptions::fromJSON(member(j, "options", path), child(path, "options"));
    return c;
}

}  // namespace DiduzCharts
