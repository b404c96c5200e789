/*
 * Gives a DataValue its text, number, order, equality and hash, each chosen by the kind it holds.
 * Integers, booleans and temporal values live in one integer field, doubles in their own, and
 * decimals, strings and blobs in the text field. Ordering works across kinds by rank, whereas
 * equality needs the same kind, so compare returning 0 does not imply ==. The hash follows
 * equality and must change together with it.
 */
#include "DiduzData/Engine/DataValue.hpp"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <limits>

#include "DiduzCore/Model/DateSerial.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzData {
namespace {

constexpr std::int64_t microsPerDay = 86'400'000'000;

// Sorts kinds as numbers and temporal values, then strings, booleans, blobs and finally nulls. The
// kinds of rank 0 are compared with each other by number.
int rankOf(DataValue::Kind k) {
    using K = DataValue::Kind;
    switch (k) {
        case K::string: return 1;
        case K::bool_: return 2;
        case K::blob: return 3;
        case K::null: return 9;
        default: return 0;
    }
}

std::size_t mix(std::size_t seed, std::size_t v) { return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

}  // namespace

std::optional<DataValue> DataValue::date(std::int64_t year, std::int64_t month, std::int64_t day) {
    const std::int64_t days = DiduzCore::DateSerial::daysFromCivil(year, month, day);
    // Checked while still 64 bits wide, because the narrowing below would turn a distant date into
    // a different one.
    if (days < std::numeric_limits<std::int32_t>::min() || days > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return date(static_cast<std::int32_t>(days));
}

std::optional<std::string> DataValue::stringValue() const {
    if (kind_ == Kind::string) return s_;
    return std::nullopt;
}

std::optional<double> DataValue::doubleValue() const {
    switch (kind_) {
        case Kind::bool_: return i_ != 0 ? 1.0 : 0.0;
        case Kind::int_:
        case Kind::date:
        case Kind::timestamp:
        case Kind::time: return static_cast<double>(i_);
        case Kind::double_: return d_;
        case Kind::decimal: return Platform::parseDouble(s_);
        default: return std::nullopt;
    }
}

std::string DataValue::text() const {
    switch (kind_) {
        case Kind::null: return {};
        case Kind::bool_: return i_ != 0 ? "true" : "false";
        case Kind::int_: return Platform::formatInt(i_);
        case Kind::double_:
            if (std::isnan(d_)) return "nan";
            if (std::isinf(d_)) return d_ > 0 ? "inf" : "-inf";
            // Whole numbers below 1e15 in magnitude are written in fixed notation without
            // decimals; 2.5 or 1e15 goes to shortestDouble.
            if (d_ == std::round(d_) && std::fabs(d_) < 1e15) return Platform::formatDouble(d_, 'f', 0);
            return Platform::shortestDouble(d_);
        case Kind::decimal:
        case Kind::string: return s_;
        case Kind::date: return isoDate(i_);
        case Kind::timestamp: return isoTimestamp(i_);
        case Kind::time: return isoTime(i_);
        case Kind::blob: return "[blob " + std::to_string(s_.size()) + " bytes]";
    }
    return {};
}

std::string DataValue::isoDate(std::int64_t days) {
    const auto c = DiduzCore::DateSerial::civilFromDays(days);
    return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

std::string DataValue::isoTime(std::int64_t m) {
    const std::int64_t hours = m / 3'600'000'000;
    // Each unit subtracts what the larger one took. For 3,723,000,005 microseconds: 1 hour, 62 -
    // 60 = 2 minutes, 3723 - 3720 = 3 seconds and a remainder of 5, giving 01:02:03.000005.
    const std::int64_t minutes = m / 60'000'000 - (m / 3'600'000'000) * 60;
    const std::int64_t seconds = m / 1'000'000 - (m / 60'000'000) * 60;
    std::string out = fmt::format("{:02}:{:02}:{:02}", hours, minutes, seconds);
    if (m % 1'000'000 != 0) out += fmt::format(".{:06}", m % 1'000'000);
    return out;
}

std::string DataValue::isoTimestamp(std::int64_t micros) {
    std::int64_t d = micros / microsPerDay;
    std::int64_t r = micros % microsPerDay;
    // Division truncates toward zero, so times before day 0 leave a negative remainder. For -1, d
    // is 0 and r is -1; the correction gives day -1 at 23:59:59.999999.
    if (r < 0) {
        r += microsPerDay;
        --d;
    }
    return isoDate(d) + " " + isoTime(r);
}

int DataValue::compare(const DataValue& a, const DataValue& b) {
    const int ra = rankOf(a.kind_), rb = rankOf(b.kind_);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
        case 2: return a.i_ == b.i_ ? 0 : (a.i_ == 0 ? -1 : 1);
        // Blobs are ordered by length only: two of equal length compare as 0 even if their bytes
        // differ.
        case 3: return a.s_.size() == b.s_.size() ? 0 : (a.s_.size() < b.s_.size() ? -1 : 1);
        case 9: return 0;
        case 1: {
            if (a.s_ == b.s_) return 0;
            // NFC text in UTF-8 orders by bytes exactly as it orders by scalar values.
            const int c = Platform::toNFC(a.s_).compare(Platform::toNFC(b.s_));
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        default: break;
    }
    // Mixed kinds meet as doubles, so integer 1 and double 1.0 compare as 0, and so can integers
    // beyond 2^53 that differ slightly. A value without a number counts as 0.
    const double x = a.doubleValue().value_or(0), y = b.doubleValue().value_or(0);
    const bool nx = std::isnan(x), ny = std::isnan(y);
    // NaN sorts after all other numbers and level with itself. With plain < it would seem equal to
    // everything, which breaks the ordering a sort relies on.
    if (nx || ny) return nx == ny ? 0 : (nx ? 1 : -1);
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool operator==(const DataValue& a, const DataValue& b) {
    if (a.kind_ != b.kind_) return false;
    using K = DataValue::Kind;
    switch (a.kind_) {
        case K::null: return true;
        case K::double_: return a.d_ == b.d_;
        case K::decimal:
        // Decimals are equal by their text, so 1.0 and 1.00 differ here although compare returns
        // 0.
        case K::blob: return a.s_ == b.s_;
        case K::string: return a.s_ == b.s_ || Platform::canonicallyEquivalent(a.s_, b.s_);
        default: return a.i_ == b.i_;
    }
}

std::size_t DataValue::hash() const {
    std::size_t h = std::hash<int>{}(static_cast<int>(kind_));
    switch (kind_) {
        case Kind::null: return h;
        // 0.0 and -0.0 are equal, so both must hash as 0.0.
        case Kind::double_: return mix(h, std::hash<double>{}(d_ == 0 ? 0.0 : d_));
        case Kind::decimal:
        case Kind::blob: return mix(h, std::hash<std::string>{}(s_));
        case Kind::string:
            // Canonically equivalent strings are equal and need one hash, hence the normalisation;
            // ASCII text is already in NFC and skips it.
            return mix(h, std::hash<std::string>{}(Platform::isASCII(s_) ? s_ : Platform::toNFC(s_)));
        default: return mix(h, std::hash<std::int64_t>{}(i_));
    }
}

}  // namespace DiduzData
