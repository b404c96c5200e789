/*
 * Collects the chunks of one DuckDB result column into typed vectors and hands them over as a
 * DataColumn. The constructor maps the DuckDB type to a storage kind, append() is then called once
 * per chunk, and finish() moves the result out. Within append(), the null mask is first turned
 * into one byte per row, reachable through present_, and then a routine for the kind copies the
 * values. Missing rows still get a filler value, so the value vectors stay in step with the row
 * count. Integers wider than 64 bits begin as plain integers and switch to text plus double at the
 * first value that does not fit.
 */
#include "DiduzData/Engine/Detail/ColumnBuilder.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/UTF8.hpp"

namespace DiduzData::Detail {
namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// DuckDB keeps strings of up to 12 bytes inside the struct itself and longer ones behind a
// pointer; the length sits at the same place in both layouts. The returned view can point into
// `s`, which is why it is taken by reference: a view into a by-value copy would dangle.
std::string_view stringOf(const duckdb_string_t& s) {
    const std::uint32_t len = s.value.inlined.length;
    if (len <= 12) return {s.value.inlined.inlined, len};
    if (!s.value.pointer.ptr) return {};
    return {s.value.pointer.ptr, len};
}

// Room for `more` entries with geometric growth: reserving exactly size + more on every chunk would copy
// the whole column once per chunk.
template <class V>
void makeRoom(V& v, std::size_t more) {
    if (v.capacity() - v.size() < more) v.reserve(std::max(v.size() + more, v.capacity() * 2));
}

std::string digits128(u128 v) {
    // This branch also covers zero, for which the loop below would produce an empty string.
    if (v <= UINT64_MAX) return std::to_string(static_cast<std::uint64_t>(v));  // one 64-bit conversion
    std::string out;
    while (v > 0) {
        out += static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    }
    // The digits were gathered from the lowest to the highest, so they are read backwards.
    return {out.rbegin(), out.rend()};
}

// Microseconds of a timestamp stored at another unit; nothing when it does not fit 64 bits.
std::optional<std::int64_t> scaledMicros(std::int64_t v, std::int64_t factor) {
    std::int64_t out = 0;
    // For seconds (factor 1'000'000) the largest value that fits is 9'223'372'036'854; one more
    // overflows and yields nothing.
    if (__builtin_mul_overflow(v, factor, &out)) return std::nullopt;
    return out;
}

// Rounds towards negative infinity, whereas C++ division truncates towards zero. For -1500 ns and
// a divisor of 1000, `/` gives -1 and the correction makes it -2, so moments before the epoch fall
// into the earlier microsecond just as later ones do. `b` must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Writes the text of Huge::decimalText(negative, digits of mag, scale) into `out` (at least 96 bytes:
// 39 digits, the zeros before them, a point and a sign) and returns it.
std::string_view decimalInto(char* out, bool negative, u128 mag, int scale) {
    char digits[48];
    std::size_t len = 0;
    if (mag <= UINT64_MAX) {
        len = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(mag)).ptr - digits);
    } else {
        const std::string d = digits128(mag);
        len = d.size();
        std::memcpy(digits, d.data(), len);
    }
    std::size_t k = 0;
    // A zero magnitude gets no sign, so there is no "-0.00".
    if (negative && mag != 0) out[k++] = '-';
    const std::size_t s = scale > 0 ? static_cast<std::size_t>(scale) : 0;
    if (s == 0) {
        std::memcpy(out + k, digits, len);
        return {out, k + len};
    }
    // At least one digit must stand before the point, hence the minimum width of s + 1. For
    // magnitude 5 and scale 2, len is 1, width 3 and zeros 2, which gives "005" and, once the
    // point is in, "0.05".
    const std::size_t width = std::max(len, s + 1), zeros = width - len;
    std::memset(out + k, '0', zeros);
    std::memcpy(out + k + zeros, digits, len);
    // Shift the last `s` digits right by one to make room for the point.
    char* whole = out + k;
    // Source and target overlap whenever s is above 1, so this has to be memmove, not memcpy.
    std::memmove(whole + width - s + 1, whole + width - s, s);
    whole[width - s] = '.';
    return {out, k + width + 1};
}

}  // namespace

