#pragma once

// One typed value of the data engine: what a result cell, a bound parameter or a filter operand holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace DiduzData {

class DataValue {
  public:
    // The cases in their stored order (also the order of the hash's case index).
    enum class Kind : std::uint8_t { null, bool_, int_, double_, decimal, string, date, timestamp, time, blob };

    DataValue() noexcept = default;  // null
    static DataValue null() noexcept { return {}; }
    static DataValue boolean(bool b) noexcept { return DataValue(Kind::bool_, b ? 1 : 0); }
    static DataValue integer(std::int64_t i) noexcept { return DataValue(Kind::int_, i); }
    static DataValue real(double d) noexcept {
        DataValue v(Kind::double_, 0);
        v.d_ = d;
        return v;
    }
    // The exact decimal number as text, never parsed here.
    static DataValue decimal(std::string text) { return DataValue(Kind::decimal, std::move(text)); }
    static DataValue string(std::string text) { return DataValue(Kind::string, std::move(text)); }
    static DataValue date(std::int32_t days) noexcept { return DataValue(Kind::date, days); }
    // A calendar date; nothing when its day number does not fit 32 bits.
    static std::optional<DataValue> date(std::int64_t year, std::int64_t month, std::int64_t day);
    static DataValue timestamp(std::int64_t micros) noexcept { return DataValue(Kind::timestamp, micros); }
    static DataValue time(std::int64_t micros) noexcept { return DataValue(Kind::time, micros); }
    static DataValue blob(std::string bytes) { return DataValue(Kind::blob, std::move(bytes)); }

    Kind kind() const noexcept { return kind_; }
    bool isNull() const noexcept { return kind_ == Kind::null; }

    // Payloads; each is meaningful for its own cases only.
    bool boolValue() const noexcept { return i_ != 0; }
    std::int64_t intValue() const noexcept { return i_; }       // int, date, timestamp, time
    double realValue() const noexcept { return d_; }            // double
    const std::string& textValue() const noexcept { return s_; }  // decimal, string; the bytes of a blob

    // The payload of a string; nothing for every other case, decimal included.
    std::optional<std::string> stringValue() const;
    // bool 1 or 0, int, double, decimal text read as a number (nothing when it is not one), the day or
    // microsecond count of a temporal value; nothing for string, blob and null.
    std::optional<double> doubleValue() const;
    // The display text: grid cells, labels, copies and text patterns in filters.
    std::string text() const;

    static std::string isoDate(std::int64_t days);
    static std::string isoTime(std::int64_t micros);
    static std::string isoTimestamp(std::int64_t micros);

    // Three-way order, -1, 0 or 1: numbers and temporal values (compared as numbers), then texts (by the
    // scalars of their composed forms), then booleans, then blobs (by length), then nulls. A NaN orders
    // after every number and equals another NaN, so the order is a strict weak order and sorts safely.
    static int compare(const DataValue& a, const DataValue& b);

    // Same case and equal payloads: doubles numerically (NaN unequal to itself), decimals as text,
    // strings by canonical equivalence, blobs byte for byte.
    friend bool operator==(const DataValue& a, const DataValue& b);
    std::size_t hash() const;

  private:
    DataValue(Kind k, std::int64_t i) noexcept : kind_(k), i_(i) {}
    DataValue(Kind k, std::string s) noexcept : kind_(k), s_(std::move(s)) {}

    Kind kind_ = Kind::null;
    std::int64_t i_ = 0;
    double d_ = 0;
    std::string s_;
};

}  // namespace DiduzData

template <>
struct std::hash<DiduzData::DataValue> {
    std::size_t operator()(const DiduzData::DataValue& v) const { return v.hash(); }
};
