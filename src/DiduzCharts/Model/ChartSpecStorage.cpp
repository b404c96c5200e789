// Storing charts: the spec's stored bytes and its sheet object.

#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCharts/Model/SpecCoding.hpp"

namespace DiduzCharts {

std::string ChartSpec::encoded() const { return SpecCoding::encode(toJSON()); }

ChartSpec ChartSpec::decoded(std::string_view bytes) {
    SpecCoding::Json stored = SpecCoding::parse(bytes);
    // What a stored spec leaves out reads as a new spec's value; the id those defaults hold is never
    // kept (the stored one, or a fresh one below).
    static const SpecCoding::Json defaults = ChartSpec().toJSON();
    ChartSpec c = ChartSpec::fromJSON(SpecCoding::merge(defaults, stored));
    if (!stored.is_object() || !stored.contains("id")) c.id = Platform::Uuid::random();
    c.schema = currentSchema;
    return c;
}

DiduzCore::SheetObject ChartSpec::sheetObject(std::optional<std::string> name, double x, double y, double width,
                                              double height) const {
    std::string label = name ? *name : !title.empty() ? title : std::string(displayName(kind));
    return DiduzCore::SheetObject(id, std::string(objectKind), std::move(label), x, y, width, height,
                                  DiduzCore::SheetObject::bytes(encoded()));
}

std::optional<ChartSpec> ChartSpec::fromSheetObject(const DiduzCore::SheetObject& object) {
    if (object.kind != objectKind) return std::nullopt;
    try {
        auto spec = decoded(object.payloadText());
        spec.id = object.id;  // the object's id is the chart's: a copied sheet gives its objects new ones
        return spec;
    } catch (const DiduzCore::DecodingError&) {
        return std::nullopt;  // a payload that does not read is no chart
    }
}

}  // namespace DiduzCharts