// Splits the 128-bit value into groups of 18 decimal digits, each of which fits 64 bits, so only a
// few wide divisions are needed. For hi = 1 and lo = 0 the groups are 446744073709551616 and 18,
// printed in reverse as 18446744073709551616.
std::string Huge::unsignedDigits(std::uint64_t hi, std::uint64_t lo) {
    if (hi == 0) return std::to_string(lo);
    constexpr std::uint64_t chunk = 1'000'000'000'000'000'000ULL;
    u128 v = (static_cast<u128>(hi) << 64) | lo;
    std::vector<std::uint64_t> parts;
    while (v > 0) {
        parts.push_back(static_cast<std::uint64_t>(v % chunk));
        v /= chunk;
    }
    // The top group is printed without padding; lower groups need their leading zeros back, or
    // digits would vanish from the middle. `parts` is not empty here, because hi is not zero.
    std::string out = std::to_string(parts.back());
    for (std::size_t i = parts.size() - 1; i-- > 0;) {
        std::string p = std::to_string(parts[i]);
        out += std::string(18 - p.size(), '0') + p;
    }
    return out;
}

// Places the point `scale` digits from the right, padding short input first: "5" at scale 2
// becomes "005" and then "0.05". The sign is dropped when no digit other than zero is present.
// decimalInto() must produce the same text.
std::string Huge::decimalText(bool negative, std::string digits, int scale) {
    if (scale > 0) {
        if (digits.size() <= static_cast<std::size_t>(scale))
            digits = std::string(static_cast<std::size_t>(scale) + 1 - digits.size(), '0') + digits;
        digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
    }
    if (negative && digits.find_first_not_of("0.") != std::string::npos) return "-" + digits;
    return digits;
}

// Reads all that is needed from the logical type up front, so later calls do not use the handle
// again. A null type ends up as Kind::null, and its rows are then all recorded as missing.
ColumnBuilder::ColumnBuilder(std::string name, duckdb_logical_type type) : name_(std::move(name)) {
    typeID_ = type ? duckdb_get_type_id(type) : DUCKDB_TYPE_INVALID;
    switch (typeID_) {
        case DUCKDB_TYPE_BOOLEAN: kind_ = Kind::bool_; break;
        case DUCKDB_TYPE_TINYINT:
        case DUCKDB_TYPE_SMALLINT:
        case DUCKDB_TYPE_INTEGER:
        case DUCKDB_TYPE_BIGINT:
        case DUCKDB_TYPE_UTINYINT:
        case DUCKDB_TYPE_USMALLINT:
        case DUCKDB_TYPE_UINTEGER: kind_ = Kind::int_; break;
        // These types can hold values beyond the signed 64-bit range, so their final storage is
        // decided by the data, in appendWide().
        case DUCKDB_TYPE_UBIGINT:
        case DUCKDB_TYPE_HUGEINT:
        case DUCKDB_TYPE_UHUGEINT: kind_ = Kind::wideInt; break;
        case DUCKDB_TYPE_FLOAT:
        case DUCKDB_TYPE_DOUBLE: kind_ = Kind::double_; break;
        // Every timestamp unit shares one kind, because appendTemporal() converts them all to
        // microseconds.
        case DUCKDB_TYPE_TIMESTAMP:
        case DUCKDB_TYPE_TIMESTAMP_S:
        case DUCKDB_TYPE_TIMESTAMP_MS:
        case DUCKDB_TYPE_TIMESTAMP_NS:
        case DUCKDB_TYPE_TIMESTAMP_TZ: kind_ = Kind::timestamp; break;
        case DUCKDB_TYPE_DATE: kind_ = Kind::date; break;
        case DUCKDB_TYPE_TIME: kind_ = Kind::time; break;
        case DUCKDB_TYPE_VARCHAR: kind_ = Kind::string; break;
        case DUCKDB_TYPE_ENUM: kind_ = Kind::enum_; break;
        case DUCKDB_TYPE_BLOB: kind_ = Kind::blob; break;
        case DUCKDB_TYPE_DECIMAL: kind_ = Kind::decimal; break;
        // A type without a case here still yields a column of the right length, filled with nulls.
        default: kind_ = Kind::null; break;
    }
    if (kind_ == Kind::decimal) {
        decimalScale_ = duckdb_decimal_scale(type);
        internalType_ = duckdb_decimal_internal_type(type);
    } else if (kind_ == Kind::enum_) {
        // Rows carry only codes, so the dictionary is copied once and indexed per row. A null
        // entry still takes its slot as an empty string, since skipping it would shift all the
        // codes after it. DuckDB allocates each value, and the caller has to release it with
        // duckdb_free.
        internalType_ = duckdb_enum_internal_type(type);
        const std::uint32_t size = duckdb_enum_dictionary_size(type);
        enumDictionary_.reserve(size);
        for (std::uint32_t i = 0; i < size; ++i) {
            char* v = duckdb_enum_dictionary_value(type, i);
            enumDictionary_.emplace_back(v ? v : "");
            if (v) duckdb_free(v);
        }
    }
    declaredType_ = typeName(type, typeID_);
}

