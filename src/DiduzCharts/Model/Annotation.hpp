#pragma once

// Notes, arrows, reference lines and bands drawn on a chart, positioned in data units.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "DiduzCharts/Model/DataRef.hpp"
#include "DiduzCharts/Model/EnumNames.hpp"
#include "DiduzCharts/Model/SeriesStyle.hpp"
#include "DiduzCore/Model/RGBA.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzCharts {

enum class AnnotationKind { text, arrow, referenceLine, band };
enum class AnnotationOrientation { horizontal, vertical };

template <>
struct EnumNames<AnnotationKind> {
    static constexpr std::array<std::string_view, 4> names{"text", "arrow", "referenceLine", "band"};
    static constexpr std::string_view typeName = "AnnotationKind";
};
template <>
struct EnumNames<AnnotationOrientation> {
    static constexpr std::array<std::string_view, 2> names{"horizontal", "vertical"};
    static constexpr std::string_view typeName = "AnnotationOrientation";
};

struct Annotation {
    Platform::Uuid id;
    AnnotationKind kind = AnnotationKind::text;
    std::string text;  // note, arrow text, or the label of a line or band
    double x = 0;      // note position; tail of an arrow
    double y = 0;
    double x2 = 0;     // head of an arrow
    double y2 = 0;
    AnnotationOrientation orientation = AnnotationOrientation::horizontal;
    double value = 0;   // a reference line's position; a band's start
    double value2 = 0;  // a band's end
    SeriesAxis axis = SeriesAxis::primary;
    std::optional<DiduzCore::RGBA> color;  // absent: the theme's neutral colour
    double lineWidth = 1.0;
    LineDash dash = LineDash::dash;
    double opacity = 0.12;  // fill of a band

    // A fresh id and every other member at its default.
    explicit Annotation(AnnotationKind kind = AnnotationKind::text);

    static Annotation makeText(std::string text, double x, double y, std::optional<DiduzCore::RGBA> color);
    // The one factory whose dash differs from the default: arrows are solid.
    static Annotation arrow(double fromX, double fromY, double toX, double toY, std::string text,
                            std::optional<DiduzCore::RGBA> color);
    static Annotation referenceLine(AnnotationOrientation o, double at, std::string label,
                                    std::optional<DiduzCore::RGBA> color, SeriesAxis axis);
    // `from` and `to` are kept in the order given.
    static Annotation band(AnnotationOrientation o, double from, double to, std::string label,
                           std::optional<DiduzCore::RGBA> color, SeriesAxis axis);

    auto fields() const {
        return std::tie(id, kind, text, x, y, x2, y2, orientation, value, value2, axis, color, lineWidth, dash,
                        opacity);
    }
    friend bool operator==(const Annotation& a, const Annotation& b);
    std::size_t hash() const;
    // Every member but an absent colour is written and required.
    nlohmann::ordered_json toJSON() const;
    static Annotation fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

}  // namespace DiduzCharts
