#pragma once

// The votes of the numbers of a delimited file whose delimiter is not the comma, by column, that decide
// its decimal convention. Internal to the CSV reader.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "DiduzIO/Support/LoadMeter.hpp"

namespace DiduzIO::detail {

// What one field says about the decimal separator.
enum class DecimalVote : std::uint8_t {
    none,      // not a number with a separator
    comma,     // "2,5", "1.234,5", "1.234.567": only a decimal comma reads it
    point,     // "2.5", "1,234.5", "1,234,567": only a decimal point reads it
    ambiguous  // "1,234" or "1.234": a decimal in one convention, digit grouping in the other
};

// The vote of a field's content: spaces around it, a sign before it and a percent sign after it are
// allowed; otherwise only digits and the two separators. A single separator followed by exactly three
// digits with fewer than four digits before it could be grouping, so it does not vote.
DecimalVote decimalVote(std::string_view content);

struct ColumnDecimals {
    std::int64_t comma = 0, point = 0, ambiguous = 0;  // fields by vote
    bool hasSeparators() const { return comma + point + ambiguous > 0; }
};

struct DecimalColumns {
    std::vector<ColumnDecimals> columns;  // by column, up to the widest row read
    // The convention of the file (more comma fields than point fields in all columns): that of its
    // numbers and formulas, and the separator it is written back with.
    bool decimalComma() const;
};

// Counts the votes of the fields that start within the first `limit` bytes of `text` (rows and quoted
// fields as the reader splits them), by column below columnLimit. Polls the meter's cancellation every
// 4,096 rows; throws DiduzIOError.cancelled.
DecimalColumns decimalColumns(std::string_view text, char delimiter, size_t limit, std::int64_t columnLimit,
                              const LoadMeter& meter);

}  // namespace DiduzIO::detail
