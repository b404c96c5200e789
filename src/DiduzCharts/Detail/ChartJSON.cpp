/*
 * Converts single reals, lists of reals, colours and identifiers between C++ values and JSON. Each
 * reader takes the path of the element it reads and extends it with the key or index before
 * passing it down, so a failure deep in a record names the exact member. The member readers fetch
 * the value and leave its interpretation to the plain readers.
 */
#include "DiduzCharts/Detail/ChartJSON.hpp"

#include <cmath>
#include <limits>

namespace DiduzCharts::Detail {

using namespace DiduzCore::RecordJSON;

Json writeReal(double v) {
    if (std::isnan(v)) return Json("nan");
    if (std::isinf(v)) return Json(v > 0 ? "inf" : "-inf");
    return Json(v);
}

double readReal(const Json& j, std::string_view path) {
    // A string other than these three falls through to readDouble, which decides its fate under
    // the same path.
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
        if (s == "inf") return std::numeric_limits<double>::infinity();
        if (s == "-inf") return -std::numeric_limits<double>::infinity();
    }
    return readDouble(j, path);
}

double realMember(const Json& o, std::string_view key, std::string_view path) {
    return readReal(member(o, key, path), child(path, key));
}

std::optional<double> optionalReal(const Json& o, std::string_view key, std::string_view path) {
    // The object check comes first, so something that is not an object is not mistaken for one
    // lacking the key. Only an absent member gives nullopt; a present one must read as a real.
    requireObject(o, path);
    const Json* v = optionalMember(o, key);
    if (!v) return std::nullopt;
    return readReal(*v, child(path, key));
}

Json writeReals(const std::vector<double>& v) {
    Json a = Json::array();
    for (double d : v) a.push_back(writeReal(d));
    return a;
}

std::vector<double> readReals(const Json& j, std::string_view path) {
    requireArray(j, path);
    std::vector<double> out;
    out.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) out.push_back(readReal(j[i], child(path, i)));
    return out;
}

Json writeColor(DiduzCore::RGBA c) {
    Json o = Json::object();
    o["rgba"] = c.rgba;
    return o;
}

DiduzCore::RGBA readColor(const Json& j, std::string_view path) {
    return DiduzCore::RGBA(readUInt32(member(j, "rgba", path), child(path, "rgba")));
}

std::optional<DiduzCore::RGBA> optionalColor(const Json& o, std::string_view key, std::string_view path) {
    requireObject(o, path);
    const Json* v = optionalMember(o, key);
    if (!v) return std::nullopt;
    return readColor(*v, child(path, key));
}

Platform::Uuid uuidMember(const Json& o, std::string_view key, std::string_view path) {
    std::string p = child(path, key);
    std::string text = readString(member(o, key, path), p);
    auto id = Platform::Uuid::fromString(text);
    // fromString reports bad text as an empty result, which is turned into a decoding error here,
    // before the dereference below.
    if (!id) fail(Kind::dataCorrupted, p, "Attempted to decode UUID from invalid UUID string.");
    return *id;
}

void invalidEnum(std::string_view typeName, const std::string& text, std::string_view path) {
    fail(Kind::dataCorrupted, path,
         "Cannot initialize " + std::string(typeName) + " from invalid String value " + text);
}

}  // namespace DiduzCharts::Detail
