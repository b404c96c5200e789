/*
 * Turns a double into the decimal digits that a number format lays out. DecimalDigits::make scales
 * the value by a power of ten and rounds it directly when the fraction is clearly away from one
 * half. Otherwise it takes 15 significant digits from Sig::of, rounds those as decimal digits and
 * spreads them over integer and fraction places. Sig::of in turn tries arithmetic first and prints
 * the number as text only when that could give a wrong last digit. The only shared state is the
 * table of powers, which is constant once built.
 */
#include "DiduzFormat/DecimalDigits.hpp"

#include <bit>
#include <charconv>
#include <cmath>

namespace DiduzFormat {

const std::array<double, 23>& pow10Table() {
    static const std::array<double, 23> table = [] {
        std::array<double, 23> t{};
        double v = 1;
        for (std::size_t i = 0; i < t.size(); ++i) {
            t[i] = v;
            // Products up to 10^22 fit a double exactly because 5^22 is below 2^53, so repeated
            // multiplication adds no error. The last pass computes 10^23, which is not exact but
            // is never stored.
            v *= 10;
        }
        return t;
    }();
    return table;
}

namespace {

// Expects n to have at most 15 digits and pads on the right with zeros: 42 is stored as 4, 2 and
// thirteen zeros. The count is 15 even then, so padding zeros are significant to rounded and
// operator==.
void setDigits(Sig& s, std::uint64_t n, int exponent) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    int len = static_cast<int>(r.ptr - buf);
    for (int i = 0; i < 15; ++i) s.digits[static_cast<std::size_t>(i)] = i < len ? buf[i] - '0' : 0;
    s.count = 15;
    s.exponent = exponent;
}

// The digits of "%.14e" by scaling x into [10^14, 10^15) with one exact power of ten. The scaled value
// is off by at most half a unit in its last place (1/16 below 2^50), so rounding it to an integer gives
// the digits of the exact value unless its fraction lies near one half; those cases (and magnitudes
// beyond the exact powers) answer false and go through the formatted text.
bool fifteenDigits(double x, Sig& s) {
    const auto& p10 = pow10Table();
    // log10(x) from the binary exponent: off by at most one, which the loop corrects.
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int e2 = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    if (e2 < -1000) return false;  // subnormal
    // The estimate can be one too low. For 12.5, e2 is 3 and e starts at 0, so y is 1.25e15; the
    // loop raises e to 1 and the next y is 1.25e14, inside the wanted range.
    int e = static_cast<int>(std::floor(e2 * 0.30102999566398120));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int k = 14 - e;
        if (k < -22 || k > 22) return false;
        const double y =
            k >= 0 ? x * p10[static_cast<std::size_t>(k)] : x / p10[static_cast<std::size_t>(-k)];
        if (y < 1e14) {
            --e;
            continue;
        }
        if (y >= 1e15) {
            ++e;
            continue;
        }
        const double f = std::floor(y);
        const double frac = y - f;
        if (frac > 0.4 && frac < 0.6) return false;
        auto n = static_cast<std::uint64_t>(f) + (frac > 0.5 ? 1 : 0);
        // Rounding up can reach a sixteenth digit: 9.999999999999999 scales to about
        // 999999999999999.9 and rounds to 10^15. It is stored as 10^14 with the exponent one
        // higher, which is the same value.
        if (n == 1'000'000'000'000'000ULL) {
            n = 100'000'000'000'000ULL;
            ++e;
        }
        setDigits(s, n, e);
        return true;
    }
    return false;
}

}  // namespace

Sig Sig::of(double x) {
    Sig s;
    // Written as !(x > 0) so that NaN is caught together with zero and negative numbers.
    if (!(x > 0) || !std::isfinite(x)) return s;
    // Whole numbers below 10^15 have at most 15 digits, so "%.14e" shows them exactly.
    if (x < 1e15 && x == std::floor(x)) {
        auto n = static_cast<std::uint64_t>(x);
        char buf[20];
        auto r = std::to_chars(buf, buf + sizeof buf, n);
        setDigits(s, n, static_cast<int>(r.ptr - buf) - 1);
        return s;
    }
    // On false s has not been written to, so the text route below starts from an empty digit list.
    if (fifteenDigits(x, s)) return s;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
    if (r.ec != std::errc()) return s;
    const char* p = buf;
    // The mantissa digits are collected without the decimal point; the exponent that follows is
    // read by hand, and its plus sign is simply passed over.
    for (; p < r.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9' && s.count < capacity)
            s.digits[static_cast<std::size_t>(s.count++)] = *p - '0';
    }
    if (p < r.ptr) ++p;
    bool negative = false;
    int e = 0;
    for (; p < r.ptr; ++p) {
        if (*p == '-') {
            negative = true;
        } else if (*p >= '0' && *p <= '9') {
            e = e * 10 + (*p - '0');
        }
    }
    s.exponent = negative ? -e : e;
    return s;
}

// Digits are stored as given, so each must already be 0 to 9.
Sig Sig::fromDigits(const std::vector<int>& list, int exponent) {
    Sig s;
    for (int d : list) {
        if (s.count == capacity) break;
        s.digits[static_cast<std::size_t>(s.count++)] = static_cast<std::uint8_t>(d);
    }
    s.exponent = exponent;
    return s;
}

