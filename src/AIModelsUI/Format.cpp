/*
 * Formats numbers through ICU and falls back to plain digits when ICU reports an error or gives no
 * text. The public functions guard their input first (clamping, or a dash for a value that is not
 * finite), choose a unit and a number of decimals, and pass the rest to the helpers fixed(),
 * upTo() and trimmed(), which differ in rounding and in how they treat trailing zeros. localeOf()
 * resolves the locale name for all of them. No state is kept between calls.
 */
#include "AIModelsUI/Format.hpp"

#include <cmath>
#include <limits>

#include <unicode/currunit.h>
#include <unicode/numberformatter.h>

#include "AIModelsUI/Localization.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace AIModelsUI::AIFormat {

namespace {

using namespace icu::number;

// Small enough that every clamped duration casts to std::int64_t without overflow.
constexpr double maxSeconds = 2147483647.0;  // 2^31 − 1

// The C and POSIX locales (ICU's "en_US_POSIX") and the root locale have no conventions of their own
// for people: they write "$ 0.60" and "12345". The interface's texts are English, so its figures
// read as in US English there.
icu::Locale localeOf(std::string_view name) {
    // The name is copied into a std::string because icu::Locale takes a null-terminated string,
    // which a string_view does not promise.
    icu::Locale locale = name.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(name).c_str());
    const std::string base = locale.getBaseName();
    if (base.empty() || base == "root" || base.find("POSIX") != std::string::npos) return icu::Locale("en_US");
    return locale;
}

// One status runs through both ICU steps, and text is taken only when both succeed. An empty
// result counts as failure too, so the caller gets digits rather than a blank.
std::string render(const LocalizedNumberFormatter& f, double x) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = f.formatDouble(x, status);
    std::string out;
    if (U_SUCCESS(status)) {
        icu::UnicodeString s = formatted.toString(status);
        if (U_SUCCESS(status)) s.toUTF8String(out);
    }
    return out.empty() ? Platform::shortestDouble(x) : out;
}

// Exactly `digits` fraction digits, the locale's grouping.
std::string fixed(double x, int digits, std::string_view locale) {
    // Sets no rounding mode, so ICU's default of half to even applies: 0.125 with two digits gives
    // "0.12".
    return render(NumberFormatter::with().precision(Precision::fixedFraction(digits)).locale(localeOf(locale)), x);
}

// Up to `digits` fraction digits (trailing zeros dropped), the locale's grouping.
std::string upTo(double x, int digits, std::string_view locale) {
    // Sets half-up, unlike fixed(): 0.25 with one digit gives "0.3", and 2.0 gives "2".
    return render(NumberFormatter::with()
                      .precision(Precision::minMaxFraction(0, digits))
                      .roundingMode(UNUM_ROUND_HALFUP)
                      .locale(localeOf(locale)),
                  x);
}

// One decimal, halves away from zero; a whole result as plain digits without grouping.
std::string trimmed(double x, std::string_view locale) {
    // Rounds before formatting, so fixed() gets a value already at one decimal and its own
    // rounding mode does not matter: 2.25 becomes 22.5, then 23, then 2.3.
    const double r = std::round(x * 10.0) / 10.0;
    // The bound lies just under the largest std::int64_t (about 9.22e18); casting a larger double
    // would be undefined. 12.04 rounds to 12.0 and reads "12", not "12.0".
    if (r == std::round(r) && std::fabs(r) < 9.2e18) return Platform::formatInt(static_cast<std::int64_t>(r));
    return fixed(r, 1, locale);
}

std::string sized(double value, std::string_view unit, int digits, std::string_view locale) {
    return upTo(value, digits, locale) + " " + std::string(unit);
}

}  // namespace

std::string integer(std::int64_t n, std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = NumberFormatter::with().locale(localeOf(locale)).formatInt(n, status);
    std::string out;
    if (U_SUCCESS(status)) {
        icu::UnicodeString s = formatted.toString(status);
        if (U_SUCCESS(status)) s.toUTF8String(out);
    }
    return out.empty() ? Platform::formatInt(n) : out;
}

std::string compact(std::int64_t n, std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = NumberFormatter::with()
                         .notation(Notation::compactShort())
                         .locale(localeOf(locale))
                         .formatInt(n, status);
    std::string out;
    if (U_SUCCESS(status)) {
        icu::UnicodeString s = formatted.toString(status);
        if (U_SUCCESS(status)) s.toUTF8String(out);
    }
    // Falls back to the full grouped number, which has a fallback of its own.
    return out.empty() ? integer(n, locale) : out;
}

