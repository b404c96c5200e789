/*
 * Turns a floating object into a hash, and into JSON and back. The payload is treated as raw bytes
 * throughout, viewed as characters for hashing and encoding, and its content is never parsed. The
 * nlohmann hooks at the end forward to the member functions.
 */
#include "DiduzCore/Model/SheetObject.hpp"

#include "DiduzCore/Model/RecordHash.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"
#include "Platform/Base64.hpp"

namespace DiduzCore {

using namespace RecordJSON;

// Takes in the same eight members that the defaulted equality compares; a new member left out here
// would make objects differing only in it collide.
std::size_t SheetObject::hash() const {
    return RecordHasher()
        .add(id)
        .add(kind)
        .add(name)
        .add(x)
        .add(y)
        .add(width)
        .add(height)
        .add(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()))
        .value();
}

nlohmann::ordered_json SheetObject::toJSON() const {
    Json j = Json::object();
    j["id"] = id.string();
    j["kind"] = kind;
    j["name"] = name;
    j["x"] = x;
    j["y"] = y;
    j["width"] = width;
    j["height"] = height;
    j["payload"] = Platform::base64Encode(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    return j;
}

SheetObject SheetObject::fromJSON(const nlohmann::ordered_json& j, std::string_view path) {
    SheetObject o;
    std::string idText = stringMember(j, "id", path);
    auto id = Platform::Uuid::fromString(idText);
    // Malformed text is reported against the path of "id", not of the whole object. fail() must
    // not return, as the optional is dereferenced next.
    if (!id)
        fail(DecodingError::Kind::dataCorrupted, child(path, "id"),
             "Attempted to decode UUID from invalid UUID string.");
    o.id = *id;
    o.kind = stringMember(j, "kind", path);
    o.name = stringMember(j, "name", path);
    o.x = doubleMember(j, "x", path);
    o.y = doubleMember(j, "y", path);
    o.width = doubleMember(j, "width", path);
    o.height = doubleMember(j, "height", path);
    auto bytes = Platform::base64Decode(stringMember(j, "payload", path));
    if (!bytes)
        fail(DecodingError::Kind::dataCorrupted, child(path, "payload"),
             "Encountered Data is not valid Base64.");
    o.payload.assign(bytes->begin(), bytes->end());
    return o;
}

void to_json(nlohmann::ordered_json& j, const SheetObject& v) {
    j = v.toJSON();
}
void from_json(const nlohmann::ordered_json& j, SheetObject& v) {
    // No path is passed, so error paths start at this object.
    v = SheetObject::fromJSON(j);
}

}  // namespace DiduzCore
