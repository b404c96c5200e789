#include "AutomationHTTP/JSONValue.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "Platform/Text/UTF8.hpp"

namespace AutomationHTTP {

JSONValue JSONValue::object(std::initializer_list<std::pair<std::string, JSONValue>> members) {
    Object o;
    for (const auto& [k, v] : members) o.insert_or_assign(k, v);
    return JSONValue(std::move(o));
}

JSONValue JSONValue::array(std::initializer_list<JSONValue> elements) { return JSONValue(Array(elements)); }

namespace {

JSONValue convert(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::string: return JSONValue(j.get_ref<const std::string&>());
        case nlohmann::json::value_t::boolean: return JSONValue(j.get<bool>());
        case nlohmann::json::value_t::number_float: return JSONValue(j.get<double>());
        case nlohmann::json::value_t::number_integer: return JSONValue(j.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: {
            auto u = j.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX)) return JSONValue(static_cast<std::int64_t>(u));
            return JSONValue(static_cast<double>(u));
        }
        case nlohmann::json::value_t::array: {
            JSONValue::Array a;
            a.reserve(j.size());
            for (const auto& e : j) a.push_back(convert(e));
            return JSONValue(std::move(a));
        }
        case nlohmann::json::value_t::object: {
            JSONValue::Object o;
            for (auto it = j.begin(); it != j.end(); ++it) o.insert_or_assign(it.key(), convert(it.value()));
            return JSONValue(std::move(o));
        }
        default: return JSONValue();
    }
}

}  // namespace

JSONValue JSONValue::parse(std::string_view bytes) {
    // The depth test runs in the reader's callback, so a too-deep document is refused as soon as the 513th
    // level opens, before any of it is built.
    bool tooDeep = false;
    nlohmann::json::parser_callback_t limit = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) && depth >= maxParseDepth) {
            tooDeep = true;
            throw JSONParseError("JSON is nested too deeply");
        }
        return true;
    };
    try {
        auto j = nlohmann::json::parse(bytes.begin(), bytes.end(), limit, true, false);
        return convert(j);
    } catch (const JSONParseError&) {
        throw;
    } catch (const nlohmann::json::exception& e) {
        throw JSONParseError(tooDeep ? "JSON is nested too deeply" : e.what());
    }
}

JSONValue JSONValue::parse(std::span<const std::uint8_t> bytes) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

const JSONValue* JSONValue::operator[](std::string_view key) const {
    const auto* o = objectValue();
    if (!o) return nullptr;
    auto it = o->find(std::string(key));
    return it == o->end() ? nullptr : &it->second;
}

const JSONValue* JSONValue::operator[](std::size_t index) const {
    const auto* a = arrayValue();
    if (!a || index >= a->size()) return nullptr;
    return &(*a)[index];
}

std::optional<std::string> JSONValue::stringValue() const {
    if (const auto* s = std::get_if<std::string>(&value_)) return *s;
    return std::nullopt;
}

std::optional<bool> JSONValue::boolValue() const {
    if (const auto* b = std::get_if<bool>(&value_)) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::intValue() const {
    if (const auto* i = std::get_if<std::int64_t>(&value_)) return *i;
    if (const auto* d = std::get_if<double>(&value_)) {
        constexpr double limit = 9007199254740992.0;
        if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < limit) return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const {
    if (const auto* d = std::get_if<double>(&value_)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*i);
    return std::nullopt;
}

namespace {

constexpr std::uint64_t everyByte = 0x0101010101010101ULL;
constexpr std::uint64_t highBits = 0x8080808080808080ULL;

// Whether some byte of the word is zero; exact, whatever the other bytes hold.
constexpr std::uint64_t zeroByte(std::uint64_t w) { return (w - everyByte) & ~w & highBits; }

// Whether some byte of the word cannot be copied as it is into a JSON string: a control byte (below
// 0x20), '"', '\\' or 0x7F, which need an escape, or a byte from 0x80 up, whose sequence must be checked
// to be well-formed UTF-8.
constexpr bool needsEscape(std::uint64_t w) {
    const std::uint64_t control = (w - everyByte * 0x20) & ~w & highBits;
    return (control | (w & highBits) | zeroByte(w ^ (everyByte * '"')) | zeroByte(w ^ (everyByte * '\\')) |
            zeroByte(w ^ (everyByte * 0x7F))) != 0;
}

constexpr bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x7F; }

// Where the first byte that needs an escape is among the first `size` bytes (size when none is).
std::size_t firstEscape(const char* text, std::size_t size) {
    std::size_t i = 0;
    while (i < size && !needsEscape(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

// How many bytes from the start of the text need no escape, looked at eight at a time; the last few are
// looked at as one word too, padded with a plain byte, since most texts here (keys, names) are short.
inline std::size_t plainPrefix(const char* text, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text + i, 8);
        if (needsEscape(w)) return i + firstEscape(text + i, 8);
    }
    if (i < size) {
        std::uint64_t w = everyByte * 'a';
        std::memcpy(&w, text + i, size - i);
        if (needsEscape(w)) return i + firstEscape(text + i, size - i);
    }
    return size;
}

}  // namespace

void JSONValue::writeString(std::string_view text, std::string& out) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t at = plainPrefix(text.data(), text.size());
    if (at == text.size()) {
        // The usual text, with nothing to escape: quoted in one step.
        // The size is worked out here, not taken from the callback's argument, which some libraries
        // give as the new capacity.
        const std::size_t start = out.size(), total = start + text.size() + 2;
        out.resize_and_overwrite(total, [&](char* p, std::size_t) {
            p[start] = '"';
            std::memcpy(p + start + 1, text.data(), text.size());
            p[total - 1] = '"';
            return total;
        });
        return;
    }
    out.push_back('"');
    out.append(text.data(), at);
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            // A well-formed sequence is copied; an ill-formed one (the maximal prefix that cannot begin
            // a character) becomes U+FFFD, so what is written is always valid UTF-8.
            std::size_t consumed = 0;
            if (const std::size_t n = Platform::UTF8::sequenceLength(text, at, consumed); n != 0) {
                out.append(text.data() + at, n);
                at += n;
            } else {
                out += "\xEF\xBF\xBD";
                at += consumed;
            }
        } else {
            ++at;
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
            }
        }
        // Runs of bytes that need no escape are appended whole.
        const std::size_t plain = plainPrefix(text.data() + at, text.size() - at);
        out.append(text.data() + at, plain);
        at += plain;
    }
    out.push_back('"');
}

