#include "FeatureData/Support/ValueText.hpp"

#include "DiduzCore/Model/DateSerial.hpp"
#include <charconv>
#include <cmath>
#include <limits>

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

// ---- the form syntax of any value ----

namespace FeatureData::ValueText {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<double> realNumber(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return std::nullopt;
    const char* begin = s.data() + (!s.empty() && s[0] == '+' ? 1 : 0);
    double v = 0;
    const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string shortest(double d) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? std::string(buf, end) : std::string("nan");
}

}  // namespace

std::optional<std::int64_t> wholeNumber(std::string_view s) {
    std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    for (std::size_t j = i; j < s.size(); ++j)
        if (s[j] < '0' || s[j] > '9') return std::nullopt;
    std::int64_t v = 0;
    const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

DiduzData::DataValue parse(std::string_view raw) {
    using V = DiduzData::DataValue;
    const std::string_view s = trimBlanks(raw);
    const std::string l = lower(s);
    if (s.empty() || l == "null") return V::null();
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        std::string out;
        const std::string_view inner = s.substr(1, s.size() - 2);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            out += inner[i];
            if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
        }
        return V::string(std::move(out));
    }
    if (l == "true" || l == "false") return V::boolean(l == "true");
    if (l == "nan") return V::real(std::numeric_limits<double>::quiet_NaN());
    if (l == "inf") return V::real(std::numeric_limits<double>::infinity());
    if (l == "-inf") return V::real(-std::numeric_limits<double>::infinity());
    if (s.starts_with("dec:")) return V::decimal(std::string(s.substr(4)));
    if (s.starts_with("hex:") && (s.size() - 4) % 2 == 0) {
        std::string bytes;
        bool ok = true;
        for (std::size_t i = 4; i < s.size() && ok; i += 2) {
            const int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
            ok = hi >= 0 && lo >= 0;
            bytes += static_cast<char>(hi * 16 + lo);
        }
        if (ok) return V::blob(std::move(bytes));
    }
    const char c = s.front();
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
        if (const auto i = wholeNumber(s)) return V::integer(*i);
        if (const auto d = date(s); d && *d >= INT32_MIN && *d <= INT32_MAX) return V::date(static_cast<std::int32_t>(*d));
        if (const auto t = timestamp(s)) return V::timestamp(*t);
        if (const auto t = time(s)) return V::time(*t);
        if (const auto d = realNumber(s)) return V::real(*d);
    }
    return V::string(std::string(s));
}

std::vector<DiduzData::DataValue> parseList(std::string_view text) {
    std::vector<DiduzData::DataValue> out;
    if (text.find(',') == std::string_view::npos && trimBlanks(text).empty()) return out;
    bool inside = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == '"') inside = !inside;
        if (i == text.size() || (text[i] == ',' && !inside)) {
            out.push_back(parse(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    return out;
}

std::string encode(const DiduzData::DataValue& v) {
    using K = DiduzData::DataValue::Kind;
    switch (v.kind()) {
        case K::null: return "null";
        case K::bool_: return v.boolValue() ? "true" : "false";
        case K::int_: return std::to_string(v.intValue());
        case K::double_: {
            const double d = v.realValue();
            if (std::isnan(d)) return "nan";
            if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
            return shortest(d);
        }
        case K::decimal: return "dec:" + v.textValue();
        case K::blob: {
            static constexpr char hex[] = "0123456789abcdef";
            std::string out = "hex:";
            for (unsigned char b : v.textValue()) {
                out += hex[b >> 4];
                out += hex[b & 15];
            }
            return out;
        }
        case K::date:
        case K::timestamp:
        case K::time: return v.text();
        case K::string: {
            const std::string& s = v.textValue();
            const bool plain = !s.empty() && !blank(s.front()) && !blank(s.back()) && s.find(',') == std::string::npos &&
                               parse(s) == v;
            if (plain) return s;
            std::string out = "\"";
            for (char c : s) {
                out += c;
                if (c == '"') out += '"';
            }
            return out + "\"";
        }
    }
    return "null";
}

std::string encodeList(const std::vector<DiduzData::DataValue>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + encode(values[i]);
    return out;
}

}  // namespace FeatureData::ValueText
