/*
 * Converts between JSON text, nlohmann trees and a variant-based value whose arrays and objects
 * are const and shared between copies. Text passes a nesting scan, the parser and then a recursive
 * conversion that applies the same depth limit. On the way out toJSON chooses an integer or double
 * form for each number, and serialized turns its failures into fixed text. Equality and hash have
 * to change together, because std::hash is specialised for the type and equal values must hash
 * alike.
 */
#include "MLXRunnerProtocol/LocalJSON.hpp"

#include <cmath>
#include <functional>

#include <nlohmann/json.hpp>

#include "Platform/JsonNesting.hpp"

namespace MLXRunnerProtocol {

namespace {

// Below this bound every whole number has an exact double, so writing it as an integer loses
// nothing; 2^53 + 1 already has none.
constexpr double twoTo53 = 9007199254740992.0;

// The finite test is needed because infinity equals its own rounding and would pass as a whole
// number.
bool isIntegral(double x) { return std::isfinite(x) && std::round(x) == x; }

// depth counts the containers already around t. The outermost array or object is met at 0 and the
// 256th at 255; a 257th finds 256 and is refused, though a scalar at that depth is still accepted.
// One refused element fails the whole conversion.
std::optional<LocalJSON> convert(const nlohmann::json& t, int depth) {
    switch (t.type()) {
        case nlohmann::json::value_t::null: return LocalJSON();
        case nlohmann::json::value_t::boolean: return LocalJSON(t.get<bool>());
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        // Integers become doubles too, so 9007199254740993 is held as 9007199254740992.
        case nlohmann::json::value_t::number_float: return LocalJSON(t.get<double>());
        case nlohmann::json::value_t::string: return LocalJSON(t.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: {
            if (depth >= LocalJSON::maxDepth) return std::nullopt;
            LocalJSON::Array items;
            items.reserve(t.size());
            for (const auto& e : t) {
                auto v = convert(e, depth + 1);
                if (!v) return std::nullopt;
                items.push_back(std::move(*v));
            }
            return LocalJSON(std::move(items));
        }
        case nlohmann::json::value_t::object: {
            if (depth >= LocalJSON::maxDepth) return std::nullopt;
            LocalJSON::Object members;
            for (auto it = t.begin(); it != t.end(); ++it) {
                auto v = convert(it.value(), depth + 1);
                if (!v) return std::nullopt;
                members.insert_or_assign(it.key(), std::move(*v));
            }
            return LocalJSON(std::move(members));
        }
        default: return std::nullopt;  // binary and discarded values never come from JSON text
    }
}

// The result depends on the order of the calls, so an array's element order counts towards its
// hash.
void hashCombine(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); }

}  // namespace

LocalJSON LocalJSON::object(std::initializer_list<std::pair<const std::string, LocalJSON>> members) {
    Object o;
    for (const auto& [k, v] : members) o.insert_or_assign(k, v);
    return LocalJSON(std::move(o));
}

std::optional<bool> LocalJSON::boolValue() const {
    if (const bool* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

std::optional<double> LocalJSON::doubleValue() const {
    if (const double* d = std::get_if<double>(&v_)) return *d;
    return std::nullopt;
}

// The view points into this value's own string and ends with it.
std::optional<std::string_view> LocalJSON::stringValue() const {
    if (const std::string* s = std::get_if<std::string>(&v_)) return std::string_view(*s);
    return std::nullopt;
}

const LocalJSON::Array* LocalJSON::arrayValue() const {
    if (const auto* a = std::get_if<std::shared_ptr<const Array>>(&v_)) return a->get();
    return nullptr;
}

const LocalJSON::Object* LocalJSON::objectValue() const {
    if (const auto* o = std::get_if<std::shared_ptr<const Object>>(&v_)) return o->get();
    return nullptr;
}

const LocalJSON* LocalJSON::operator[](std::string_view key) const {
    const Object* o = objectValue();
    if (!o) return nullptr;
    // The map's transparent comparison finds a string_view without building a std::string.
    auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
}

std::optional<std::int64_t> LocalJSON::intValue() const {
    const double* d = std::get_if<double>(&v_);
    // 9e15 rather than 2^53: the bound callers of this value were written against.
    if (!d || !isIntegral(*d) || std::fabs(*d) >= 9e15) return std::nullopt;
    // The checks above exclude NaN, infinity and anything beyond the range of int64, so the cast
    // is defined: 3.0 gives 3, while 2.5 and 9e15 itself have already returned nothing.
    return static_cast<std::int64_t>(*d);
}

std::optional<LocalJSON> LocalJSON::parse(std::string_view text) {
    // The parser itself is iterative, but conversion and every later walk over the value recurse.
    Platform::JsonNesting::Scanner depth(maxDepth);
    if (!depth.feed(text)) return std::nullopt;
    nlohmann::json tree = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error shows only as a discarded value.
    if (tree.is_discarded()) return std::nullopt;
    return from(tree);
}

std::optional<LocalJSON> LocalJSON::from(const nlohmann::json& tree) { return convert(tree, 0); }

nlohmann::json LocalJSON::toJSON() const {
    switch (kind()) {
        case Kind::null: return nullptr;
        case Kind::boolean: return std::get<bool>(v_);
        case Kind::number: {
            const double x = std::get<double>(v_);
            // Thrown here because dump() would otherwise write such a number as null without any
            // error.
            if (!std::isfinite(x)) throw LocalJSONEncodeError("A number that is not finite cannot be written as JSON.");
            // So 3.0 is written as 3 and -0.0 as 0, while 2^53 itself already stays a double.
            if (isIntegral(x) && std::fabs(x) < twoTo53) return static_cast<std::int64_t>(x);
            return x;
        }
        case Kind::string: return std::get<std::string>(v_);
        case Kind::array: {
            nlohmann::json out = nlohmann::json::array();
            for (const auto& e : *arrayValue()) out.push_back(e.toJSON());
            return out;
        }
        case Kind::object: {
            nlohmann::json out = nlohmann::json::object();
            for (const auto& [k, v] : *objectValue()) out[k] = v.toJSON();
            return out;
        }
    }
    return nullptr;
}

std::string LocalJSON::serialized() const {
    // nlohmann::json keeps object members in a std::map, so dump() writes keys in byte order.
    try {
        // A failure at any depth replaces the whole text, not just the member it sits in.
        return toJSON().dump();
    } catch (const std::exception&) {  // a non-finite number or a string that is not UTF-8
        return "null";
    }
}

bool operator==(const LocalJSON& a, const LocalJSON& b) {
    // Equal kinds guarantee that the optionals dereferenced below hold a value.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case LocalJSON::Kind::null: return true;
        case LocalJSON::Kind::boolean: return *a.boolValue() == *b.boolValue();
        case LocalJSON::Kind::number: return *a.doubleValue() == *b.doubleValue();
        case LocalJSON::Kind::string: return *a.stringValue() == *b.stringValue();
        // Elements are compared even when both sides share one array, so an array holding NaN is
        // not equal to itself.
        case LocalJSON::Kind::array: return *a.arrayValue() == *b.arrayValue();
        case LocalJSON::Kind::object: return *a.objectValue() == *b.objectValue();
    }
    return false;
}

std::size_t LocalJSON::hash() const noexcept {
    // Starting from the kind keeps empty containers apart: an empty array hashes to 4, an empty
    // object to 5.
    std::size_t seed = static_cast<std::size_t>(kind());
    switch (kind()) {
        case Kind::null: break;
        case Kind::boolean: hashCombine(seed, std::get<bool>(v_)); break;
        case Kind::number: {
            const double x = std::get<double>(v_);
            hashCombine(seed, std::hash<double>{}(x == 0.0 ? 0.0 : x));  // -0 equals 0
            break;
        }
        case Kind::string: hashCombine(seed, std::hash<std::string>{}(std::get<std::string>(v_))); break;
        case Kind::array:
            for (const auto& e : *arrayValue()) hashCombine(seed, e.hash());
            break;
        case Kind::object:
            // The map is walked in key order, so the order in which members were added does not
            // affect the hash.
            for (const auto& [k, v] : *objectValue()) {
                hashCombine(seed, std::hash<std::string>{}(k));
                hashCombine(seed, v.hash());
            }
            break;
    }
    return seed;
}

}  // namespace MLXRunnerProtocol