void JSONValue::writeKey(std::string_view key, bool comma, std::string& out) {
    if (plainPrefix(key.data(), key.size()) != key.size()) {
        if (comma) out.push_back(',');
        writeString(key, out);
        out.push_back(':');
        return;
    }
    writePlainKey(key, comma, out);
}

void JSONValue::writePlainKey(std::string_view key, bool comma, std::string& out) {
    // Nothing to escape: the comma, the quoted key and the colon in one step.
    const std::size_t start = out.size(), total = start + (comma ? 1 : 0) + key.size() + 3;
    out.resize_and_overwrite(total, [&](char* p, std::size_t) {
        char* at = p + start;
        if (comma) *at++ = ',';
        *at++ = '"';
        std::memcpy(at, key.data(), key.size());
        at += key.size();
        at[0] = '"';
        at[1] = ':';
        return total;
    });
}

namespace {

// A whole number of thousandths from 0 up to ten thousand (a rounded duration in milliseconds, as every
// answer and audit line holds) written as std::to_chars writes its shortest form: the number is the double
// nearest that decimal, which has too few digits for a shorter one to read back as the same double, and
// below ten thousand the plain form is never longer than the exponent form. False for any other number.
bool writeThousandths(double d, std::string& out) {
    if (!(d >= 0 && d < 1e4) || std::signbit(d)) return false;
    const auto thousandths = static_cast<std::int64_t>(std::llround(d * 1000.0));
    if (static_cast<double>(thousandths) / 1000.0 != d) return false;
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, thousandths / 1000).ptr;
    *end++ = '.';
    if (auto fraction = static_cast<int>(thousandths % 1000); fraction == 0) {
        *end++ = '0';  // a whole number gets ".0", as below
    } else {
        for (int place = 100; fraction != 0; place /= 10) {
            *end++ = static_cast<char>('0' + fraction / place);
            fraction %= place;
        }
    }
    out.append(digits, end);
    return true;
}

}  // namespace

void JSONValue::writeDouble(double d, std::string& out) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    if (writeThousandths(d, out)) return;
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
    out += digits;
    if (digits.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void JSONValue::write(std::string& out) const {
    struct Writer {
        std::string& out;
        void operator()(bool b) const { out += b ? "true" : "false"; }
        void operator()(std::int64_t i) const { out += std::to_string(i); }
        void operator()(double d) const { writeDouble(d, out); }
        void operator()(const std::string& s) const { writeString(s, out); }
        void operator()(const Array& a) const {
            out.push_back('[');
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (i) out.push_back(',');
                a[i].write(out);
            }
            out.push_back(']');
        }
        void operator()(const Object& o) const {
            out.push_back('{');
            bool first = true;
            for (const auto& [k, v] : o) {
                writeKey(k, !first, out);
                first = false;
                v.write(out);
            }
            out.push_back('}');
        }
        void operator()(Null) const { out += "null"; }
    };
    std::visit(Writer{out}, value_);
}

void JSONValue::write(std::vector<std::uint8_t>& out) const {
    std::string s;
    write(s);
    out.insert(out.end(), s.begin(), s.end());
}

std::vector<std::uint8_t> JSONValue::serialized() const {
    std::vector<std::uint8_t> out;
    write(out);
    return out;
}

std::string JSONValue::text() const {
    std::string s;
    write(s);
    return s;
}

}  // namespace AutomationHTTP
