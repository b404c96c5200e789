/*
 * Reads files and JSON texts, converts dates to and from their stored text form, and writes JSON.
 * Bad input is reported in two ways: readFile, parseJSON and parseISO8601 return nothing, while
 * decodeISODate and dump throw. Dates go out through iso8601 in whole seconds and come back
 * through parseISO8601, which also takes fractions.
 */
#include "DiduzAI/Detail/Files.hpp"

#include <charconv>
#include <cmath>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>

#include "Platform/Json.hpp"
#include "Platform/JsonNesting.hpp"

namespace DiduzAI::Detail {

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    // An empty file sets the fail bit of `out` alone, so it is returned as an empty string and not
    // as a missing file.
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
}

std::optional<nlohmann::json> parseJSON(std::string_view text, int maxDepth) {
    Platform::JsonNesting::Scanner scanner(maxDepth);
    // Must come before the parse: the scan turns down text that nests too deeply before the
    // recursive parser sees it.
    if (!scanner.feed(text)) return std::nullopt;
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

Date wholeSecond(Date date) {
    // Floor and not truncation: half a second before 1970 becomes -1, where truncation would give
    // 0.
    return std::chrono::floor<std::chrono::seconds>(date);
}

std::string iso8601(Date date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(wholeSecond(date));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

namespace {

// Reads exactly `count` decimal digits at `at`; signs, spaces and a text that ends too early are
// refused.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<Date> parseISO8601(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS[.fff](Z|+00:00)
    int year, month, day, hour, minute, second;
    // The length test stands before the single-character accesses, which would otherwise run past
    // a short text. The shortest accepted form has 20 characters.
    if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) ||
        text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
        return std::nullopt;
    std::size_t at = 19;
    double fraction = 0;
    if (at < text.size() && text[at] == '.') {
        const std::size_t start = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        // A point must be followed by at least one digit.
        if (at == start) return std::nullopt;
        const std::string f = "0." + std::string(text.substr(start, at - start));
        std::from_chars(f.data(), f.data() + f.size(), fraction);
    }
    const std::string_view zone = text.substr(at);
    if (zone != "Z" && zone != "+00:00") return std::nullopt;
    // Second 60 is let through for leap seconds and rolls over: 23:59:60 becomes 00:00:00 of the
    // next day.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                             std::chrono::day(static_cast<unsigned>(day))};
    // Catches days the month does not have, such as 30 February, which pass the range test above.
    if (!ymd.ok()) return std::nullopt;
    const auto whole = sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second);
    return time_point_cast<system_clock::duration>(whole) +
           duration_cast<system_clock::duration>(duration<double>(fraction));
}

Date decodeISODate(const nlohmann::json& value) {
    if (!value.is_string()) Platform::Json::fail("Expected to decode a date but found " + Platform::Json::typeName(value) + " instead.");
    const auto date = parseISO8601(value.get_ref<const std::string&>());
    if (!date) Platform::Json::fail("Expected date string to be ISO8601-formatted.");
    return *date;
}

namespace {

// Walks arrays and objects down to their numbers, one level of recursion for each level of
// nesting.
void requireFinite(const nlohmann::json& value) {
    if (value.is_number_float()) {
        if (!std::isfinite(value.get<double>())) throw NonFiniteNumber();
    } else if (value.is_structured()) {
        for (const auto& item : value) requireFinite(item);
    }
}

}  // namespace

std::string dump(const nlohmann::json& value, int indent) {
    requireFinite(value);
    // Invalid UTF-8 is written as the replacement character; the library's default would throw.
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An overflow needs two operands of the same sign, so the sign of b tells which limit was passed.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

}  // namespace DiduzAI::Detail
