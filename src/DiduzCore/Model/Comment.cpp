#include "DiduzCore/Model/Comment.hpp"

#include <cmath>

#include "DiduzCore/Model/RecordHash.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"

namespace DiduzCore {

using namespace RecordJSON;

std::size_t CellComment::hash() const { return RecordHasher().add(author).add(text).add(isNote).add(date).value(); }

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
    if (const Json* d = optionalMember(j, "date")) c.date = readDouble(*d, child(path, "date"));
    return c;
}

void to_json(nlohmann::ordered_json& j, const CellComment& v) { j = v.toJSON(); }
void from_json(const nlohmann::ordered_json& j, CellComment& v) { v = CellComment::fromJSON(j); }

}  // namespace DiduzCore
