/*
 * Hashes a cell comment, converts its date between clock instants and seconds counted from 2001,
 * and writes and reads it as JSON.
 */
#include "DiduzCore/Model/Comment.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>

#include "DiduzCore/Model/RecordHash.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"

namespace DiduzCore {

using namespace RecordJSON;

std::size_t CellComment::hash() const {
    // Takes in the same four fields as the defaulted equality; a field added to the struct joins
    // equality by itself but must be added here by hand.
    return RecordHasher().add(author).add(text).add(isNote).add(date).value();
}

// Instants before 2001 give negative results; Unix second 978307260 gives 60.0.
double CellComment::dateFromInstant(Platform::Instant t) {
    double unixSeconds =
        std::chrono::duration_cast<std::chrono::duration<double>>(t.time_since_epoch()).count();
    return unixSeconds - referenceDateUnixSeconds;
}

std::optional<Platform::Instant> CellComment::instant() const {
    if (!date) return std::nullopt;
    double unixSeconds = *date + referenceDateUnixSeconds;
    // Within the span of any clock representation (about 292 years either side of 1970).
    if (!std::isfinite(unixSeconds) || std::fabs(unixSeconds) >= 9.2e9) return std::nullopt;
    // The range test has to come first, because casting a double too large for an integer tick
    // count is undefined. With 64-bit nanosecond ticks the limit is about 9.223e9 seconds, just
    // above the 9.2e9 allowed.
    return Platform::Instant(
        std::chrono::duration_cast<Platform::Instant::duration>(std::chrono::duration<double>(unixSeconds)));
}

nlohmann::ordered_json CellComment::toJSON() const {
    Json j = Json::object();
    j["author"] = author;
    j["text"] = text;
    j["isNote"] = isNote;
    // A JSON number cannot hold NaN or an infinity; such a date is not written.
    if (date && std::isfinite(*date)) j["date"] = *date;
    return j;
}

CellComment CellComment::fromJSON(const nlohmann::ordered_json& j, std::string_view path) {
    CellComment c;
    c.author = stringMember(j, "author", path);
    c.text = stringMember(j, "text", path);
    c.isNote = boolMember(j, "isNote", path);
    // Without the member the date stays absent, which is how a non-finite date left out by toJSON
    // reads back.
    if (const Json* d = optionalMember(j, "date")) c.date = readDouble(*d, child(path, "date"));
    return c;
}

void to_json(nlohmann::ordered_json& j, const CellComment& v) {
    j = v.toJSON();
}
void from_json(const nlohmann::ordered_json& j, CellComment& v) {
    v = CellComment::fromJSON(j);
}

}  // namespace DiduzCore
