#pragma once

// The typing of fields while a CSV file loads: quick readings of the common shapes of numbers,
// percentages and dates, TRUE and FALSE, and the general inference (CSVReader::inferredKind) for
// every other field. Each quick reading gives the cell the general inference gives or sends the field
// on to it. Internal to the CSV reader.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/CSV/Detail/Digits.hpp"
#include "DiduzIO/LoadOptions.hpp"

namespace DiduzIO::detail {

using DiduzCore::Value;

// What a non-empty field becomes.
enum class FieldKind : std::uint8_t { value, text, formula };

// The options of one load and the calendar of the last year a date was read in. Style slots 0 to 3
// stand for the number formats CSVReader::dateCode, dateTimeCode, timeCode and percentCode.
class FieldInference {
  public:
    FieldInference(const CSVReadOptions& options, std::uint8_t delimiter, bool decimalComma)
        : options_(options), decimalComma_(decimalComma), digitsEndFields_(!isDigit(delimiter)) {}

    [[gnu::always_inline]] inline FieldKind classify(std::string_view content, bool quoted, Value& value,
                                                     int& styleSlot);
    [[gnu::always_inline]] inline bool quickValue(std::string_view s, Value& value, int& styleSlot);
    [[gnu::always_inline]] inline bool blockNumber(const char* s, size_t n, double& value, int& styleSlot);
    // Whether the byte after a field of a block (a delimiter, line end or quote) is never a digit,
    // which blockNumber needs.
    bool digitsEndFields() const { return digitsEndFields_; }

  private:
    [[gnu::always_inline]] inline bool quickDate(const char* digits, const char* p, const char* e,
                                                 Value& value, int& styleSlot);
    [[gnu::always_inline]] inline bool daySerial(int year, int month, int day, double& serial);

