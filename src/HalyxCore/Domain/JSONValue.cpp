/*
 * Converts JSON between text, the nlohmann tree and JSONValue nodes, and looks up, compares and
 * hashes those nodes. Incoming text is parsed by the library, then convert copies its tree and
 * turns numbers into doubles; Writer and toJSON walk the nodes the other way. Lookups hand out
 * pointers into the tree, null when the type or key does not fit. Equality and hash must change
 * together, since equal values have to hash alike.
 */
#include "HalyxCore/Domain/JSONValue.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <locale.h>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Platform/JsonString.hpp"
#include "Platform/Text/UTF8.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxCore {

namespace {

// Below 2^53 an integral double converts to int64 and back unchanged; writeNumber and toJSON share
// this bound to decide which numbers leave as integers.
constexpr double twoTo53 = 9007199254740992.0;

// Well-formed text is escaped in place; the library replaces ill-formed UTF-8 instead of throwing.
void writeString(std::string& out, const std::string& s) {
    if (Platform::UTF8::isValid(s)) Platform::appendJSONString(out, s);
    else out += nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Picks one of three forms: 3.0 is written 3, 0.1 stays 0.1 and 2^53 becomes
// 9.007199254740992e+15. The integer cast also turns -0.0 into 0. JSON has no NaN or infinity, so
// those become null.
void writeNumber(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buffer[64];
    std::to_chars_result r;
    if (d == std::trunc(d) && std::fabs(d) < twoTo53) {
        r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(d));
    } else if (d == std::trunc(d)) {
        // Integral but beyond exact integers: the exponent form says the digits are not all significant.
        r = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    } else {
        r = std::to_chars(buffer, buffer + sizeof buffer, d);  // shortest text that reads back the same
    }
    out.append(buffer, r.ptr);
}

void newline(std::string& out, bool pretty, int level) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
}

struct Writer {
    std::string& out;
    bool pretty;

    void operator()(const JSONValue& v, int level) const {
        if (v.isNull()) {
            out += "null";
        } else if (auto b = v.boolValue()) {
            out += *b ? "true" : "false";
        } else if (auto n = v.numberValue()) {
            writeNumber(out, *n);
        } else if (const auto* s = v.stringValue()) {
            writeString(out, *s);
        } else if (const auto* a = v.arrayValue()) {
            out += '[';
            bool first = true;
            for (const auto& e : *a) {
                if (!first) out += ',';
                first = false;
                newline(out, pretty, level + 1);
                (*this)(e, level + 1);
            }
            // An empty array stays [] even in pretty mode; otherwise the closing bracket gets its
            // own line at the opening level.
            if (!a->empty()) newline(out, pretty, level);
            out += ']';
        } else if (const auto* o = v.objectValue()) {
            out += '{';
            bool first = true;
            for (const auto& [name, e] : *o) {  // std::map keeps the names sorted
                if (!first) out += ',';
                first = false;
                newline(out, pretty, level + 1);
                writeString(out, name);
                out += pretty ? ": " : ":";
                (*this)(e, level + 1);
            }
            if (!o->empty()) newline(out, pretty, level);
            out += '}';
        }
    }
};

JSONValue convert(const nlohmann::json& j, int depth) {
    if (depth > JSONValue::maxParseDepth) throw std::invalid_argument("JSON is nested too deeply");
    switch (j.type()) {
        case nlohmann::json::value_t::boolean: return JSONValue(j.get<bool>());
        // Integers beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
        case nlohmann::json::value_t::number_integer: return JSONValue(static_cast<double>(j.get<std::int64_t>()));
        case nlohmann::json::value_t::number_unsigned:
            return JSONValue(static_cast<double>(j.get<std::uint64_t>()));
        case nlohmann::json::value_t::number_float: return JSONValue(j.get<double>());
        case nlohmann::json::value_t::string: return JSONValue(j.get<std::string>());
        case nlohmann::json::value_t::array: {
            JSONValue::Array a;
            a.reserve(j.size());
            for (const auto& e : j) a.push_back(convert(e, depth + 1));
            return JSONValue(std::move(a));
        }
        case nlohmann::json::value_t::object: {
            JSONValue::Object o;
            for (auto it = j.begin(); it != j.end(); ++it) o.insert_or_assign(it.key(), convert(it.value(), depth + 1));
            return JSONValue(std::move(o));
        }
        default: return JSONValue();
    }
}

// Not derived from std::exception, so parse needs a separate handler to keep it from escaping.
struct TooDeep {};

}  // namespace

// An initializer_list gives only const access, so names and values are copied. With emplace
// instead of insert_or_assign the first of two equal names would win.
JSONValue JSONValue::object(std::initializer_list<std::pair<std::string, JSONValue>> pairs) {
    Object o;
    for (const auto& [k, v] : pairs) o.insert_or_assign(k, v);
    return JSONValue(std::move(o));
}

std::string JSONValue::serialized(bool pretty) const {
    std::string out;
    try {
        Writer{out, pretty}(*this, 0);
    } catch (const std::exception&) {  // allocation failure on a huge value: the documented fallback
        return "null";
    }
    return out;
}

