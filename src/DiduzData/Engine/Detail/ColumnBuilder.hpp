#pragma once

// Turns the vectors of a DuckDB result, chunk after chunk, into one typed column per result column:
// values and validity are copied straight from DuckDB's vectors into typed arrays; decimals and integers
// too wide for 64 bits keep their exact text.

#include <duckdb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DiduzData/Engine/DataTable.hpp"

namespace DiduzData::Detail {

class ColumnBuilder {
  public:
    // The caller keeps ownership of the logical type, which may be null (the column then holds nulls).
    ColumnBuilder(std::string name, duckdb_logical_type type);

    // Appends the first min(take, count) rows of the vector.
    void append(duckdb_vector vector, std::size_t count, std::size_t take);
    // The column of everything appended since the last finish(); the builder is then empty.
    DataColumn finish();

    const std::string& declaredType() const noexcept { return declaredType_; }

    // The display name of a DuckDB type ("VARCHAR", "DECIMAL(18,3)", "UNSUPPORTED(24)").
    static std::string typeName(duckdb_logical_type type, duckdb_type id);

  private:
    enum class Kind { bool_, int_, double_, decimal, string, enum_, date, timestamp, time, blob, wideInt, null };

    void appendMissing(std::size_t n);
    // Starts keeping the null mask: one flag for every row so far, all present.
    void materializeValidity();
    // Row `base + i`, of the vector being appended from `base` on, is missing.
    void markMissing(std::size_t base, std::size_t i);
    void appendWide(const void* data, std::size_t i, bool valid);
    // The flags of rows base ... base + n - 1 are already in `present_` for these.
    void appendTemporal(const void* data, std::size_t base, std::size_t n);
    void appendTexts(const void* data, std::size_t n);
    void appendEnums(const void* data, std::size_t n);
    void appendDecimals(const void* data, std::size_t n);
    void appendNumbers(const void* data, std::size_t n);
    void spillWideToText();

    std::string name_;
    std::string declaredType_;
    duckdb_type typeID_ = DUCKDB_TYPE_INVALID;
    Kind kind_ = Kind::null;
    int decimalScale_ = 0;
    duckdb_type internalType_ = DUCKDB_TYPE_INVALID;
    std::vector<std::string> enumDictionary_;

    std::vector<std::uint8_t> bools_;
    std::vector<std::int64_t> ints_;
    std::vector<double> doubles_;
    TextArray strings_;
    std::vector<std::int32_t> dates_;
    std::vector<std::uint8_t> valid_;  // one flag per row, kept only while anyNull_
    std::vector<std::uint8_t> ones_;   // the flags of a vector without nulls
    const std::uint8_t* present_ = nullptr;  // the flags of the vector being appended
    std::size_t rows_ = 0;
    bool anyNull_ = false;
    bool wideOverflow_ = false;
};

// Text of wide integers.
namespace Huge {
// Decimal digits of the unsigned 128-bit number hi * 2^64 + lo.
std::string unsignedDigits(std::uint64_t hi, std::uint64_t lo);
// A signed decimal text from unsigned digits and a scale; no "-" is written for a zero.
std::string decimalText(bool negative, std::string digits, int scale);
}  // namespace Huge

}  // namespace DiduzData::Detail