    const CSVReadOptions& options_;
    bool decimalComma_;
    int monthsYear_ = -1;  // the year of monthStart_ and monthDays_
    std::array<double, 13> monthStart_{};
    std::array<std::int64_t, 13> monthDays_{};
    // Whether the byte after a field of a block (a delimiter, line end or quote) is never a digit.
    const bool digitsEndFields_;
    const bool keepLeadingZeros_ = options_.keepLeadingZeros;
    const char point_ = decimalComma_ ? ',' : '.';
    const bool inferTypes_ = options_.inferTypes;
    const bool quotedFieldsAreText_ = options_.quotedFieldsAreText;
    const bool parseFormulas_ = options_.parseFormulas;
};

// What a non-empty field becomes: a value (with the style slot of its number format, or -1), a text or
// a formula.
[[gnu::always_inline]] inline FieldKind FieldInference::classify(std::string_view content, bool quoted,
                                                                 Value& value, int& styleSlot) {
    using K = CSVReader::Inferred::Kind;
    if (!inferTypes_ || (quoted && quotedFieldsAreText_)) return FieldKind::text;
    if (parseFormulas_ && content[0] == '=' && content.size() >= 2) return FieldKind::formula;
    // A field that starts with a letter is text unless it may spell TRUE or FALSE.
    if (const std::uint8_t lower = static_cast<std::uint8_t>(content[0]) | 0x20;
        lower >= 'a' && lower <= 'z') {
        if (!((content.size() == 4 || content.size() == 5) && (lower == 't' || lower == 'f')))
            return FieldKind::text;
        char upper[5];
        for (size_t i = 0; i < content.size(); ++i) {
            const char c = content[i];
            upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        }
        const std::string_view u(upper, content.size());
        if (u != "TRUE" && u != "FALSE") return FieldKind::text;
        value = Value::boolean(u == "TRUE");
        return FieldKind::value;
    }
    if (quickValue(content, value, styleSlot)) return FieldKind::value;
    const auto kind = CSVReader::inferredKind(content, decimalComma_, options_.keepLeadingZeros);
    switch (kind.kind) {
        case K::number:
            value = Value::num(kind.number);
            break;
        case K::percent:
            value = Value::num(kind.number);
            styleSlot = 3;
            break;
        case K::date:
            value = Value::num(kind.number);
            styleSlot = 0;
            break;
        case K::dateTime:
            value = Value::num(kind.number);
            styleSlot = 1;
            break;
        case K::time:
            value = Value::num(kind.number);
            styleSlot = 2;
            break;
        case K::boolean:
            value = Value::boolean(kind.boolean);
            break;
        case K::error:
            value = Value::error(kind.error);
            break;
        case K::text:
            return FieldKind::text;
    }
    return FieldKind::value;
}

// The common shapes of fields, read without the general inference: plain decimals (an optional
// minus, at most 15 integer digits, an optional fraction, an optional percent sign) and dates
// "yyyy-m-d". Gives the same cell as the general inference or false, which sends the field there.
[[gnu::always_inline]] inline bool FieldInference::quickValue(std::string_view s, Value& value,
                                                              int& styleSlot) {
    const char* p = s.data();
    const char* e = p + s.size();
    const std::uint8_t first = static_cast<std::uint8_t>(*p);
    if (!isDigit(first) && first != '-') return false;
    bool percent = false;
    if (e[-1] == '%') {
        --e;
        if (e == p || e[-1] == ' ') return false;
        percent = true;
    }
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* const digits = p;
    std::uint64_t mantissa = 0;
    while (p < e && isDigit(static_cast<std::uint8_t>(*p)))
        mantissa = mantissa * 10 + static_cast<std::uint8_t>(*p++ - '0');
    const size_t intDigits = static_cast<size_t>(p - digits);
    if (intDigits == 0 || intDigits >= 16) return false;
    if (p == e) {
        if (options_.keepLeadingZeros && intDigits >= 2 && *digits == '0') return false;
        double v = static_cast<double>(mantissa);  // at most 15 digits: exact
        if (negative) v = -v;
        if (percent) {
            v /= 100;
            styleSlot = 3;
        }
        value = Value::num(v);
        return true;
    }
    const char dec = decimalComma_ ? ',' : '.';
    if (*p == dec || ((*p == 'e' || *p == 'E') && !percent)) {
        const char* point = nullptr;
        size_t fracDigits = 0;
        if (*p == dec) {
            point = p++;
            const char* const fraction = p;
            while (p < e && isDigit(static_cast<std::uint8_t>(*p)))
                mantissa = mantissa * 10 + static_cast<std::uint8_t>(*p++ - '0');
            fracDigits = static_cast<size_t>(p - fraction);
        }
        // Digits beyond 15 overflow the exact mantissa; the exponent is kept bounded.
        const bool exactMantissa = intDigits + fracDigits <= 15;
        std::int64_t exponent = 0;
        if (p != e) {
            // An exponent: "e" or "E", an optional sign and at least one digit, to the end.
            if (percent || (*p != 'e' && *p != 'E')) return false;
            ++p;
            bool negativeExponent = false;
            if (p < e && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
            if (p == e) return false;
            while (p < e && isDigit(static_cast<std::uint8_t>(*p))) {
                if (exponent < 100'000) exponent = exponent * 10 + (*p - '0');
                ++p;
            }
            if (p != e) return false;
            if (negativeExponent) exponent = -exponent;
        }
        if (options_.keepLeadingZeros && intDigits >= 2 && *digits == '0') return false;
        double v = 0;
        const std::int64_t scale = exponent - static_cast<std::int64_t>(fracDigits);
        if (exactMantissa && scale >= -22 && scale <= 22) {
            // Both operands exact: one correctly rounded operation, the value the text denotes.
            const auto& pow10 = powersOfTen();
            v = scale < 0 ? static_cast<double>(mantissa) / pow10[static_cast<size_t>(-scale)]
                          : static_cast<double>(mantissa) * pow10[static_cast<size_t>(scale)];
        } else {
            const size_t length = static_cast<size_t>(e - digits);
            char local[64];
            const char* text = digits;
            if (decimalComma_ && point) {
                if (length > sizeof local) return false;
                std::memcpy(local, digits, length);
                local[point - digits] = '.';
                text = local;
            }
            auto r = std::from_chars(text, text + length, v);
            if (r.ec != std::errc() || r.ptr != text + length) return false;
        }
        if (negative) v = -v;
        if (percent) {
            v /= 100;
            styleSlot = 3;
        }
        value = Value::num(v);
        return true;
    }
    // "yyyy-m-d": a date from serial 1 on, otherwise text.
    if (negative || percent || intDigits != 4 || *p != '-' || s.size() < 8 || s.size() > 10) return false;
    return quickDate(digits, p, e, value, styleSlot);
}

// The rest of a date "yyyy-m-d" for quickValue: the four digits of its year from `digits`, the "-" after
// them at p and its end at e.
[[gnu::always_inline]] inline bool FieldInference::quickDate(const char* digits, const char* p, const char* e,
                                                             Value& value, int& styleSlot) {
    const char* q = p + 1;
    int month = 0, day = 0, n = 0;
    while (q < e && isDigit(static_cast<std::uint8_t>(*q)) && n < 3) month = month * 10 + (*q++ - '0'), ++n;
    if (n == 0 || n > 2 || q == e || *q != '-') return false;
    ++q;
    n = 0;
    while (q < e && isDigit(static_cast<std::uint8_t>(*q)) && n < 3) day = day * 10 + (*q++ - '0'), ++n;
    if (n == 0 || n > 2 || q != e) return false;
    const int year =
        (digits[0] - '0') * 1000 + (digits[1] - '0') * 100 + (digits[2] - '0') * 10 + (digits[3] - '0');
    double serial;
    if (!daySerial(year, month, day, serial)) return false;
    value = Value::num(serial);
    styleSlot = 0;
    return true;
}

// The serial of a date of the file ("yyyy-m-d"), or false when it is no date from serial 1 on.
[[gnu::always_inline]] inline bool FieldInference::daySerial(int year, int month, int day, double& serial) {
    if (month < 1 || month > 12 || day < 1) return false;
    if (year == 1900 && month == 2 && day == 29) {
        serial = 60;
        return true;
    }
    if (year != monthsYear_) [[unlikely]] {
        // The calendar of one year, kept while the dates stay in it: a date is its month's first
        // serial plus the day.
        for (int m = 1; m <= 12; ++m) {
            monthStart_[static_cast<size_t>(m)] = DiduzCore::DateSerial::serial(year, m, 1, false);
            monthDays_[static_cast<size_t>(m)] = DiduzCore::DateSerial::daysInMonth(year, m);
        }
        monthsYear_ = year;
    }
    if (day > monthDays_[static_cast<size_t>(month)]) return false;
    serial = monthStart_[static_cast<size_t>(month)] + static_cast<double>(day - 1);
    return serial >= 1;
}

// The common numbers of a block, read in one pass without the general inference's checks: decimals
// [-]D[.D][%] and [-]D[.D]e[+-]E with one to fifteen digits before any exponent, and dates
// "yyyy-m-d". Takes a field of n bytes whose next byte is a delimiter, line end or quote (never a
// digit, see digitsEndFields_), so that runs of digits stop without a bound check. Gives the value
// quickValue gives, or false for any other field, which then takes the general reading.
[[gnu::always_inline]] inline bool FieldInference::blockNumber(const char* s, size_t n, double& value,
                                                               int& styleSlot) {
    const char* p = s;
    const char* const e = s + n;
    const bool negative = *p == '-';
    p += negative;
    const char* const digits = p;
    std::uint64_t mantissa = 0;  // wraps past 19 digits, and is only used for at most 15
    unsigned d;
    while ((d = static_cast<unsigned>(static_cast<std::uint8_t>(*p)) - '0') < 10) {
        mantissa = mantissa * 10 + d;
        ++p;
    }
    const auto intDigits = static_cast<size_t>(p - digits);
    if (intDigits == 0) return false;
    if (p == e) {
        // An integer: at most fifteen digits, so exact.
        if (intDigits > 15 || (keepLeadingZeros_ && intDigits >= 2 && *digits == '0')) return false;
        const auto v = static_cast<double>(mantissa);
        value = negative ? -v : v;
        return true;
    }
    size_t fracDigits = 0;
    std::int64_t exponent = 0;
    bool percent = false;
    {
        if (*p == point_) {
            const char* const fraction = ++p;
            while ((d = static_cast<unsigned>(static_cast<std::uint8_t>(*p)) - '0') < 10) {
                mantissa = mantissa * 10 + d;
                ++p;
            }
            fracDigits = static_cast<size_t>(p - fraction);
        } else if (*p == '-' && intDigits == 4 && !negative && n >= 8 && n <= 10) {
            // "yyyy-m-d": one or two digits for the month and for the day.
            const char* q = p + 1;
            int month = 0, day = 0;
            const char* const monthAt = q;
            while (q < e && (d = static_cast<unsigned>(static_cast<std::uint8_t>(*q)) - '0') < 10)
                month = month * 10 + static_cast<int>(d), ++q;
            if (q - monthAt < 1 || q - monthAt > 2 || q == e || *q != '-') return false;
            const char* const dayAt = ++q;
            while (q < e && (d = static_cast<unsigned>(static_cast<std::uint8_t>(*q)) - '0') < 10)
                day = day * 10 + static_cast<int>(d), ++q;
            if (q - dayAt < 1 || q - dayAt > 2 || q != e) return false;
            double serial;
            if (!daySerial(static_cast<int>(mantissa), month, day, serial)) return false;
            value = serial;
            styleSlot = 0;
            return true;
        }
        if (p < e) {
            if (*p == '%' && p + 1 == e) {
                percent = true;
                ++p;
            } else if (*p == 'e' || *p == 'E') {
                // An exponent: an optional sign and at least one digit, to the end.
                ++p;
                bool negativeExponent = false;
                if (p < e && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
                const char* const exponentDigits = p;
                while ((d = static_cast<unsigned>(static_cast<std::uint8_t>(*p)) - '0') < 10) {
                    if (exponent < 100'000) exponent = exponent * 10 + d;
                    ++p;
                }
                if (p == exponentDigits) return false;
                if (negativeExponent) exponent = -exponent;
            }
        }
        if (p != e) return false;
    }
    if (intDigits + fracDigits > 15) return false;
    if (keepLeadingZeros_ && intDigits >= 2 && *digits == '0') return false;
    // Both operands exact: one correctly rounded operation, the value the text denotes.
    const std::int64_t scale = exponent - static_cast<std::int64_t>(fracDigits);
    if (scale < -22 || scale > 22) return false;
    const auto& pow10 = powersOfTen();
    double v = scale < 0 ? static_cast<double>(mantissa) / pow10[static_cast<size_t>(-scale)]
                         : static_cast<double>(mantissa) * pow10[static_cast<size_t>(scale)];
    if (negative) v = -v;
    if (percent) {
        v /= 100;
        styleSlot = 3;
    }
    value = v;
    return true;
}

}  // namespace DiduzIO::detail
