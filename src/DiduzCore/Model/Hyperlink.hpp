#pragma once

// The link attached to one cell.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace DiduzCore {

struct Hyperlink {
    // An address (web, mail), or "#" followed by a place in this workbook (a cell or range
    // reference, optionally sheet-qualified). Text after the first "#" of an address is the
    // location within the addressed document.
    std::string target;
    std::optional<std::string> tooltip;
    std::optional<std::string> display;

    Hyperlink() = default;
    explicit Hyperlink(std::string target, std::optional<std::string> tooltip = std::nullopt,
                       std::optional<std::string> display = std::nullopt)
        : target(std::move(target)), tooltip(std::move(tooltip)), display(std::move(display)) {}

    // The target names a place in this workbook (it begins with "#").
    bool isInternal() const { return !target.empty() && target.front() == '#'; }

    friend bool operator==(const Hyperlink&, const Hyperlink&) = default;
    std::size_t hash() const;

    // {"target", "tooltip"?, "display"?}. Throws DecodingError.
    nlohmann::ordered_json toJSON() const;
    static Hyperlink fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

void to_json(nlohmann::ordered_json& j, const Hyperlink& v);
void from_json(const nlohmann::ordered_json& j, Hyperlink& v);

}  // namespace DiduzCore

template <>
struct std::hash<DiduzCore::Hyperlink> {
    std::size_t operator()(const DiduzCore::Hyperlink& v) const { return v.hash(); }
};