// Gives the SQL spelling of the type, for instance DECIMAL(10,2). Width and scale can only be read
// from a logical type, so a null one gives the bare DECIMAL. Ids without a case keep their number
// in the text, which makes them identifiable.
std::string ColumnBuilder::typeName(duckdb_logical_type type, duckdb_type id) {
    switch (id) {
        case DUCKDB_TYPE_BOOLEAN: return "BOOLEAN";
        case DUCKDB_TYPE_TINYINT: return "TINYINT";
        case DUCKDB_TYPE_SMALLINT: return "SMALLINT";
        case DUCKDB_TYPE_INTEGER: return "INTEGER";
        case DUCKDB_TYPE_BIGINT: return "BIGINT";
        case DUCKDB_TYPE_UTINYINT: return "UTINYINT";
        case DUCKDB_TYPE_USMALLINT: return "USMALLINT";
        case DUCKDB_TYPE_UINTEGER: return "UINTEGER";
        case DUCKDB_TYPE_UBIGINT: return "UBIGINT";
        case DUCKDB_TYPE_FLOAT: return "FLOAT";
        case DUCKDB_TYPE_DOUBLE: return "DOUBLE";
        case DUCKDB_TYPE_TIMESTAMP: return "TIMESTAMP";
        case DUCKDB_TYPE_DATE: return "DATE";
        case DUCKDB_TYPE_TIME: return "TIME";
        case DUCKDB_TYPE_HUGEINT: return "HUGEINT";
        case DUCKDB_TYPE_VARCHAR: return "VARCHAR";
        case DUCKDB_TYPE_BLOB: return "BLOB";
        case DUCKDB_TYPE_DECIMAL:
            if (!type) return "DECIMAL";
            return "DECIMAL(" + std::to_string(duckdb_decimal_width(type)) + "," +
                   std::to_string(duckdb_decimal_scale(type)) + ")";
        case DUCKDB_TYPE_TIMESTAMP_S: return "TIMESTAMP_S";
        case DUCKDB_TYPE_TIMESTAMP_MS: return "TIMESTAMP_MS";
        case DUCKDB_TYPE_TIMESTAMP_NS: return "TIMESTAMP_NS";
        case DUCKDB_TYPE_ENUM: return "ENUM";
        case DUCKDB_TYPE_TIMESTAMP_TZ: return "TIMESTAMP WITH TIME ZONE";
        case DUCKDB_TYPE_UHUGEINT: return "UHUGEINT";
        case DUCKDB_TYPE_SQLNULL: return "NULL";
        default: return "UNSUPPORTED(" + std::to_string(static_cast<int>(id)) + ")";
    }
}

// Starts the per-row validity bytes at the first null by marking all rows counted so far as
// present. The result depends on rows_: append() has already added the current chunk by then,
// while appendMissing() calls this before adding its rows.
void ColumnBuilder::materializeValidity() {
    if (anyNull_) return;
    valid_.assign(rows_, 1);
    anyNull_ = true;
}

// Marks row i of the chunk that begins at row `base` as null. On the first null of the column,
// present_ still points at the shared array of ones, so it is moved to the new bytes; loops that
// may mark rows must therefore read present_ afresh and not hold a copy.
void ColumnBuilder::markMissing(std::size_t base, std::size_t i) {
    if (!anyNull_) {
        materializeValidity();
        present_ = valid_.data() + base;
    }
    valid_[base + i] = 0;
}

