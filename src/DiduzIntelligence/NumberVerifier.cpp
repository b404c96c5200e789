/*
 * Finds the numbers in a text and tests whether each is supported by a list of allowed values.
 * check gets its numbers from tokens, which masks the texts to ignore, splits the rest into
 * user-perceived characters and lets readToken consume one number at a time. A token can hold two
 * readings, because "1,234" may mean 1234 or 1.234, and one supported reading is enough.
 */
#include "DiduzIntelligence/NumberVerifier.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "DiduzIntelligence/Detail/Text.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIntelligence::NumberVerifier {

namespace {

using Chars = std::vector<std::string>;

Chars characters(std::string_view text) {
    const auto b = Platform::graphemeBoundaries(text);
    Chars out;
    out.reserve(b.size());
    for (std::size_t k = 0; k + 1 < b.size(); ++k) out.emplace_back(text.substr(b[k], b[k + 1] - b[k]));
    return out;
}

bool isDigit(const std::string& c) { return c.size() == 1 && c[0] >= '0' && c[0] <= '9'; }
char32_t first(const std::string& c) {
    std::size_t i = 0;
    return c.empty() ? 0 : Platform::decodeUTF8(c, i);
}
bool isLetter(const std::string& c) { return Detail::isLetter(first(c)); }
bool isNumeric(const std::string& c) { return Detail::isNumeric(first(c)); }
bool isSpaceLike(const std::string& c) { return c == " " || c == "\u00A0" || c == "\u202F"; }

std::string mask(std::string_view text, const std::vector<std::string>& ignoring) {
    std::vector<std::string> sorted(ignoring);
    // Longest first, so "Sales 2023" is masked whole before "2023" could break it up.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const std::string& a, const std::string& b) { return Detail::length(a) > Detail::length(b); });
    std::string out(text);
    for (const std::string& ig : sorted) {
        const std::u32string s = Detail::scalars(ig);
        if (std::none_of(s.begin(), s.end(), Detail::isNumeric)) continue;
        // Digits left touching a mark are later dropped by readToken: ignoring "2023" turns
        // "20235" into "####5", which yields no token.
        out = Detail::replaceCaseless(out, ig, std::string(Detail::length(ig), '#'));
    }
    return out;
}

std::optional<double> toDouble(const std::string& digits) { return Platform::parseDouble(digits); }

// Reads one token at `start`; returns the end position and the token (empty readings when dropped).
std::size_t readToken(const Chars& t, std::size_t start, std::vector<Token>& out) {
    std::string integer, fraction;
    int commaGroups = 0, spaceGroups = 0, separators = 0;
    bool decimal = false;
    std::size_t j = start;
    while (j < t.size()) {
        if (isDigit(t[j])) {
            (decimal ? fraction : integer) += t[j];
            ++j;
            continue;
        }
        // Looks up to four digits ahead, so k == 3 means exactly three: "1,234" has a group, while
        // "1,2345" and "3,5" go on to the decimal case.
        int k = 0;
        while (k < 4 && j + 1 + k < t.size() && isDigit(t[j + 1 + k])) ++k;
        if (decimal) break;
        if (t[j] == "," && k == 3) {
            ++commaGroups, ++separators, ++j;
        } else if (isSpaceLike(t[j]) && k == 3 && (integer.size() <= 3 || spaceGroups > 0)) {
            // A space joins groups only after at most three leading digits or an earlier space
            // group: "12 500" is 12500, but "2023 150" stops at 2023.
            ++spaceGroups, ++separators, ++j;
        } else if (t[j] == "." || t[j] == ",") {
            if (k == 0) break;
            decimal = true;
            ++j;
        } else {
            break;
        }
    }
    // Digits attached to a name or reference, as in A12 or 10k, are consumed without producing a
    // token.
    const std::string* prev = start > 0 ? &t[start - 1] : nullptr;
    if (prev && (isLetter(*prev) || *prev == "_" || *prev == "#" || *prev == "$")) return j;
    if (j < t.size() && (isLetter(t[j]) || t[j] == "_" || t[j] == "#")) return j;
    // A plain number before "." or ")" at the start of a line is taken as a list marker and
    // dropped.
    if (j < t.size() && (t[j] == "." || t[j] == ")") && separators == 0 && !decimal) {
        std::size_t p = start;
        while (p > 0 && (t[p - 1] == " " || t[p - 1] == "\t")) --p;
        if (p == 0 || t[p - 1] == "\n") return j;
    }
    bool negative = false;
    if (prev && (*prev == "-" || *prev == "\u2212")) {
        // A minus after a letter or number is a hyphen or range: "10-20" gives 10 and 20. Testing
        // start == 1 first keeps start - 2 from wrapping below zero.
        negative = start == 1 || !(isLetter(t[start - 2]) || isNumeric(t[start - 2]));
    }
    std::size_t p = j;
    while (p < t.size() && isSpaceLike(t[p])) ++p;
    Token token;
    token.isPercent = p < t.size() && t[p] == "%";
    const double sign = negative ? -1.0 : 1.0;
    if (auto v = toDouble(fraction.empty() ? integer : integer + "." + fraction))
        token.readings.push_back({sign * *v, static_cast<int>(fraction.size())});
    if (commaGroups == 1 && spaceGroups == 0 && !decimal && integer.size() > 3) {
        if (auto v = toDouble(integer.substr(0, integer.size() - 3) + "." + integer.substr(integer.size() - 3)))
            token.readings.push_back({sign * *v, 3});
    }
    if (token.readings.empty()) return j;
    token.text = negative ? "-" : "";
    for (std::size_t q = start; q < j; ++q) token.text += t[q];
    out.push_back(std::move(token));
    return j;
}

bool verifies(const Reading& r, bool percent, const std::vector<double>& allowed, std::int64_t smallLimit) {
    // Small whole numbers pass without support, percentages included.
    if (r.decimals == 0 && r.value >= 0 && r.value <= static_cast<double>(smallLimit)) return true;
    // Half a unit of the last decimal shown, plus slight slack: 12.3 allows about 0.05 and so
    // matches 12.3456.
    const double t = std::pow(10.0, -r.decimals) * 0.5 * 1.000001;
    for (double a : allowed) {
        if (!std::isfinite(a)) continue;
        if (std::fabs(a - r.value) <= std::fabs(a) * 1e-12 + t) return true;
        // Lets a stored fraction support a percentage: 0.256 matches "25.6%".
        if (percent && std::fabs(100 * a - r.value) <= std::fabs(a) * 1e-10 + t) return true;
    }
    return percent && r.value == 100 && r.decimals == 0;
}

}  // namespace

