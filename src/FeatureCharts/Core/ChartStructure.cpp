/*
 * Keeps the sheet ranges stored inside chart and figure payloads in step with structural edits of
 * the workbook. An observer placed on the engine walks the objects of every sheet, decodes each
 * chart or figure payload, sends its ranges through one mapping function and stores new bytes only
 * when something changed. Along this whole path an empty optional means that the old reference or
 * payload stays as it is.
 */
#include "FeatureCharts/Core/ChartStructure.hpp"

#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureCharts/Core/ChartPayload.hpp"
#include "DiduzCore/Model/NameMatch.hpp"

namespace FeatureCharts::ChartStructure {

using DiduzCore::RangeRef;
using DiduzCore::RefTransform;
using DiduzCharts::SheetRange;

namespace {

bool sameSheet(std::string_view a, std::string_view b) { return DiduzCore::namesMatch(a, b); }

bool sameRange(const RangeRef& a, const RangeRef& b) {
    return a.r0 == b.r0 && a.c0 == b.c0 && a.r1 == b.r1 && a.c1 == b.c1;
}

// Gives nothing both when the transform leaves no range and when the range comes out the same, so
// callers need a single test. If rows 4 to 9 become 6 to 11, the new range is returned; an edit
// that leaves them at 4 to 9 yields nothing.
std::optional<SheetRange> applied(const RefTransform& t, const std::string& sheet, const RangeRef& range) {
    const std::optional<RangeRef> moved = t.apply(range);
    if (!moved || sameRange(*moved, range)) return std::nullopt;
    return SheetRange{sheet, *moved};
}

}  // namespace

std::optional<SheetRange> map(const RefTransform& transform, const std::string& sheet, const RangeRef& range) {
    return std::visit(
        [&](const auto& c) -> std::optional<SheetRange> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, RefTransform::RenameSheet>) {
                if (!sameSheet(sheet, c.oldName)) return std::nullopt;
                return SheetRange{c.newName, range};
            } else if constexpr (std::is_same_v<T, RefTransform::Move>) {
                if (!sameSheet(sheet, c.sheet)) return std::nullopt;
                const RangeRef& s = c.from;
                // Bounds are inclusive, and the range must lie wholly within the moved block. With
                // rows 0 to 9 moving, a range over rows 2 to 5 can follow, while one over rows 8
                // to 12 stays put because 12 is past 9.
                const bool inside = range.r0 >= s.r0 && range.c0 >= s.c0 && range.r1 <= s.r1 && range.c1 <= s.c1;
                if (!inside) return std::nullopt;
                return applied(transform, sheet, range);
            } else if constexpr (std::is_same_v<T, RefTransform::Shift>) {
                return std::nullopt;
            } else {
                // Alternatives not named above land here, so a new one added to the variant needs
                // a sheet member to compile.
                if (!sameSheet(sheet, c.sheet)) return std::nullopt;
                return applied(transform, sheet, range);
            }
        },
        transform.value());
}

std::optional<std::vector<std::uint8_t>> remap(std::string_view kind, const std::vector<std::uint8_t>& payload,
                                               const RefTransform& transform) {
    auto mapper = [&](const std::string& sheet, const RangeRef& range) { return map(transform, sheet, range); };
    if (kind == DiduzCharts::ChartSpec::objectKind) {
        std::optional<ChartValue> value = ChartPayload::decode(payload);
        if (!value) return std::nullopt;
        ChartValue mapped = *value;
        mapped.spec.mapRanges(mapper);
        if (mapped == *value) return std::nullopt;
        return ChartPayload::encode(mapped);
    }
    if (kind == DiduzCharts::FigureSpec::objectKind) {
        // A std::exception thrown while decoding, mapping or encoding ends as "no change", so one
        // unreadable figure does not stop the pass over the remaining objects.
        try {
            const std::string text(payload.begin(), payload.end());
            const DiduzCharts::FigureSpec figure = DiduzCharts::FigureSpec::decoded(text);
            DiduzCharts::FigureSpec mapped = figure;
            mapped.mapRanges(mapper);
            if (mapped == figure) return std::nullopt;
            const std::string out = mapped.encoded();
            return std::vector<std::uint8_t>(out.begin(), out.end());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void remap(const RefTransform& transform, DiduzCore::Workbook& workbook) {
    for (const auto& sheet : workbook.sheets)
        for (DiduzCore::SheetObject& object : sheet->meta().objects) {
            if (object.kind != DiduzCharts::ChartSpec::objectKind && object.kind != DiduzCharts::FigureSpec::objectKind)
                continue;
            if (auto bytes = remap(object.kind, object.payload, transform)) object.payload = std::move(*bytes);
        }
}

void install(DiduzCore::CalcEngine& engine) {
    const std::string key(observerKey);
    // Makes repeated calls harmless: the observer already stored under the key is kept.
    if (engine.structuralObservers.contains(key)) return;
    engine.structuralObservers[key] = [](const RefTransform& t, DiduzCore::Workbook& w) { remap(t, w); };
}

}  // namespace FeatureCharts::ChartStructure