std::string tokens(std::int64_t n, std::string_view locale) {
    if (n < 10'000) return integer(n, locale);
    if (n < 1'000'000) return trimmed(static_cast<double>(n) / 1'000.0, locale) + "K";
    return trimmed(static_cast<double>(n) / 1'000'000.0, locale) + "M";
}

std::string usd(double x, std::string_view locale) {
    if (!std::isfinite(x)) return std::string(dash);
    // With two digits a cost of 0.0042 would read as zero; with four it reads "$0.0042". Exactly 0
    // keeps two digits, and fabs gives small negative amounts four as well.
    const int digits = (x != 0 && std::fabs(x) < 0.01) ? 4 : 2;
    UErrorCode status = U_ZERO_ERROR;
    const icu::CurrencyUnit dollars(u"USD", status);
    if (U_FAILURE(status)) return "$" + fixed(x, digits, locale);
    return render(NumberFormatter::with().unit(dollars).precision(Precision::fixedFraction(digits)).locale(localeOf(locale)), x);
}

std::string context(std::optional<std::int64_t> n, std::string_view locale) {
    if (!n) return T("Context unknown");
    return T("%@ context", {tokens(*n, locale)});
}

std::string bytes(std::int64_t n, std::string_view locale) {
    const double v = static_cast<double>(std::max<std::int64_t>(n, 0));
    constexpr double mib = 1024.0 * 1024.0, gib = mib * 1024.0;
    // One decimal below 10 MB, none from there on: 1.5 × 2^20 bytes read "1.5 MB". The unit is
    // chosen before rounding, so one byte less than 2^30 reads "1,024 MB" in US English.
    if (v < gib) return sized(v / mib, "MB", v < 10 * mib ? 1 : 0, locale);
    return sized(v / gib, "GB", 1, locale);
}

std::string disk(std::int64_t n, std::string_view locale) {
    const double v = static_cast<double>(std::max<std::int64_t>(n, 0));
    // The singular needs exactly one byte; zero reads "0 bytes". Here too the unit comes before
    // the rounding: 999,999 bytes read "1,000 KB".
    if (v < 1e3) return sized(v, v == 1 ? "byte" : "bytes", 0, locale);
    if (v < 1e6) return sized(v / 1e3, "KB", 0, locale);
    if (v < 1e9) return sized(v / 1e6, "MB", 1, locale);
    if (v < 1e12) return sized(v / 1e9, "GB", 2, locale);
    return sized(v / 1e12, "TB", 2, locale);
}

std::string seconds(std::optional<double> s, std::string_view locale) {
    if (!s || !std::isfinite(*s)) return std::string(dash);
    // A negative duration, as from a clock that was set back, reads "0.00 s" instead of the dash.
    return T("%@ s", {fixed(std::clamp(*s, 0.0, maxSeconds), 2, locale)});
}

std::string speed(std::optional<double> tokensPerSecond, std::string_view locale) {
    if (!tokensPerSecond || !std::isfinite(*tokensPerSecond) || *tokensPerSecond < 0) return std::string(dash);
    return T("%@ tokens/s", {upTo(*tokensPerSecond, 1, locale)});
}

// Clamping first keeps the cast to int in range: 1.7 gives 100, and NaN gives 0.
int percent(double fraction) { return static_cast<int>(std::round(clampFraction(fraction) * 100.0)); }

double clampFraction(double x) {
    // std::clamp returns NaN unchanged because its comparisons are false, so NaN needs a test of
    // its own.
    if (std::isnan(x)) return 0;
    return std::clamp(x, 0.0, 1.0);
}

std::int64_t clampSeconds(double s) {
    if (std::isnan(s)) return 0;
    // The cast drops the fraction: 59.9 becomes 59. NaN has to be gone by now, since casting it to
    // an integer is undefined.
    return static_cast<std::int64_t>(std::clamp(s, 0.0, maxSeconds));
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
    // which limit was passed: max + 1 stays max, min + (-1) stays min.
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

std::string cut(std::string_view text, std::size_t graphemes) {
    const std::size_t n = Platform::graphemePrefixLength(text, graphemes);
    // The prefix length counts bytes of the text, not characters, so it is compared with size()
    // and can go straight to substr().
    if (n >= text.size()) return std::string(text);
    return std::string(text.substr(0, n)) + "…";
}

}  // namespace AIModelsUI::AIFormat