std::vector<Token> tokens(std::string_view text, const std::vector<std::string>& ignoring) {
    const Chars t = characters(mask(text, ignoring));
    std::vector<Token> out;
    for (std::size_t i = 0; i < t.size();) {
        if (!isDigit(t[i])) {
            ++i;
            continue;
        }
        // This always advances, since readToken consumes at least the digit at i.
        i = readToken(t, i, out);
    }
    return out;
}

Result check(std::string_view text, const std::vector<double>& allowed, const std::vector<std::string>& ignoring,
             std::int64_t smallIntegerLimit) {
    Result result;
    for (const Token& token : tokens(text, ignoring)) {
        const bool ok = std::any_of(token.readings.begin(), token.readings.end(), [&](const Reading& r) {
            return verifies(r, token.isPercent, allowed, smallIntegerLimit);
        });
        if (ok) {
            ++result.verifiedCount;
            continue;
        }
        // The spelling decides what counts as a duplicate, so "1200" and "1,200" are listed
        // separately.
        const std::string entry = token.text + (token.isPercent ? "%" : "");
        if (std::find(result.unverified.begin(), result.unverified.end(), entry) == result.unverified.end())
            result.unverified.push_back(entry);
    }
    return result;
}

std::string format(double value) {
    if (!std::isfinite(value)) return "n/a";
    // The bound keeps the cast well inside the range of int64_t.
    if (value == std::round(value) && std::fabs(value) < 1e15) return Platform::formatInt(static_cast<std::int64_t>(value));
    // Trailing zeros are then removed: 12.5 goes through "12.5000" to "12.5", and 1234.567 becomes
    // "1234.57".
    std::string s = Platform::formatDouble(value, 'f', std::fabs(value) < 100 ? 4 : 2);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

}  // namespace DiduzIntelligence::NumberVerifier
