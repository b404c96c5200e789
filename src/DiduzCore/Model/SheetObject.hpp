#pragma once

// Floating objects drawn over a sheet's grid (charts, figures, pivot tables), identified by a UUID.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Uuid.hpp"

namespace DiduzCore {

// A floating object. The model stores any kind and never looks into the payload.
struct SheetObject {
    Platform::Uuid id;  // stays the same when the object is moved, renamed or edited
    std::string kind;   // "chart", "figure", "pivot", or any kind another subsystem registers
    std::string name;   // shown to the user
    double x = 0;       // left edge in points from the left edge of column A, at zoom 1
    double y = 0;       // top edge in points from the top edge of row 1, at zoom 1
    double width = 0;
    double height = 0;
    std::vector<std::uint8_t> payload;  // the kind's own data

    SheetObject() = default;
    SheetObject(Platform::Uuid id, std::string kind, std::string name, double x, double y, double width,
                double height, std::vector<std::uint8_t> payload)
        : id(id),
          kind(std::move(kind)),
          name(std::move(name)),
          x(x),
          y(y),
          width(width),
          height(height),
          payload(std::move(payload)) {}

    // The payload's bytes as text (for the JSON payloads of charts and figures).
    std::string payloadText() const { return std::string(payload.begin(), payload.end()); }
    static std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

    friend bool operator==(const SheetObject&, const SheetObject&) = default;
    std::size_t hash() const;

    // All eight members required; "id" as the UUID text, "payload" as Base64. Throws DecodingError.
    nlohmann::ordered_json toJSON() const;
    static SheetObject fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

void to_json(nlohmann::ordered_json& j, const SheetObject& v);
void from_json(const nlohmann::ordered_json& j, SheetObject& v);

}  // namespace DiduzCore

template <>
struct std::hash<DiduzCore::SheetObject> {
    std::size_t operator()(const DiduzCore::SheetObject& v) const { return v.hash(); }
};
