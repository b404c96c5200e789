#include "FeatureData/Support/ValueText.hpp"

#include "DiduzCore/Model/DateSerial.hpp"

namespace FeatureData::ValueText {

namespace {

constexpr std::int64_t microsPerDay = 86'400'000'000;

// Reads 1 ... maxDigits decimal digits at `i`.
std::optional<std::int64_t> digits(std::string_view s, std::size_t& i, std::size_t maxDigits) {
    std::int64_t v = 0;
    std::size_t n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < maxDigits) {
        v = v * 10 + (s[i] - '0');
        ++i;
        ++n;
    }
    if (n == 0 || (i < s.size() && s[i] >= '0' && s[i] <= '9')) return std::nullopt;
    return v;
}

std::optional<std::int64_t> datePrefix(std::string_view s, std::size_t& i) {
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    const auto y = digits(s, i, 6);
    if (!y || i >= s.size() || s[i++] != '-') return std::nullopt;
    const auto m = digits(s, i, 2);
    if (!m || i >= s.size() || s[i++] != '-') return std::nullopt;
    const auto d = digits(s, i, 2);
    if (!d || *m < 1 || *m > 12 || *d < 1) return std::nullopt;
    const std::int64_t year = negative ? -*y : *y;
    const std::int64_t days = DiduzCore::DateSerial::daysFromCivil(year, *m, *d);
    // A day past the month's end would roll into the next month: refuse it.
    const auto back = DiduzCore::DateSerial::civilFromDays(days);
    if (back.day != *d || back.month != *m) return std::nullopt;
    return days;
}

std::optional<std::int64_t> timeAt(std::string_view s, std::size_t& i) {
    const auto h = digits(s, i, 2);
    if (!h || i >= s.size() || s[i++] != ':') return std::nullopt;
    const auto m = digits(s, i, 2);
    if (!m || *h > 23 || *m > 59) return std::nullopt;
    std::int64_t sec = 0, micros = 0;
    if (i < s.size() && s[i] == ':') {
        ++i;
        const auto x = digits(s, i, 2);
        if (!x || *x > 59) return std::nullopt;
        sec = *x;
        if (i < s.size() && s[i] == '.') {
            ++i;
            std::size_t start = i;
            const auto f = digits(s, i, 6);
            if (!f) return std::nullopt;
            micros = *f;
            for (std::size_t k = i - start; k < 6; ++k) micros *= 10;
        }
    }
    return ((*h * 60 + *m) * 60 + sec) * 1'000'000 + micros;
}

}  // namespace

std::optional<std::int64_t> date(std::string_view text) {
    std::size_t i = 0;
    const auto d = datePrefix(text, i);
    if (!d || i != text.size()) return std::nullopt;
    return d;
}

std::optional<std::int64_t> midnight(std::int64_t days) {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(days, microsPerDay, &out)) return std::nullopt;
    return out;
}

std::optional<std::int64_t> timestamp(std::string_view text) {
    std::size_t i = 0;
    const auto d = datePrefix(text, i);
    if (!d || i >= text.size() || (text[i] != ' ' && text[i] != 'T')) return std::nullopt;
    ++i;
    const auto t = timeAt(text, i);
    if (!t || i != text.size()) return std::nullopt;
    auto base = midnight(*d);
    std::int64_t out = 0;
    if (!base || __builtin_add_overflow(*base, *t, &out)) return std::nullopt;
    return out;
}

std::optional<std::int64_t> time(std::string_view text) {
    std::size_t i = 0;
    const auto t = timeAt(text, i);
    if (!t || i != text.size()) return std::nullopt;
    return t;
}

}  // namespace FeatureData::ValueText
