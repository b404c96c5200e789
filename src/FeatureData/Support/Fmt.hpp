#pragma once

// The display texts the data feature shares: counts with digit grouping, the user's sentence of any
// error, the short name of a column type, and a cell reference in A1 form.

#include <cstdint>
#include <exception>
#include <string>

#include "DiduzData/Engine/DataType.hpp"

namespace FeatureData::Fmt {

// 1234567 -> "1,234,567" (the English grouping; the interface is in English).
std::string count(std::int64_t n);
// The message a user reads for an error: DataError and every std::exception carry their sentence; an
// unknown exception reads "An unexpected error occurred.".
std::string error(const std::exception& e);
std::string error(std::exception_ptr e);
// "Text", "Integer", "Decimal number", ...
std::string typeName(DiduzData::DataType type);
// The short tag of a header: "text", "int", "double", ...
std::string typeTag(DiduzData::DataType type);
// "250 ms" below one second, "1.25 s" from one second.
std::string duration(double seconds);
// A byte count in the units people read: "980 bytes", "1.2 KB", "3.4 MB", "1.1 GB" (powers of 1,000).
std::string bytes(std::int64_t n);
// Column letters followed by the 1-based row ("C1048571").
std::string cell(std::int64_t row, std::int64_t col);

// Text shown in a consent: every control character, bidirectional control, line separator and other
// invisible format character becomes a visible escape ("\n", "\t", "\u{202E}"), so that what is shown is
// what would run. Invalid UTF-8 bytes become "\x{..}".
std::string visible(std::string_view text);

}  // namespace FeatureData::Fmt