// Adds n null rows. The fillers have to go into exactly the vectors that the kind uses, or later
// values would land on the wrong rows.
void ColumnBuilder::appendMissing(std::size_t n) {
    materializeValidity();
    valid_.insert(valid_.end(), n, 0);
    rows_ += n;
    switch (kind_) {
        case Kind::bool_: bools_.insert(bools_.end(), n, 0); break;
        case Kind::int_:
        case Kind::timestamp:
        case Kind::time: ints_.insert(ints_.end(), n, 0); break;
        case Kind::double_: doubles_.insert(doubles_.end(), n, 0.0); break;
        case Kind::date: dates_.insert(dates_.end(), n, 0); break;
        case Kind::decimal:
            strings_.append(n, "0");
            doubles_.insert(doubles_.end(), n, 0.0);
            break;
        case Kind::wideInt:
            // Follows the representation in force at this moment: after the switch to text, the
            // integers are no longer used.
            if (wideOverflow_) {
                strings_.append(n, "0");
                doubles_.insert(doubles_.end(), n, 0.0);
            } else {
                ints_.insert(ints_.end(), n, 0);
            }
            break;
        default: strings_.append(n, ""); break;
    }
}

// Switches a wide integer column to decimal storage by rewriting the values gathered so far, in
// order, as exact text and as a double, which may round beyond 2^53. The flag stays set until
// finish(), so a column does not mix the two forms. Fillers of null rows become "0", the same as
// appendMissing() writes.
void ColumnBuilder::spillWideToText() {
    wideOverflow_ = true;
    strings_.makeRoom(ints_.size(), ints_.size() * 8);
    for (std::int64_t v : ints_) {
        strings_.push_back(std::to_string(v));
        doubles_.push_back(static_cast<double>(v));
    }
    ints_.clear();
}

// Appends one value as a 64-bit integer while the whole column fits, and otherwise as text plus
// double. With 5 followed by 2^63, the 5 is stored as an integer first; the second value then
// turns it into "5" and 5.0, and is itself added as "9223372036854775808".
void ColumnBuilder::appendWide(const void* data, std::size_t i, bool valid) {
    if (!valid) {
        if (wideOverflow_) {
            strings_.push_back("0");
            doubles_.push_back(0);
        } else {
            ints_.push_back(0);
        }
        return;
    }
    i128 value = 0;
    bool negative = false;
    u128 magnitude = 0;
    if (typeID_ == DUCKDB_TYPE_UBIGINT) {
        magnitude = static_cast<const std::uint64_t*>(data)[i];
    } else if (typeID_ == DUCKDB_TYPE_UHUGEINT) {
        const auto h = static_cast<const duckdb_uhugeint*>(data)[i];
        magnitude = (static_cast<u128>(h.upper) << 64) | h.lower;
    } else {
        const auto h = static_cast<const duckdb_hugeint*>(data)[i];
        // The upper half goes through uint64_t first, so that its sign is not extended, and the
        // shift is done on an unsigned type.
        value = static_cast<i128>((static_cast<u128>(static_cast<std::uint64_t>(h.upper)) << 64) | h.lower);
        negative = value < 0;
        // Negating in unsigned arithmetic also works for -2^127, whose magnitude does not fit a
        // signed 128-bit integer.
        magnitude = negative ? static_cast<u128>(0) - static_cast<u128>(value) : static_cast<u128>(value);
    }
    // The signed range is lopsided: -2^63 still fits, +2^63 does not.
    const bool fits = negative ? magnitude <= (static_cast<u128>(1) << 63) : magnitude < (static_cast<u128>(1) << 63);
    if (fits && !wideOverflow_) {
        ints_.push_back(negative ? static_cast<std::int64_t>(value) : static_cast<std::int64_t>(magnitude));
        return;
    }
    if (!wideOverflow_) spillWideToText();
    strings_.push_back((negative ? "-" : "") + digits128(magnitude));
    const double d = static_cast<double>(magnitude);
    doubles_.push_back(negative ? -d : d);
}

