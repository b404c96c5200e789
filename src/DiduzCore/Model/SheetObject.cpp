#include "DiduzCore/Model/SheetObject.hpp"

#include <openssl/rand.h>

#include <stdexcept>

#include "DiduzCore/Model/RecordHash.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"

namespace DiduzCore {

using namespace RecordJSON;

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

UUID UUID::random() {
    UUID u;
    if (RAND_bytes(u.bytes.data(), static_cast<int>(u.bytes.size())) != 1)
        throw std::runtime_error("The system's secure random source is unavailable.");
    u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);  // version 4
    u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return u;
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    UUID u;
    std::size_t b = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        u.bytes[b++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return u;
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

std::size_t UUID::hash() const {
    return Platform::hashBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string base64Encode(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pad = 0;
        if (last) pad = (text[i + 3] == '=') + (text[i + 3] == '=' && text[i + 2] == '=');
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            int d;
            if (k >= 4 - pad) {
                d = 0;
            } else {
                d = base64Digit(text[i + k]);
                if (d < 0) return std::nullopt;
            }
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        // Bits below the last encoded byte must be zero for the text to be canonical.
        if ((pad == 1 && (v & 0xFF)) || (pad == 2 && (v & 0xFFFF))) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

std::size_t DiduzObject::hash() const {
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

nlohmann::ordered_json DiduzObject::toJSON() const {
    Json j = Json::object();
    j["id"] = id.uuidString();
    j["kind"] = kind;
    j["name"] = name;
    j["x"] = x;
    j["y"] = y;
    j["width"] = width;
    j["height"] = height;
    j["payload"] = base64Encode(payload);
    return j;
}

DiduzObject DiduzObject::fromJSON(const nlohmann::ordered_json& j, std::string_view path) {
    DiduzObject o;
    std::string idText = stringMember(j, "id", path);
    auto id = UUID::fromString(idText);
    if (!id) fail(DecodingError::Kind::dataCorrupted, child(path, "id"), "Attempted to decode UUID from invalid UUID string.");
    o.id = *id;
    o.kind = stringMember(j, "kind", path);
    o.name = stringMember(j, "name", path);
    o.x = doubleMember(j, "x", path);
    o.y = doubleMember(j, "y", path);
    o.width = doubleMember(j, "width", path);
    o.height = doubleMember(j, "height", path);
    auto bytes = base64Decode(stringMember(j, "payload", path));
    if (!bytes) fail(DecodingError::Kind::dataCorrupted, child(path, "payload"), "Encountered Data is not valid Base64.");
    o.payload = std::move(*bytes);
    return o;
}

void to_json(nlohmann::ordered_json& j, const DiduzObject& v) { j = v.toJSON(); }
void from_json(const nlohmann::ordered_json& j, DiduzObject& v) { v = DiduzObject::fromJSON(j); }

}  // namespace DiduzCore
