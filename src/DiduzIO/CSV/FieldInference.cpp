// The general inference of a field's kind: numbers in either decimal convention (grouping, percent,
// exponent), ISO dates and times, error texts and TRUE/FALSE.

#include "DiduzIO/CSV/CSVReader.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "DiduzIO/CSV/Detail/Digits.hpp"
#include "DiduzIO/Support/ISODate.hpp"

namespace DiduzIO {

using detail::isDigit;
using detail::powersOfTen;

namespace {

// The value of an integer text of sixteen digits or more (digits only), when a double below 9e18
// holds it exactly: the double's digits read back as the text.
std::optional<double> longInteger(std::string_view s) {
    // The cast to int64_t below is defined only within that type's range, so the 9e18 limit has to
    // be tested before it.
    double v;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !(v < 9e18)) return std::nullopt;
    char buf[24];
    auto t = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(v));
    // 9007199254740993 rounds to 9007199254740992 and is refused here. So is a text with leading
    // zeros, since to_chars writes none.
    if (std::string_view(buf, static_cast<size_t>(t.ptr - buf)) != s) return std::nullopt;
    return v;
}

// The finite value of a number's text s whose mantissa ends at `end` (the exponent, if any, follows),
// read from its clean text: grouping dropped, the decimal separator as "."; short fields stay on the
// stack.
std::optional<double> cleanValue(std::string_view s, char dec, char grp, size_t end) {
    char local[64];
    std::string heap;
    char* clean = local;
    if (s.size() > sizeof local) {
        heap.resize(s.size());
        clean = heap.data();
    }
    // Each character of s gives at most one byte, so s.size() bytes are enough for the clean text.
    // With a decimal comma, "1.234,5e3" becomes "1234.5e3".
    size_t n = 0;
    for (size_t i = 0; i < end; ++i) {
        const char c = s[i];
        if (c == grp) continue;
        clean[n++] = c == dec ? '.' : c;
    }
    for (size_t i = end; i < s.size(); ++i) clean[n++] = s[i];
    double value;
    auto r = std::from_chars(clean, clean + n, value);
    // A value out of a double's range, such as 1e999, fails here rather than becoming infinity.
    if (r.ec != std::errc() || r.ptr != clean + n || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

// Strips spaces, a percent sign and a sign from the ends, then checks the shape and counts digits
// in one pass. The counts decide how the value is made: longInteger() for sixteen or more integer
// digits, a single division for short ungrouped numbers, cleanValue() for the rest. Gives nullopt
// as soon as something does not fit, which lets inferredKind() go on to dates and times.
std::optional<CSVReader::Number> CSVReader::number(std::string_view s, bool decimalComma,
                                                   bool keepLeadingZeros) {
    const char dec = decimalComma ? ',' : '.';
    const char grp = decimalComma ? '.' : ',';
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.empty()) return std::nullopt;
    bool percent = false;
    if (s.back() == '%') {
        s.remove_suffix(1);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        if (s.empty()) return std::nullopt;
        percent = true;
    }
    bool negative = false;
    if (s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    } else if (s.front() == '+') {
        s.remove_prefix(1);
        // A plus sign before seven or more bare digits keeps the field from being a number:
        // "+1234567" is refused, while "+123456" and "+1234567%" are read.
        if (!percent && s.size() >= 7) {
            bool digitsOnly = true;
            for (char c : s)
                if (!isDigit(static_cast<std::uint8_t>(c))) {
                    digitsOnly = false;
                    break;
                }
            if (digitsOnly) return std::nullopt;
        }
    }
    if (s.empty()) return std::nullopt;

    std::uint64_t mantissa = 0;
    // groupDigits counts the integer digits since the last grouping separator, intDigits all of
    // them. The grouping checks need the first, the leading zero and length checks the second.
    int digits = 0, intDigits = 0, fracDigits = 0, groupDigits = 0, groups = 0;
    bool seenDecimal = false, hasExponent = false;
    size_t exponentAt = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const std::uint8_t c = static_cast<std::uint8_t>(s[i]);
        if (isDigit(c)) {
            ++digits;
            // Nineteen digits always fit in 64 bits; later ones are only counted. The mantissa is
            // used for at most fifteen digits, so the cut never reaches a value.
            if (digits <= 19) mantissa = mantissa * 10 + (c - '0');
            if (!seenDecimal) {
                ++intDigits;
                ++groupDigits;
            } else {
                ++fracDigits;
            }
        } else if (c == static_cast<std::uint8_t>(dec)) {
            if (seenDecimal) return std::nullopt;
            // The group just before the decimal separator must be full: with a comma as grouping,
            // "1,234.5" passes and "1,23.5" does not.
            if (groups > 0 && groupDigits != 3) return std::nullopt;
            seenDecimal = true;
        } else if (c == static_cast<std::uint8_t>(grp)) {
            if (seenDecimal || intDigits == 0) return std::nullopt;
            // The first group may have one to three digits, each later one exactly three, so
            // "1234,567" is refused at its separator.
            if (groups == 0 ? (groupDigits < 1 || groupDigits > 3) : groupDigits != 3) return std::nullopt;
            ++groups;
            groupDigits = 0;
        } else if (c == 'e' || c == 'E') {
            if (digits == 0) return std::nullopt;
            // The loop ends at the exponent, so the last group is checked here; the check after
            // the loop covers numbers without one.
            if (groups > 0 && !seenDecimal && groupDigits != 3) return std::nullopt;
            size_t j = i + 1;
            if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
            // An exponent needs at least one digit: "1e" and "1e+" are not numbers.
            if (j >= s.size()) return std::nullopt;
            for (size_t k = j; k < s.size(); ++k)
                if (!isDigit(static_cast<std::uint8_t>(s[k]))) return std::nullopt;
            hasExponent = true;
            exponentAt = i;
            break;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    if (!hasExponent && groups > 0 && !seenDecimal && groupDigits != 3) return std::nullopt;
    // The sign is already gone, so "-007" is refused like "007". "0.5" has a single integer digit
    // and passes.
    if (keepLeadingZeros && intDigits >= 2 && s.front() == '0') return std::nullopt;

    double value;
    if (!hasExponent && intDigits >= 16) {
        // Sixteen or more integer digits are accepted only as a plain integer, whose digits
        // longInteger() can compare with the text.
        if (seenDecimal || groups > 0) return std::nullopt;
        const auto v = longInteger(s);
        if (!v) return std::nullopt;
        value = *v;
    } else if (groups == 0 && !hasExponent && digits <= 15 && fracDigits <= 22) {
        // Up to fifteen digits are exact in a double, and so is a power of ten this small, so the
        // division rounds just once: "12.34" is 1234 / 100.
        value = static_cast<double>(mantissa) / powersOfTen()[static_cast<size_t>(fracDigits)];
    } else {
        const auto v = cleanValue(s, dec, grp, hasExponent ? exponentAt : s.size());
        if (!v) return std::nullopt;
        value = *v;
    }
    if (negative) value = -value;
    // The percent sign scales the value itself: "12.5%" gives 0.125 with isPercent set.
    if (percent) value /= 100;
    return Number{value, percent};
}

// The first byte chooses which kinds are tried, so that most texts are turned away without a
// parse. Numbers go before dates and times, whose inner '-' or ':' makes number() refuse them. A
// field that fits no kind gives a default Inferred.
CSVReader::Inferred CSVReader::inferredKind(std::string_view field, bool decimalComma,
                                            bool keepLeadingZeros) {
    using K = Inferred::Kind;
    if (field.empty()) return {};
    const std::uint8_t first = static_cast<std::uint8_t>(field[0]);
    if (first == ' ' || first == '+' || first == ',' || first == '-' || first == '.' || isDigit(first)) {
        if (auto n = number(field, decimalComma, keepLeadingZeros))
            return Inferred{n->isPercent ? K::percent : K::number, n->value};
        if (isDigit(first) && field.size() >= 4) {
            const bool colon = field.find(':') != std::string_view::npos;
            // A '-' at index 4 follows a four-digit year, as in "2024-03-05". A colon anywhere in
            // the field then makes it a date with a time.
            if (field.size() >= 8 && field[4] == '-') {
                if (auto serial = ISODate::serial(field, false); serial && *serial >= 1)
                    return Inferred{colon ? K::dateTime : K::date, *serial};
            }
            if (field.size() > 12) return {};
            if (colon && field.find('-') == std::string_view::npos) {
                // A time alone is a fraction of a day, so its serial must be below 1, where the
                // dates above need at least 1.
                if (auto serial = ISODate::serial(field, false); serial && *serial < 1)
                    return Inferred{K::time, *serial};
            }
        }
        return {};
    }
    if (first == '#') {
        if (field.size() > 8) return {};
        std::string upper(field);
        // Error texts match in any case: "#n/a" is looked up as "#N/A".
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (auto e = DiduzCore::cellErrorFromString(upper)) {
            Inferred r;
            r.kind = K::error;
            r.error = *e;
            return r;
        }
        return {};
    }
    // Only these two lengths can match, and they fit upper[5]. Spaces are not trimmed, so "true "
    // stays unmatched.
    if (field.size() == 4 || field.size() == 5) {
        char upper[5];
        for (size_t i = 0; i < field.size(); ++i) {
            char c = field[i];
            upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        }
        std::string_view u(upper, field.size());
        if (u == "TRUE" || u == "FALSE") {
            Inferred r;
            r.kind = K::boolean;
            r.boolean = u == "TRUE";
            return r;
        }
    }
    return {};
}

}  // namespace DiduzIO
