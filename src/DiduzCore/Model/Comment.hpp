#pragma once

// The note or comment attached to one cell.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Calendar.hpp"

namespace DiduzCore {

struct CellComment {
    std::string author;  // may be empty
    std::string text;
    bool isNote = true;  // false: a comment of a discussion thread
    // When it was written, in seconds since 2001-01-01 00:00:00 UTC (the form the workbook package
    // stores); absent where unknown.
    std::optional<double> date;

    CellComment() = default;
    CellComment(std::string author, std::string text, bool isNote = true,
                std::optional<double> date = std::nullopt)
        : author(std::move(author)), text(std::move(text)), isNote(isNote), date(date) {}

    // Seconds between 1970-01-01 and 2001-01-01 (UTC), to convert Unix times to and from `date`.
    static constexpr double referenceDateUnixSeconds = 978307200.0;

    // Conversions between `date` and instants.
    static double dateFromInstant(Platform::Instant t);
    std::optional<Platform::Instant> instant() const;

    friend bool operator==(const CellComment&, const CellComment&) = default;
    std::size_t hash() const;

    // {"author", "text", "isNote", "date"?}; "date" is a number of seconds. Throws DecodingError.
    nlohmann::ordered_json toJSON() const;
    static CellComment fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

void to_json(nlohmann::ordered_json& j, const CellComment& v);
void from_json(const nlohmann::ordered_json& j, CellComment& v);

}  // namespace DiduzCore

template <>
struct std::hash<DiduzCore::CellComment> {
    std::size_t operator()(const DiduzCore::CellComment& v) const { return v.hash(); }
};