std::optional<JSONValue> JSONValue::parse(std::string_view bytes) {
    // The depth test runs in the reader's callback, so a too-deep document is refused as soon as its
    // 513th level opens, before any of it is built.
    nlohmann::json::parser_callback_t limit = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        // The depth counts containers already open: the outermost reports 0, the 512th reports 511
        // and passes, the next reports 512 and is refused.
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= maxParseDepth)
            throw TooDeep{};
        return true;
    };
    try {
        // The two flags turn exceptions on and leave comments invalid. Syntax errors and numbers
        // too large for a double, such as 1e999, are thrown and end as nullopt below.
        auto j = nlohmann::json::parse(bytes.begin(), bytes.end(), limit, true, false);
        if (j.is_discarded()) return std::nullopt;
        return convert(j, 0);
    } catch (const TooDeep&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

JSONValue JSONValue::fromJSON(const nlohmann::json& j) { return convert(j, 0); }

nlohmann::json JSONValue::toJSON() const {
    if (isNull()) return nullptr;
    if (auto b = boolValue()) return *b;
    if (auto n = numberValue()) {
        if (!std::isfinite(*n)) return nullptr;
        if (*n == std::trunc(*n) && std::fabs(*n) < twoTo53) return static_cast<std::int64_t>(*n);
        return *n;
    }
    if (const auto* s = stringValue()) return *s;
    if (const auto* a = arrayValue()) {
        auto out = nlohmann::json::array();
        for (const auto& e : *a) out.push_back(e.toJSON());
        return out;
    }
    auto out = nlohmann::json::object();
    // The other alternatives have returned by now, so objectValue cannot be null; a new
    // alternative in the variant would need its own branch above.
    for (const auto& [k, v] : *objectValue()) out[k] = v.toJSON();
    return out;
}

// The map's std::less<> lets find take the string_view without building a string. The pointer is
// good only while that member stays in the map.
const JSONValue* JSONValue::operator[](std::string_view name) const {
    const auto* o = objectValue();
    if (!o) return nullptr;
    auto it = o->find(name);
    return it == o->end() ? nullptr : &it->second;
}

const JSONValue* JSONValue::at(std::int64_t position) const {
    const auto* a = arrayValue();
    if (!a || position < 0 || static_cast<std::uint64_t>(position) >= a->size()) return nullptr;
    return &(*a)[static_cast<std::size_t>(position)];
}

std::optional<double> JSONValue::numberValue() const {
    if (const auto* d = std::get_if<double>(&value_)) return *d;
    return std::nullopt;
}

std::optional<bool> JSONValue::boolValue() const {
    if (const auto* b = std::get_if<bool>(&value_)) return *b;
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const {
    if (auto n = numberValue()) return n;
    if (const auto* s = stringValue()) return parseFloatingLiteral(*s);
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::intValue() const {
    auto d = doubleValue();
    // 9e18 lies just under 2^63 (about 9.22e18), so the cast cannot overflow, which would be
    // undefined. The finite test is needed because the text "nan" parses to a number.
    if (!d || !std::isfinite(*d) || std::fabs(*d) >= 9e18) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(*d));
}

// The index test guarantees that b holds a string when a does. Canonical equivalence is tried only
// when the bytes differ. Object names are plain map keys and compare byte for byte.
bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.value_.index() != b.value_.index()) return false;
    if (const auto* s = a.stringValue()) return *s == *b.stringValue() || Platform::canonicallyEquivalent(*s, *b.stringValue());
    return a.value_ == b.value_;  // doubles compare numerically; arrays and maps element by element
}

bool sameText(const JSONValue& a, const JSONValue& b) noexcept {
    if (a.value_.index() != b.value_.index()) return false;
    if (const auto* s = a.stringValue()) return *s == *b.stringValue();
    if (const auto* x = a.arrayValue()) {
        const auto& y = *b.arrayValue();
        return x->size() == y.size() && std::equal(x->begin(), x->end(), y.begin(), [](const auto& l, const auto& r) { return sameText(l, r); });
    }
    if (const auto* x = a.objectValue()) {
        const auto& y = *b.objectValue();
        // Both maps are sorted by name, so a side-by-side walk pairs equal names. The size test
        // must come first, because this form of std::equal would read past the end of a shorter y.
        return x->size() == y.size() && std::equal(x->begin(), x->end(), y.begin(), [](const auto& l, const auto& r) {
                   return l.first == r.first && sameText(l.second, r.second);
               });
    }
    return a.value_ == b.value_;  // equal numbers are written alike (-0 as 0)
}

// Each branch evens out what operator== overlooks: -0 is hashed as 0 and text in NFC, while object
// names are hashed as they stand. The fold depends on order, but the map's sorting makes insertion
// order irrelevant.
std::size_t JSONValue::hash() const {
    const std::size_t seed = value_.index() * 0x9E3779B97F4A7C15ull;
    if (auto b = boolValue()) return seed ^ std::size_t(*b);
    if (auto n = numberValue()) return seed ^ std::hash<double>{}(*n == 0 ? 0.0 : *n);
    if (const auto* s = stringValue()) return seed ^ std::hash<std::string>{}(Platform::toNFC(*s));
    std::size_t h = seed;
    if (const auto* a = arrayValue()) {
        for (const auto& e : *a) h = h * 31 + e.hash();
    } else if (const auto* o = objectValue()) {
        for (const auto& [k, v] : *o) h = h * 31 + (std::hash<std::string>{}(k) ^ (v.hash() << 1));
    }
    return h;
}

std::optional<double> parseFloatingLiteral(std::string_view text) {
    // strtod would skip leading white space by itself, so it is refused first. The cast is there
    // because isspace is undefined for negative char values.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::string s(text);  // strtod needs a terminated string
    char* end = nullptr;
    // strtod does not clear errno, so an old ERANGE would be taken for its own.
    errno = 0;
    const double v = strtod_l(s.c_str(), &end, cLocale);
    // "1.5x" stops at the x, and a text with an embedded NUL stops there, so both are refused.
    if (end != s.c_str() + s.size()) return std::nullopt;
    // Only overflow is refused: "1e999" gives infinity with ERANGE. The word "inf" sets no error,
    // and "1e-400" underflows to a tiny or zero result, so both are accepted.
    if (errno == ERANGE && std::isinf(v)) return std::nullopt;
    return v;
}

}  // namespace HalyxCore
