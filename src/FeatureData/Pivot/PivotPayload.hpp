#pragma once

// The stored state of a pivot table: the sheet object of kind "pivot" carries, as its payload, the
// definition together with where its output starts and how large it was when last written.
//
// The bytes are one compact JSON object with sorted keys: "anchor" {"col", "row"}, "columns",
// "refreshedAt" (seconds since 2001-01-01, left out when never written), "rows" and "spec". A payload
// that holds a bare definition reads as anchored at A1 and never written. Sizes come from files of any
// origin: an anchor or an output that does not lie inside the worksheet (or whose arithmetic would
// overflow) reads as a pivot that was never written, so no later write clears cells it did not make.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/SheetObject.hpp"
#include "DiduzData/Pivot/PivotSpec.hpp"

namespace FeatureData {

struct PivotPayload {
    DiduzData::Pivot::PivotSpec spec;
    DiduzCore::CellRef anchor{0, 0};
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    std::optional<std::chrono::system_clock::time_point> refreshedAt;

    // Throws Platform::Json::JsonDecodeError (or nlohmann's parse error) for bytes that are neither form.
    static PivotPayload decode(std::span<const std::uint8_t> bytes);
    // The payload of a pivot object; nothing for another kind or bytes that do not read.
    static std::optional<PivotPayload> of(const DiduzCore::SheetObject& object);
    std::vector<std::uint8_t> encoded() const;
    // The output rectangle of the last write; nothing while rows or columns is below 1.
    std::optional<DiduzCore::RangeRef> extent() const;

    friend bool operator==(const PivotPayload&, const PivotPayload&) = default;
};

}  // namespace FeatureData
