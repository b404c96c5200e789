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
    if (v <= UINT64_MAX) return std::to_string(static_cast<std::uint64_t>(v));  // one 64-bit conversion
    std::string out;
    while (v > 0) {
        out += static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    }
    return {out.rbegin(), out.rend()};
}

// Microseconds of a timestamp stored at another unit; nothing when it does not fit 64 bits.
std::optional<std::int64_t> scaledMicros(std::int64_t v, std::int64_t factor) {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(v, factor, &out)) return std::nullopt;
    return out;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

std::string Huge::unsignedDigits(std::uint64_t hi, std::uint64_t lo) {
    if (hi == 0) return std::to_string(lo);
    constexpr std::uint64_t chunk = 1'000'000'000'000'000'000ULL;
    u128 v = (static_cast<u128>(hi) << 64) | lo;
    std::vector<std::uint64_t> parts;
    while (v > 0) {
        parts.push_back(static_cast<std::uint64_t>(v % chunk));
        v /= chunk;
    }
    std::string out = std::to_string(parts.back());
    for (std::size_t i = parts.size() - 1; i-- > 0;) {
        std::string p = std::to_string(parts[i]);
        out += std::string(18 - p.size(), '0') + p;
    }
    return out;
}

std::string Huge::decimalText(bool negative, std::string digits, int scale) {
    if (scale > 0) {
        if (digits.size() <= static_cast<std::size_t>(scale))
            digits = std::string(static_cast<std::size_t>(scale) + 1 - digits.size(), '0') + digits;
        digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
    }
    if (negative && digits.find_first_not_of("0.") != std::string::npos) return "-" + digits;
    return digits;
}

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
        case DUCKDB_TYPE_UBIGINT:
        case DUCKDB_TYPE_HUGEINT:
        case DUCKDB_TYPE_UHUGEINT: kind_ = Kind::wideInt; break;
        case DUCKDB_TYPE_FLOAT:
        case DUCKDB_TYPE_DOUBLE: kind_ = Kind::double_; break;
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
        default: kind_ = Kind::null; break;
    }
    if (kind_ == Kind::decimal) {
        decimalScale_ = duckdb_decimal_scale(type);
        internalType_ = duckdb_decimal_internal_type(type);
    } else if (kind_ == Kind::enum_) {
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

void ColumnBuilder::appendMissing(std::size_t n) {
    anyNull_ = true;
    valid_.insert(valid_.end(), n, 0);
    switch (kind_) {
        case Kind::bool_: bools_.insert(bools_.end(), n, 0); break;
        case Kind::int_:
        case Kind::timestamp:
        case Kind::time: ints_.insert(ints_.end(), n, 0); break;
        case Kind::double_: doubles_.insert(doubles_.end(), n, 0.0); break;
        case Kind::date: dates_.insert(dates_.end(), n, 0); break;
        case Kind::decimal:
            strings_.insert(strings_.end(), n, "0");
            doubles_.insert(doubles_.end(), n, 0.0);
            break;
        case Kind::wideInt:
            if (wideOverflow_) {
                strings_.insert(strings_.end(), n, "0");
                doubles_.insert(doubles_.end(), n, 0.0);
            } else {
                ints_.insert(ints_.end(), n, 0);
            }
            break;
        default: strings_.insert(strings_.end(), n, std::string()); break;
    }
}

void ColumnBuilder::spillWideToText() {
    wideOverflow_ = true;
    makeRoom(strings_, ints_.size());
    for (std::int64_t v : ints_) {
        strings_.push_back(std::to_string(v));
        doubles_.push_back(static_cast<double>(v));
    }
    ints_.clear();
}

void ColumnBuilder::appendWide(const void* data, std::size_t i, bool valid) {
    if (!valid) {
        if (wideOverflow_) {
            strings_.emplace_back("0");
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
        value = static_cast<i128>((static_cast<u128>(static_cast<std::uint64_t>(h.upper)) << 64) | h.lower);
        negative = value < 0;
        magnitude = negative ? static_cast<u128>(0) - static_cast<u128>(value) : static_cast<u128>(value);
    }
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

void ColumnBuilder::appendTemporal(const void* data, std::size_t base, std::size_t n) {
    const auto* p = static_cast<const std::int64_t*>(data);
    makeRoom(ints_, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (valid_[base + i] == 0) {
            ints_.push_back(0);
            continue;
        }
        std::optional<std::int64_t> v = p[i];
        if (typeID_ == DUCKDB_TYPE_TIMESTAMP_S) v = scaledMicros(p[i], 1'000'000);
        else if (typeID_ == DUCKDB_TYPE_TIMESTAMP_MS) v = scaledMicros(p[i], 1'000);
        else if (typeID_ == DUCKDB_TYPE_TIMESTAMP_NS) v = floorDiv(p[i], 1'000);
        if (!v) {  // outside the microsecond range: a null rather than a wrapped moment
            valid_[base + i] = 0;
            anyNull_ = true;
        }
        ints_.push_back(v.value_or(0));
    }
}

void ColumnBuilder::appendTexts(const void* data, std::size_t base, std::size_t n) {
    makeRoom(strings_, n);
    if (kind_ == Kind::enum_) {
        appendEnums(data, base, n);
        return;
    }
    const auto* p = static_cast<const duckdb_string_t*>(data);
    for (std::size_t i = 0; i < n; ++i) {
        if (valid_[base + i] == 0) {
            strings_.emplace_back();
            continue;
        }
        const std::string_view s = stringOf(p[i]);
        strings_.push_back(kind_ == Kind::string ? Platform::UTF8::decodeLossy(s) : std::string(s));
    }
}

void ColumnBuilder::appendEnums(const void* data, std::size_t base, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (valid_[base + i] == 0) {
            strings_.emplace_back();
            continue;
        }
        std::size_t index = 0;
        if (internalType_ == DUCKDB_TYPE_UTINYINT) index = static_cast<const std::uint8_t*>(data)[i];
        else if (internalType_ == DUCKDB_TYPE_USMALLINT) index = static_cast<const std::uint16_t*>(data)[i];
        else index = static_cast<const std::uint32_t*>(data)[i];
        strings_.push_back(index < enumDictionary_.size() ? enumDictionary_[index] : std::string());
    }
}

void ColumnBuilder::appendDecimals(const void* data, std::size_t base, std::size_t n) {
    makeRoom(strings_, n);
    makeRoom(doubles_, n);
    const double divisor = std::pow(10.0, decimalScale_);
    for (std::size_t i = 0; i < n; ++i) {
        if (valid_[base + i] == 0) {
            strings_.emplace_back("0");
            doubles_.push_back(0);
            continue;
        }
        i128 v = 0;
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
        std::string text = Huge::decimalText(negative, digits128(mag), decimalScale_);
        // The text is plain digits with at most one point and sign, so from_chars reads it exactly
        // (correctly rounded) without the general parser's grammar checks.
        double parsed = 0;
        const auto res = std::from_chars(text.data(), text.data() + text.size(), parsed);
        doubles_.push_back(res.ec == std::errc() ? parsed : static_cast<double>(v) / divisor);
        strings_.push_back(std::move(text));
    }
}

void ColumnBuilder::append(duckdb_vector vector, std::size_t count, std::size_t take) {
    const std::size_t n = std::min(take, count);
    if (n == 0) return;
    if (kind_ == Kind::null) {
        appendMissing(n);
        return;
    }
    const void* data = duckdb_vector_get_data(vector);
    if (!data) {
        appendMissing(n);
        return;
    }
    const std::uint64_t* mask = duckdb_vector_get_validity(vector);
    const std::size_t base = valid_.size();
    makeRoom(valid_, n);
    valid_.resize(base + n, 1);
    bool missing = false;
    if (mask) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!((mask[i >> 6] >> (i & 63)) & 1)) {
                valid_[base + i] = 0;
                missing = true;
            }
        }
    }
    anyNull_ = anyNull_ || missing;
    const auto ok = [&](std::size_t i) { return valid_[base + i] != 0; };
    switch (kind_) {
        case Kind::bool_: {
            makeRoom(bools_, n);
            const auto* p = static_cast<const std::uint8_t*>(data);
            for (std::size_t i = 0; i < n; ++i) bools_.push_back(ok(i) && p[i] != 0);
            break;
        }
        case Kind::int_: {
            makeRoom(ints_, n);
            for (std::size_t i = 0; i < n; ++i) {
                std::int64_t v = 0;
                if (ok(i)) {
                    switch (typeID_) {
                        case DUCKDB_TYPE_TINYINT: v = static_cast<const std::int8_t*>(data)[i]; break;
                        case DUCKDB_TYPE_SMALLINT: v = static_cast<const std::int16_t*>(data)[i]; break;
                        case DUCKDB_TYPE_INTEGER: v = static_cast<const std::int32_t*>(data)[i]; break;
                        case DUCKDB_TYPE_UTINYINT: v = static_cast<const std::uint8_t*>(data)[i]; break;
                        case DUCKDB_TYPE_USMALLINT: v = static_cast<const std::uint16_t*>(data)[i]; break;
                        case DUCKDB_TYPE_UINTEGER: v = static_cast<const std::uint32_t*>(data)[i]; break;
                        default: v = static_cast<const std::int64_t*>(data)[i]; break;
                    }
                }
                ints_.push_back(v);
            }
            break;
        }
        case Kind::double_: {
            makeRoom(doubles_, n);
            for (std::size_t i = 0; i < n; ++i) {
                double v = 0;
                if (ok(i))
                    v = typeID_ == DUCKDB_TYPE_FLOAT ? static_cast<double>(static_cast<const float*>(data)[i])
                                                     : static_cast<const double*>(data)[i];
                doubles_.push_back(v);
            }
            break;
        }
        case Kind::date: {
            makeRoom(dates_, n);
            const auto* p = static_cast<const std::int32_t*>(data);
            for (std::size_t i = 0; i < n; ++i) dates_.push_back(ok(i) ? p[i] : 0);
            break;
        }
        case Kind::timestamp:
        case Kind::time: appendTemporal(data, base, n); break;
        case Kind::string:
        case Kind::blob:
        case Kind::enum_: appendTexts(data, base, n); break;
        case Kind::decimal: appendDecimals(data, base, n); break;
        case Kind::wideInt:
            for (std::size_t i = 0; i < n; ++i) appendWide(data, i, ok(i));
            break;
        case Kind::null: break;
    }
}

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
        default: s.type = DataType::string; s.texts = std::move(strings_); break;
    }
    if (anyNull_) col.valid = std::move(valid_);
    bools_.clear();
    ints_.clear();
    doubles_.clear();
    strings_.clear();
    dates_.clear();
    valid_.clear();
    anyNull_ = false;
    wideOverflow_ = false;
    return col;
}

}  // namespace DiduzData::Detail
