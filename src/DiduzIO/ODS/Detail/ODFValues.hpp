#pragma once

// Readers and writers of OpenDocument attribute values shared by the spreadsheet reader and writer:
// lengths, border texts, durations, repeat counts, dates, and the number text of attribute values.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "DiduzCore/Model/ProtectionKey.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "DiduzIO/XML/SAX.hpp"

#include "Platform/Calendar.hpp"

namespace DiduzIO::ODF {

// The password hash of a protected table or document ("table:protection-key" with the URIs of
// "table:protection-key-digest-algorithm" and LibreOffice's "loext:protection-key-digest-algorithm-2");
// none without a key.
std::optional<DiduzCore::ProtectionKey> protectionKey(const XMLAttributes& a);
// Appends the attributes of a key read from an OpenDocument file, escaped; nothing for another kind.
void appendProtectionKey(std::string& out, const DiduzCore::ProtectionKey& key);

// A length with its unit ("2.258cm", "10pt"; cm, mm, in, pt, pc, px) in points, rounded to four
// decimals; nothing for other texts, percentages, unitless numbers and values that are not finite.
std::optional<double> points(std::optional<std::string_view> text);

// A border text: absent (nothing said), present and empty ("none", "hidden": no border), or an edge.
using Border = std::optional<std::optional<DiduzCore::BorderEdge>>;
Border border(std::optional<std::string_view> text);

// An ISO 8601 duration ("PT36H30M", "P1DT12H", "-PT12H") in days, negative after a leading "-". Date
// parts other than days are accepted only when zero ("P0Y0M0DT12H", as some producers write times);
// anything else gives nothing.
std::optional<double> duration(std::optional<std::string_view> text);
// Days as "PT%02dH%02dM%02dS" (or "%06.3fS" for fractional seconds), "-" in front of a negative
// duration; hours are not wrapped at 24.
std::string durationText(double days);

// A date value ("yyyy-mm-dd", optionally "Thh:mm:ss[.fff]") as the serial of the 1900 date system.
// From 1900 on it is the serial of the same calendar day, as the date formats show it. Before 1900 it
// is the count of days from 1899-12-30 that other spreadsheet programs keep (with the time of day as
// the fraction, negative before that day): they write a time of day under a date format as a time on
// 1899-12-30, and a negative number under a date format as a date before it. `beforeCalendar` is set
// for such a date other than a time of day on 1899-12-30, which the date formats cannot show as its day.
// 1899-12-31, which that count makes day 1, the 1900 system's 1900-01-01, is not read: two days never
// read as one number.
struct DateSerial {
    double serial = 0;
    bool beforeCalendar = false;
};
std::optional<DateSerial> dateSerial(std::string_view text);

// A repeat or span attribute: an optional sign and ASCII digits within 64 bits; absent reads as 1,
// anything else (empty, spaces, a point, overflow) as nothing.
std::optional<std::int64_t> integer(std::optional<std::string_view> text);

// An internet date-time (date, "T", time with optional fraction, "Z" or an offset); failing that, its
// first 19 characters read as UTC (producers write local times without zone), the fraction dropped.
// An instant rather than a clock time, so that the years 1 to 9999 all read (Platform::clockTime narrows
// it where a clock time is kept).
std::optional<Platform::Instant> dateTime(std::string_view text);
// "YYYY-MM-DDThh:mm:ssZ" in UTC, whole seconds.
std::string isoUTC(Platform::Instant t);

// The number text of attribute values: integers below 9e18 without a point ("-0" for negative zero),
// other finite numbers in the shortest form that reads back, with a two-digit signed exponent below
// 1e-4 and from 1e16; "inf", "-inf"; NaN as "0".
std::string numberText(double x);

}  // namespace DiduzIO::ODF