// Only the digit at index n decides the rounding; later ones are ignored. Asking for as many
// digits as are held, or more, returns the value unchanged without padding.
Sig Sig::rounded(int n) const {
    if (n >= count || count == 0) return *this;
    if (n < 0) return Sig{};
    Sig r;
    r.exponent = exponent;
    if (digits[static_cast<std::size_t>(n)] >= 5) {
        // Keeping no digits can still leave a number: 0.7 is digit 7 with exponent -1 and becomes
        // 1 with exponent 0.
        if (n == 0) {
            r.count = 1;
            r.digits[0] = 1;
            r.exponent = exponent + 1;
            return r;
        }
        r.count = n;
        for (int i = 0; i < n; ++i)
            r.digits[static_cast<std::size_t>(i)] = digits[static_cast<std::size_t>(i)];
        int i = n - 1;
        // Nines turn to zero while the carry moves left. With 9.96 and n = 2, both nines become 0
        // and the carry runs off the front, giving digits 1, 0 and exponent 1, which is 10.
        while (i >= 0 && r.digits[static_cast<std::size_t>(i)] == 9) {
            r.digits[static_cast<std::size_t>(i)] = 0;
            --i;
        }
        if (i >= 0) {
            ++r.digits[static_cast<std::size_t>(i)];
        } else {
            // The carry passed the first digit: 1 in front, n digits kept.
            for (int k = n - 1; k > 0; --k)
                r.digits[static_cast<std::size_t>(k)] = r.digits[static_cast<std::size_t>(k - 1)];
            r.digits[0] = 1;
            r.exponent = exponent + 1;
        }
        return r;
    }
    if (n == 0) return Sig{};
    r.count = n;
    for (int i = 0; i < n; ++i) r.digits[static_cast<std::size_t>(i)] = digits[static_cast<std::size_t>(i)];
    return r;
}

Sig Sig::withoutTrailingZeros() const {
    Sig r = *this;
    while (r.count > 0 && r.digits[static_cast<std::size_t>(r.count - 1)] == 0) --r.count;
    // Resetting the exponent makes a value of nothing but zeros equal to an empty Sig.
    if (r.count == 0) r.exponent = 0;
    return r;
}

std::vector<int> Sig::digitList() const {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(digits[static_cast<std::size_t>(i)]);
    return v;
}

// Compares stored digits, not numeric value: 1.5 held with 15 digits differs from 1.5 held with
// two until both pass through withoutTrailingZeros.
bool Sig::operator==(const Sig& o) const {
    if (count != o.count || exponent != o.exponent) return false;
    for (int i = 0; i < count; ++i) {
        if (digits[static_cast<std::size_t>(i)] != o.digits[static_cast<std::size_t>(i)]) return false;
    }
    return true;
}

// Here n is the number already multiplied by 10^decimals. With two decimals, 12345 gives "12345"
// with three integer digits, and 5 is padded to "05" with none.
DecimalDigits DecimalDigits::fromInteger(std::uint64_t n, int decimals) {
    DecimalDigits d;
    if (decimals < 0) decimals = 0;
    char buf[24];
    int len = 0;
    if (n > 0) {
        auto r = std::to_chars(buf, buf + sizeof buf, n);
        len = static_cast<int>(r.ptr - buf);
    }
    int total = std::max(len, decimals);
    d.digits.assign(static_cast<std::size_t>(total - len), '0');
    d.digits.append(buf, static_cast<std::size_t>(len));
    d.integerCount = total - decimals;
    return d;
}

DecimalDigits DecimalDigits::from(const Sig& s, int decimals) {
    DecimalDigits d;
    if (decimals < 0) decimals = 0;
    // Positions outside the stored digits read as zero. For 0.05 (digit 5, exponent -2) and two
    // decimals, positions -1 and 0 give "05".
    auto digitAt = [&](long long pos) -> char {
        if (pos < 0 || pos >= s.count) return '0';
        return static_cast<char>('0' + s.digits[static_cast<std::size_t>(pos)]);
    };
    long long e = s.exponent;
    if (s.count > 0 && e >= 0) {
        d.integerCount = static_cast<int>(e + 1);
        d.digits.reserve(static_cast<std::size_t>(e + 1 + decimals));
        for (long long p = 0; p <= e; ++p) d.digits.push_back(digitAt(p));
    } else {
        d.digits.reserve(static_cast<std::size_t>(decimals));
    }
    for (long long k = 1; k <= decimals; ++k) d.digits.push_back(digitAt(e + k));
    return d;
}

DecimalDigits DecimalDigits::make(double x, int decimals, int shift) {
    const long long index = static_cast<long long>(decimals) + shift;
    if (index >= -22 && index <= 22) {
        const auto& p10 = pow10Table();
        double e =
            index >= 0 ? x * p10[static_cast<std::size_t>(index)] : x / p10[static_cast<std::size_t>(-index)];
        if (e < 1e15) {
            double f = std::floor(e);
            double g = e - f;
            // Scaling error could push a tie to the wrong side, so only clear cases are settled
            // here. 1.005 at two decimals scales to just under 100.5 and goes on to the digits
            // 1005..., which round up to 1.01.
            if (std::fabs(g - 0.5) > e * 2e-15 + 1e-300) {
                auto whole = static_cast<std::uint64_t>(f);
                return fromInteger(g > 0.5 ? whole + 1 : whole, decimals);
            }
        }
    }
    Sig s = Sig::of(x);
    long long f = static_cast<long long>(shift) + s.exponent;
    // Keep the exponent within int range; such values have more digits than any text can hold anyway.
    if (f > 1'000'000'000LL) f = 1'000'000'000LL;
    if (f < -1'000'000'000LL) f = -1'000'000'000LL;
    s.exponent = static_cast<int>(f);
    // Digits to keep: f + 1 before the point plus the decimals. Zero must stay distinct from
    // negative, since rounded(0) may still round up to 1 while a negative count gives nothing.
    long long n = f + decimals + 1;
    if (n > Sig::capacity) n = Sig::capacity;
    if (n < -1) n = -1;
    return from(s.rounded(static_cast<int>(n)), decimals);
}

}  // namespace DiduzFormat
