#pragma once

// The one place where the AI interface turns numbers into short texts: token counts, US-dollar costs,
// context lengths, memory and file sizes, durations, speeds and percentages, so that a quantity reads the
// same on every card, tab and settings row. Pure functions; any thread.
//
// `locale` is an ICU locale name ("en_US", "fr_FR"); empty means the user's current locale (ICU's
// default, which follows LANG/LC_ALL). Numbers go through ICU's number formatter; byte counts through
// our own helper (file style in multiples of 1,000, memory style in multiples of 1,024), with the
// number part in the locale's format.
//
// Numbers that come from outside (ledgers, helpers, servers, clocks) may be absurd: a value that is not
// finite reads "—", fractions are clamped to [0, 1] and durations to [0, 2^31 − 1] seconds before they
// are shown, and negative byte counts show as zero.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace AIModelsUI::AIFormat {

// The dash shown for an absent or unusable figure.
inline constexpr std::string_view dash = "—";

// Below 10,000 (and every negative count) the whole count with grouping ("9,999"); below 1,000,000 in
// thousands with "K" ("12.3K"); else in millions with "M" ("1.3M", "2000M"). At most one decimal,
// halves away from zero; the unit is chosen on the raw count (999,950 reads "1000K").
std::string tokens(std::int64_t n, std::string_view locale = {});
// Currency USD in the locale: 4 fraction digits when non-zero and below 0.01 in magnitude, else 2.
// Not finite: "—".
std::string usd(double x, std::string_view locale = {});
// "%@ context" with tokens(n), or "Context unknown".
std::string context(std::optional<std::int64_t> n, std::string_view locale = {});
// Memory style (1,024): MB below 2^30 bytes, GB from there ("512 MB", "1.5 GB"); negative reads as 0.
std::string bytes(std::int64_t n, std::string_view locale = {});
// File style (1,000), unit chosen by size ("350 KB", "4.2 GB"); negative reads as 0.
std::string disk(std::int64_t n, std::string_view locale = {});

// A whole number with grouping ("12,345").
std::string integer(std::int64_t n, std::string_view locale = {});
// A count in the locale's short compact notation, as ICU rounds it: "999", "2.1K", "12K", "3.4M" in
// English, "2,1 k" in French (the locale's own space before the unit).
std::string compact(std::int64_t n, std::string_view locale = {});
// "%@ s" with exactly two decimals; absent or not finite: "—". Clamped to [0, 2^31 − 1].
std::string seconds(std::optional<double> s, std::string_view locale = {});
// "%@ tokens/s" with at most one decimal; absent, negative or not finite: "—".
std::string speed(std::optional<double> tokensPerSecond, std::string_view locale = {});
// A fraction as a whole percent ("42"), rounded half away from zero after clamping to [0, 1].
int percent(double fraction);

// Range guards for figures from outside.
double clampFraction(double x);                      // NaN reads as 0
std::int64_t clampSeconds(double s);                 // [0, 2^31 − 1]; NaN reads as 0
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

// The first `graphemes` user-perceived characters of a text, followed by "…" when it was longer.
std::string cut(std::string_view text, std::size_t graphemes);

}  // namespace AIModelsUI::AIFormat
