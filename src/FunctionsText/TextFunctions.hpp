#pragma once

// The text and date worksheet-function library: its entry point, the registration routine of each function
// family, and the routines the families share.
//
// Every text length, position and count is in UTF-16 code units unless a function says otherwise; texts are
// never normalised before they are measured or compared. Texts that the joining and repeating functions build
// are limited to `maxTextLength` code units, and the limit is checked while the text grows, so an oversized
// result is refused before it is built.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzFormat/FormatLocale.hpp"

namespace FunctionsText {

using DiduzCore::Arity;
using DiduzCore::ArrayValue;
using DiduzCore::CellError;
using DiduzCore::EvalContext;
using DiduzCore::FunctionCategory;
using DiduzCore::FunctionRegistry;
using DiduzCore::Operand;
using DiduzCore::ParamKind;
using DiduzCore::Value;
using DiduzFormat::FormatLocale;

template <class T>
using Eval = std::expected<T, CellError>;

namespace TextFunctions {

// The longest text (in UTF-16 code units) that the joining and repeating functions return.
inline constexpr std::size_t maxTextLength = 32767;
// The largest day serial that date arguments may have and date functions return (31 December 9999).
inline constexpr std::int64_t maxDaySerial = 2958465;

// The library's entry point: registers every family below, in this order (a later registration of a name
// replaces an earlier one). The locale is copied into the functions that use it.
void registerInto(FunctionRegistry& registry, const FormatLocale& locale);

void registerBasic(FunctionRegistry& registry);
void registerSearch(FunctionRegistry& registry);
void registerConversion(FunctionRegistry& registry, const FormatLocale& locale);
void registerJoinSplit(FunctionRegistry& registry);
void registerRegex(FunctionRegistry& registry);
void registerDateBasics(FunctionRegistry& registry, const FormatLocale& locale);
void registerDateSpans(FunctionRegistry& registry, const FormatLocale& locale);
void registerWorkdays(FunctionRegistry& registry, const FormatLocale& locale);

// ---- shared routines ----

// A non-negative count read from the optional argument `index`: `fallback` when there is no such argument;
// #VALUE! when it is negative or not a number; at most 1,000,000,000; rounded down.
Eval<std::int64_t> count(std::span<const Value> args, std::size_t index, std::int64_t fallback);

// x rounded toward minus infinity; #NUM! unless finite with magnitude below 9e15.
Eval<std::int64_t> floorInt(double x);

// x rounded to `digits` decimal places (clamped to -30 ... 30), halves away from zero, in decimal
// arithmetic on the 15-significant-digit form of x. Zero and non-finite numbers come back unchanged.
double decimalRound(double x, std::int64_t digits);

// The texts of every item of an operand read as an array, in row-major order; an error item raises it.
Eval<std::vector<std::string>> strings(EvalContext& ctx, const Operand& operand);

// The case-insensitive flag of a match-mode argument: absent or missing false; a value truncated: 0 false,
// 1 true, else #VALUE!; a reference counts as 0.
Eval<bool> matchMode(std::span<const Operand> args, std::size_t index);

// The zero-based start of FIND and SEARCH from the optional third argument.
Eval<std::size_t> startPosition(std::span<const Value> args, std::size_t length, bool findTextEmpty);

// The concise text of a value: an error its text, a number its General text with the locale's decimal
// separator, anything else its description.
std::string conciseText(const Value& value, const FormatLocale& locale);

// The second of the day (0 ... 86399) of a serial; #NUM! for a negative or non-number serial.
Eval<std::int64_t> secondOfDay(double serial);

// The weekday (1 = Sunday) on which weeks of a return-type code start, or none.
std::optional<int> weekStart(std::int64_t returnType);

// The ISO 8601 week number of a day serial.
std::int64_t isoWeek(std::int64_t day, bool date1904);

// The fraction of a year between two day serials (either order) under day-count basis 0 ... 4.
Eval<double> yearFrac(std::int64_t a, std::int64_t b, std::int64_t basis, bool date1904);

}  // namespace TextFunctions

}  // namespace FunctionsText