// Stores timestamps and times as 64-bit microseconds. TIMESTAMP, TIMESTAMP_TZ and TIME already
// come in that unit and pass unchanged; seconds and milliseconds are multiplied, which can
// overflow, and nanoseconds are divided with rounding down.
void ColumnBuilder::appendTemporal(const void* data, std::size_t base, std::size_t n) {
    const auto* p = static_cast<const std::int64_t*>(data);
    makeRoom(ints_, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (present_[i] == 0) {
            ints_.push_back(0);
            continue;
        }
        std::optional<std::int64_t> v = p[i];
        if (typeID_ == DUCKDB_TYPE_TIMESTAMP_S) v = scaledMicros(p[i], 1'000'000);
        else if (typeID_ == DUCKDB_TYPE_TIMESTAMP_MS) v = scaledMicros(p[i], 1'000);
        else if (typeID_ == DUCKDB_TYPE_TIMESTAMP_NS) v = floorDiv(p[i], 1'000);
        if (!v) {  // outside the microsecond range: a null rather than a wrapped moment
            // This can redirect present_ in the middle of the loop, which is why the check above
            // goes through the member each time. The row still receives a filler below.
            markMissing(base, i);
        }
        ints_.push_back(v.value_or(0));
    }
}

void ColumnBuilder::appendTexts(const void* data, std::size_t n) {
    if (kind_ == Kind::enum_) {
        appendEnums(data, n);
        return;
    }
    const auto* p = static_cast<const duckdb_string_t*>(data);
    // A first pass adds up the lengths so that room for the text is made once per chunk. Null rows
    // are left out, as their slots need not hold a meaningful length.
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (present_[i] != 0) bytes += p[i].value.inlined.length;
    strings_.makeRoom(n, bytes);
    for (std::size_t i = 0; i < n; ++i) {
        if (present_[i] == 0) {
            strings_.push_back({});
            continue;
        }
        // Only VARCHAR data is checked as UTF-8. Blobs may hold arbitrary bytes and have to be
        // kept exactly as they are.
        const std::string_view s = stringOf(p[i]);
        // DuckDB checks VARCHAR data on the way in, so the lossy decoding is the rare path.
        if (kind_ == Kind::string && !Platform::UTF8::isValid(s)) strings_.push_back(Platform::UTF8::decodeLossy(s));
        else strings_.push_back(s);
    }
}

void ColumnBuilder::appendEnums(const void* data, std::size_t n) {
    strings_.makeRoom(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (present_[i] == 0) {
            strings_.push_back({});
            continue;
        }
        std::size_t index = 0;
        // DuckDB picks the width of the codes by the size of the dictionary, so reading with the
        // wrong width would mix up neighbouring rows. A code beyond the dictionary gives an empty
        // string.
        if (internalType_ == DUCKDB_TYPE_UTINYINT) index = static_cast<const std::uint8_t*>(data)[i];
        else if (internalType_ == DUCKDB_TYPE_USMALLINT) index = static_cast<const std::uint16_t*>(data)[i];
        else index = static_cast<const std::uint32_t*>(data)[i];
        strings_.push_back(index < enumDictionary_.size() ? std::string_view(enumDictionary_[index]) : std::string_view());
    }
}

// A decimal is stored as an integer scaled by a power of ten: 12345 at scale 2 gives the text
// "123.45" and the double 12345 / 100. The text is exact, and the double goes alongside it at the
// same row.
void ColumnBuilder::appendDecimals(const void* data, std::size_t n) {
    strings_.makeRoom(n, n * 8);
    makeRoom(doubles_, n);
    const double divisor = std::pow(10.0, decimalScale_);
    char buffer[96];
    for (std::size_t i = 0; i < n; ++i) {
        if (present_[i] == 0) {
            strings_.push_back("0");
            doubles_.push_back(0);
            continue;
        }
        i128 v = 0;
        // The physical integer type depends on the declared width of the decimal; whatever is not
        // 16, 32 or 64 bits is read as a hugeint.
        switch (internalType_) {
            case DUCKDB_TYPE_SMALLINT: v = static_cast<const std::int16_t*>(data)[i]; break;
            case DUCKDB_TYPE_INTEGER: v = static_cast<const std::int32_t*>(data)[i]; break;
            case DUCKDB_TYPE_BIGINT: v = static_cast<const std::int64_t*>(data)[i]; break;
            default: {
                const auto h = static_cast<const duckdb_hugeint*>(data)[i];
                v = static_cast<i128>((static_cast<u128>(static_cast<std::uint64_t>(h.upper)) << 64) | h.lower);
            }
        }
        const bool negative = v < 0;
        const u128 mag = negative ? static_cast<u128>(0) - static_cast<u128>(v) : static_cast<u128>(v);
        // The view points into `buffer`, which the next row overwrites.
        const std::string_view text = decimalInto(buffer, negative, mag, decimalScale_);
        strings_.push_back(text);
        // Both operands exact (at most 2^53, a power of ten up to 10^22): one IEEE division is the
        // correctly rounded quotient, the same double that reading the text gives.
        if (mag <= (static_cast<u128>(1) << 53) && decimalScale_ <= 22) {
            const double q = static_cast<double>(static_cast<std::uint64_t>(mag)) / divisor;
            doubles_.push_back(negative ? -q : q);
            continue;
        }
        // The text is plain digits with at most one point and sign, so from_chars reads it exactly
        // (correctly rounded) without the general parser's grammar checks.
        double parsed = 0;
        const auto res = std::from_chars(text.data(), text.data() + text.size(), parsed);
        doubles_.push_back(res.ec == std::errc() ? parsed : static_cast<double>(v) / divisor);
    }
}

namespace {

// Copies n entries of type From into the end of `out` as To, the filler 0 where `valid` is 0. One loop
// per source type, so that the compiler sees a plain widening copy it can vectorise.
template <class To, class From>
void copyWidened(std::vector<To>& out, const void* data, const std::uint8_t* valid, std::size_t n) {
    // `data` has to hold at least n entries of exactly type From; the caller guarantees this by
    // choosing the template arguments from the DuckDB type id.
    const auto* p = static_cast<const From*>(data);
    const std::size_t base = out.size();
    makeRoom(out, n);
    out.resize(base + n);
    To* o = out.data() + base;
    for (std::size_t i = 0; i < n; ++i) o[i] = valid[i] ? static_cast<To>(p[i]) : To{};
}

}  // namespace

// Copies fixed-width values that need no conversion beyond widening. The validity pointer can be
// kept in a local because nothing in here marks further rows as missing.
void ColumnBuilder::appendNumbers(const void* data, std::size_t n) {
    const std::uint8_t* valid = present_;
    switch (typeID_) {
        case DUCKDB_TYPE_BOOLEAN: {
            copyWidened<std::uint8_t, std::uint8_t>(bools_, data, valid, n);
            // Goes back over just the n entries added above and turns any non-zero byte into 1, so
            // that stored booleans are 0 or 1.
            std::uint8_t* o = bools_.data() + bools_.size() - n;
            for (std::size_t i = 0; i < n; ++i) o[i] = o[i] != 0;
            break;
        }
        case DUCKDB_TYPE_TINYINT: copyWidened<std::int64_t, std::int8_t>(ints_, data, valid, n); break;
        case DUCKDB_TYPE_SMALLINT: copyWidened<std::int64_t, std::int16_t>(ints_, data, valid, n); break;
        case DUCKDB_TYPE_INTEGER: copyWidened<std::int64_t, std::int32_t>(ints_, data, valid, n); break;
        case DUCKDB_TYPE_UTINYINT: copyWidened<std::int64_t, std::uint8_t>(ints_, data, valid, n); break;
        case DUCKDB_TYPE_USMALLINT: copyWidened<std::int64_t, std::uint16_t>(ints_, data, valid, n); break;
        case DUCKDB_TYPE_UINTEGER: copyWidened<std::int64_t, std::uint32_t>(ints_, data, valid, n); break;
        case DUCKDB_TYPE_FLOAT: copyWidened<double, float>(doubles_, data, valid, n); break;
        case DUCKDB_TYPE_DOUBLE: copyWidened<double, double>(doubles_, data, valid, n); break;
        case DUCKDB_TYPE_DATE: copyWidened<std::int32_t, std::int32_t>(dates_, data, valid, n); break;
        default: copyWidened<std::int64_t, std::int64_t>(ints_, data, valid, n); break;
    }
}

// Adds the first min(take, count) rows of a chunk, so a row limit can cut a chunk short. The order
// matters: rows_ is advanced first, then present_ is set up, then nulls are marked, and only then
// are values copied.
void ColumnBuilder::append(duckdb_vector vector, std::size_t count, std::size_t take) {
    const std::size_t n = std::min(take, count);
    if (n == 0) return;
    if (kind_ == Kind::null) {
        appendMissing(n);
        return;
    }
    // Without a data pointer there is nothing to read, so the rows are recorded as missing.
    const void* data = duckdb_vector_get_data(vector);
    if (!data) {
        appendMissing(n);
        return;
    }
    // The null mask is kept only once a null has turned up: a column without nulls costs no byte per row.
    const std::uint64_t* mask = duckdb_vector_get_validity(vector);
    const std::size_t base = rows_;
    // Must come before any null is marked, since materializeValidity() sizes the validity bytes
    // from rows_ and they have to cover this chunk.
    rows_ += n;
    if (anyNull_) {
        makeRoom(valid_, n);
        // New rows start as present and the mask clears some of them below. The resize may move
        // the storage, so present_ is taken afterwards.
        valid_.resize(base + n, 1);
        present_ = valid_.data() + base;
    } else {
        // While the column has no nulls, a reusable block of ones stands in for real validity
        // bytes; it is refilled only when a larger chunk arrives.
        if (ones_.size() < n) ones_.assign(n, 1);
        present_ = ones_.data();
    }
    // DuckDB returns no mask when all rows are valid; otherwise a set bit means present.
    if (mask) {
        for (std::size_t w = 0; w * 64 < n; ++w) {
            const std::size_t bits = std::min<std::size_t>(64, n - w * 64);
            // The last word may be partly used: with n = 70, the second word has 6 relevant bits
            // and `all` is 63, so stray bits past the end are ignored. A full word is handled
            // separately because shifting a 64-bit value by 64 is undefined.
            const std::uint64_t all = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
            // Words without nulls are skipped whole, so rows are looked at one by one only near a
            // null.
            if ((mask[w] & all) == all) continue;
            for (std::size_t i = w * 64; i < w * 64 + bits; ++i)
                if (!((mask[i >> 6] >> (i & 63)) & 1)) markMissing(base, i);
        }
    }
    switch (kind_) {
        case Kind::bool_:
        case Kind::int_:
        case Kind::double_:
        case Kind::date: appendNumbers(data, n); break;
        case Kind::timestamp:
        case Kind::time: appendTemporal(data, base, n); break;
        case Kind::string:
        case Kind::blob:
        case Kind::enum_: appendTexts(data, n); break;
        case Kind::decimal: appendDecimals(data, n); break;
        case Kind::wideInt:
            // Values are added one at a time because any of them may change the representation of
            // the whole column.
            for (std::size_t i = 0; i < n; ++i) appendWide(data, i, present_[i] != 0);
            break;
        case Kind::null: break;
    }
}

// Moves the collected vectors into a DataColumn and resets the builder. Decimals carry both text
// and doubles, and a wide integer column is reported as integer or decimal depending on whether a
// value overflowed.
DataColumn ColumnBuilder::finish() {
    DataColumn col;
    col.name = name_;
    col.declaredType = declaredType_;
    ColumnStorage& s = col.storage;
    switch (kind_) {
        case Kind::bool_: s.type = DataType::boolean; s.bools = std::move(bools_); break;
        case Kind::int_: s.type = DataType::integer; s.ints = std::move(ints_); break;
        case Kind::double_: s.type = DataType::double_; s.doubles = std::move(doubles_); break;
        case Kind::decimal:
            s.type = DataType::decimal;
            s.texts = std::move(strings_);
            s.doubles = std::move(doubles_);
            break;
        case Kind::wideInt:
            if (wideOverflow_) {
                s.type = DataType::decimal;
                s.texts = std::move(strings_);
                s.doubles = std::move(doubles_);
            } else {
                s.type = DataType::integer;
                s.ints = std::move(ints_);
            }
            break;
        case Kind::date: s.type = DataType::date; s.dates = std::move(dates_); break;
        case Kind::timestamp: s.type = DataType::timestamp; s.ints = std::move(ints_); break;
        case Kind::time: s.type = DataType::time; s.ints = std::move(ints_); break;
        case Kind::blob: s.type = DataType::blob; s.texts = std::move(strings_); break;
        // Text and enum columns end here, and so do columns of Kind::null, which come out as
        // strings with every row missing.
        default: s.type = DataType::string; s.texts = std::move(strings_); break;
    }
    // An empty validity vector therefore means that the column has no nulls.
    if (anyNull_) col.valid = std::move(valid_);
    // A moved-from vector has an unspecified state, so each is cleared explicitly. The name, type
    // and enum dictionary are kept, so the builder can gather another column of the same type.
    bools_.clear();
    ints_.clear();
    doubles_.clear();
    strings_.clear();
    dates_.clear();
    valid_.clear();
    rows_ = 0;
    anyNull_ = false;
    wideOverflow_ = false;
    return col;
}

}  // namespace DiduzData::Detail
