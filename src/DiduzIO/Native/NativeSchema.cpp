/*
 * Converts between in-memory values and the JSON text of package parts. On the way out, the write
 * functions build Json values and Encoder turns the finished record into text; on the way in,
 * parse yields the Json that the read functions check and convert. Failures are raised through
 * RJ::fail, with the path of the offending member where there is one. The functions share no
 * mutable state, but each write and read pair must agree on member names and special values.
 */
#include "DiduzIO/Native/NativeSchema.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "Platform/JsonSyntax.hpp"

namespace DiduzIO::NativeSchema {

namespace RJ = DiduzCore::RecordJSON;
using DiduzCore::DecodingError;

namespace {
// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr std::int64_t referenceEpoch = 978'307'200;
}  // namespace

Encoder encoder() {
    return Encoder{};
}

// Json keeps members in insertion order, so without the sorting the text, and with it a part's
// digest, would depend on the order in which a writer adds fields.
std::string Encoder::encode(const Json& record) const {
    // nlohmann::json keeps objects in a std::map: converting sorts every level's keys by bytes.
    nlohmann::json sorted(record);
    // The replace handler substitutes U+FFFD for invalid UTF-8; the library's default would throw
    // and fail the whole record.
    std::string text =
        sorted.dump(prettyPrinted ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
    // A slash occurs only inside strings in JSON text, so every one of them is escaped.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

Json parse(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // parse_error derives from json::exception, so its handler has to come first; it alone
        // carries the byte position that syntaxError needs.
        RJ::fail(DecodingError::Kind::dataCorrupted, "", Platform::Json::syntaxError(text, e.byte));
    } catch (const nlohmann::json::exception& e) {
        RJ::fail(DecodingError::Kind::dataCorrupted, "",
                 std::string("The data is not valid JSON. ") + e.what());
    }
}

Json writeDouble(double d) {
    // JSON has no literal for these values and the library would write null, which readDouble
    // rejects.
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "+inf" : "-inf";
    return d;
}

double readDouble(const Json& j, std::string_view path) {
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        if (s == "+inf") return std::numeric_limits<double>::infinity();
        if (s == "-inf") return -std::numeric_limits<double>::infinity();
        if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
        // The match is exact: "inf" or a quoted "1.5" ends up here.
        RJ::fail(DecodingError::Kind::dataCorrupted, path, "Parsed JSON number <" + s + "> does not fit.");
    }
    // Integers pass, so 3 reads as 3.0; null and booleans fail.
    if (!j.is_number())
        RJ::fail(DecodingError::Kind::typeMismatch, path,
                 "Expected to decode Double but found " + RJ::describe(j) + " instead.");
    return j.get<double>();
}

double doubleMember(const Json& o, std::string_view key, std::string_view path) {
    return readDouble(RJ::member(o, key, path), RJ::child(path, key));
}

double secondsSinceReferenceDate(Date date) {
    auto since = std::chrono::duration<double>(date.time_since_epoch()).count();
    // The system clock counts from 1970, so 1970-01-01 itself comes out as -978307200.
    return since - static_cast<double>(referenceEpoch);
}

Date dateFromReferenceSeconds(double seconds) {
    // Range-checked: a date beyond what the clock can represent is clamped to its ends.
    double unix = seconds + static_cast<double>(referenceEpoch);
    using Micros = std::chrono::microseconds;
    // 0.5 reference seconds become 978307200.5 Unix seconds and then 978307200500000 microseconds.
    double micros = std::round(unix * 1e6);
    // 9.2e15 microseconds are 9.2e18 nanoseconds, just below the 64-bit limit of about 9.22e18, so
    // the cast below cannot overflow. That leaves roughly 291 years either side of 1970.
    constexpr double lim = 9.2e15;  // microseconds the nanosecond clock can hold
    // NaN has to be replaced before the clamp, which would pass it through to an undefined integer
    // conversion. It becomes 1970-01-01, not the 2001 reference date.
    if (!std::isfinite(micros)) micros = std::isnan(micros) ? 0 : (micros > 0 ? lim : -lim);
    micros = std::clamp(micros, -lim, lim);
    return Date(std::chrono::duration_cast<Date::duration>(Micros(static_cast<std::int64_t>(micros))));
}

Json writeDate(Date date) {
    return secondsSinceReferenceDate(date);
}

Date readDate(const Json& j, std::string_view path) {
    return dateFromReferenceSeconds(readDouble(j, path));
}

Json writeProtectionKey(const DiduzCore::ProtectionKey& key) {
    Json j{{"kind", key.kind == DiduzCore::ProtectionKey::Kind::odf ? "odf" : "ooxml"}};
    // readProtectionKey has the same table of names; a name changed in one only would lose that
    // text on reading.
    for (const auto& [name, text] : {std::pair<const char*, const std::string*>{"legacyHash", &key.legacyHash},
                                     {"algorithm", &key.algorithm},
                                     {"hash", &key.hash},
                                     {"salt", &key.salt},
                                     {"secondAlgorithm", &key.secondAlgorithm}})
        if (!text->empty()) j[name] = *text;
    if (key.spinCount > 0) j["spinCount"] = key.spinCount;
    return j;
}

std::optional<DiduzCore::ProtectionKey> readProtectionKey(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    DiduzCore::ProtectionKey key;
    const std::string kind = RJ::stringMember(j, "kind", path);
    // An unknown kind returns before the other members are looked at, so their types cannot fail
    // the record.
    if (kind == "odf") key.kind = DiduzCore::ProtectionKey::Kind::odf;
    else if (kind != "ooxml") return std::nullopt;
    for (const auto& [name, text] : {std::pair<const char*, std::string*>{"legacyHash", &key.legacyHash},
                                     {"algorithm", &key.algorithm},
                                     {"hash", &key.hash},
                                     {"salt", &key.salt},
                                     {"secondAlgorithm", &key.secondAlgorithm}})
        if (auto v = RJ::optionalString(j, name, path)) *text = std::move(*v);
    // A negative count is raised to 0, the value the writer leaves out.
    if (RJ::optionalMember(j, "spinCount")) key.spinCount = std::max<std::int64_t>(RJ::intMember(j, "spinCount", path), 0);
    if (key.empty()) return std::nullopt;
    return key;
}

std::int64_t readIntKey(const std::string& key, std::string_view path) {
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(key.data(), key.data() + key.size(), v);
    // from_chars stops at the first character it cannot use, so "12a" is caught by the end check,
    // and a number too large for 64 bits by ec. A leading space or "+" fails too. "007" is
    // accepted as 7, so in readIntMap it shares an entry with "7" and the later one wins.
    if (key.empty() || ec != std::errc() || ptr != key.data() + key.size())
        RJ::fail(DecodingError::Kind::dataCorrupted, path,
                 "Expected Int key but found \"" + key + "\" instead.");
    return v;
}

}  // namespace DiduzIO::NativeSchema
