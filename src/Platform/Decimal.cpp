#include "Platform/Decimal.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

#include "Platform/Hash.hpp"
#include "Platform/Text/NumberText.hpp"

namespace Platform {

namespace {

using u128 = unsigned __int128;
using u64 = std::uint64_t;

constexpr int kMaxDigits = Decimal::kMaxDigits;
constexpr u64 kTen19 = 10'000'000'000'000'000'000ULL;  // the largest power of ten in 64 bits

constexpr std::array<u128, 39> makePowers128() {
    std::array<u128, 39> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}
constexpr std::array<u128, 39> kPow10 = makePowers128();  // 10^0 ... 10^38
constexpr u128 kCoefficientLimit = kPow10[kMaxDigits];

int digitCount(u128 v) {
    int n = 0;
    while (n < kMaxDigits + 1 && kPow10[n] <= v) ++n;
    return n;
}

// The decimal digits of a non-zero coefficient.
std::string digitText(u128 v) {
    char buf[kMaxDigits];
    int n = kMaxDigits;
    for (; v != 0; v /= 10) buf[--n] = char('0' + int(v % 10));
    return std::string(buf + n, buf + kMaxDigits);
}

// An unsigned 256-bit integer, little-endian 64-bit words: wide enough for the product of two coefficients
// (below 10^76) and for a coefficient shifted left by up to 38 digits, which is all the operations need.
struct U256 {
    std::array<u64, 4> w{};

    static U256 of(u128 v) { return U256{{u64(v), u64(v >> 64), 0, 0}}; }
    bool isZero() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
    bool fits128() const { return (w[2] | w[3]) == 0; }
    u128 low128() const { return (u128(w[1]) << 64) | w[0]; }

    friend std::strong_ordering operator<=>(const U256& a, const U256& b) {
        for (int i = 3; i >= 0; --i)
            if (a.w[i] != b.w[i]) return a.w[i] <=> b.w[i];
        return std::strong_ordering::equal;
    }
    friend bool operator==(const U256&, const U256&) = default;

    // *this * m; the caller guarantees that the product fits.
    void mulSmall(u64 m) {
        u128 carry = 0;
        for (auto& word : w) {
            u128 t = u128(word) * m + carry;
            word = u64(t);
            carry = t >> 64;
        }
        assert(carry == 0);
    }
    // *this / d, returning the remainder.
    u64 divSmall(u64 d) {
        u128 rem = 0;
        for (int i = 3; i >= 0; --i) {
            u128 cur = (rem << 64) | w[i];
            w[i] = u64(cur / d);
            rem = cur % d;
        }
        return u64(rem);
    }
    void add(const U256& b) {
        u64 carry = 0;
        for (int i = 0; i < 4; ++i) {
            u128 t = u128(w[i]) + b.w[i] + carry;
            w[i] = u64(t);
            carry = u64(t >> 64);
        }
        assert(carry == 0);
    }
    // *this - b; the caller guarantees b <= *this.
    void sub(const U256& b) {
        u64 borrow = 0;
        for (int i = 0; i < 4; ++i) {
            u64 x = w[i] - b.w[i];
            u64 nb = (w[i] < b.w[i]) || (x < borrow);
            w[i] = x - borrow;
            borrow = nb;
        }
        assert(borrow == 0);
    }
    void mulPow10(int k) {
        for (; k >= 19; k -= 19) mulSmall(kTen19);
        if (k > 0) mulSmall(u64(kPow10[k]));
    }
    // Divides by 10^k and tells whether anything non-zero was dropped.
    bool divPow10(int k) {
        bool dropped = false;
        for (; k >= 19; k -= 19) dropped |= divSmall(kTen19) != 0;
        if (k > 0) dropped |= divSmall(u64(kPow10[k])) != 0;
        return dropped;
    }
    int digits() const {
        if (fits128()) return digitCount(low128());
        U256 t = *this;
        int n = 0;
        while (!t.fits128()) {
            t.divSmall(kTen19);
            n += 19;
        }
        return n + digitCount(t.low128());
    }
};

// What lies below the last digit of an intermediate value, in units of that digit.
enum class Tail { zero, below, half, above };

Tail tailOf(u64 roundingDigit, bool sticky) {
    if (roundingDigit > 5) return Tail::above;
    if (roundingDigit == 5) return sticky ? Tail::above : Tail::half;
    return roundingDigit == 0 && !sticky ? Tail::zero : Tail::below;
}

bool roundsAway(DecimalRounding mode, bool negative, bool lastDigitOdd, Tail tail) {
    switch (mode) {
        case DecimalRounding::plain:
            return tail == Tail::half || tail == Tail::above;
        case DecimalRounding::bankers:
            return tail == Tail::above || (tail == Tail::half && lastDigitOdd);
        case DecimalRounding::down:
            return negative && tail != Tail::zero;
        case DecimalRounding::up:
            return !negative && tail != Tail::zero;
    }
    return false;
}

}  // namespace

// Builds canonical values from exact intermediate results; the only code that writes Decimal's fields
// apart from its constructors.
class DecimalBuilder {
  public:
    static Decimal make(bool negative, u128 coefficient, std::int32_t exponent) {
        Decimal d;
        d.coefficient_ = coefficient;
        d.exponent_ = exponent;
        d.negative_ = negative && coefficient != 0;
        return d;
    }

    static u128 coefficient(const Decimal& d) { return d.coefficient_; }
    static std::int32_t exponent(const Decimal& d) { return d.exponent_; }

    // The canonical Decimal of (-1)^negative x (value + tail) x 10^exponent, rounded once in `mode` so that
    // it keeps at most 38 digits and no digit below 10^minExponent (minExponent >= kMinExponent).
    static Decimal finish(bool negative, U256 value, std::int64_t exponent, Tail tail, DecimalRounding mode,
                          std::int64_t minExponent = Decimal::kMinExponent) {
        assert(minExponent >= Decimal::kMinExponent);
        const int digits = value.digits();
        const std::int64_t drop = std::max<std::int64_t>({0, digits - kMaxDigits, minExponent - exponent});
        if (drop > digits) {
            // Every digit goes, and what goes is below a tenth of the new unit, so below its half.
            tail = value.isZero() && tail == Tail::zero ? Tail::zero : Tail::below;
            value = U256{};
        } else if (drop > 0) {
            bool sticky = tail != Tail::zero;
            sticky |= value.divPow10(int(drop) - 1);
            tail = tailOf(value.divSmall(10), sticky);
        }
        exponent += drop;
        assert(value.fits128());
        u128 c = value.low128();
        if (roundsAway(mode, negative, c % 2 == 1, tail)) ++c;
        if (c == kCoefficientLimit) {  // 99...9 carried into a 39th digit; the dropped digit is a zero
            c /= 10;
            ++exponent;
        }
        if (c == 0) return Decimal();
        while (c % 10 == 0 && exponent < Decimal::kMaxExponent) {
            c /= 10;
            ++exponent;
        }
        while (exponent > Decimal::kMaxExponent && c < kPow10[kMaxDigits - 1]) {
            c *= 10;
            --exponent;
        }
        if (exponent > Decimal::kMaxExponent) return Decimal::nan();
        return make(negative, c, std::int32_t(exponent));
    }

    static Decimal add(const Decimal& x, const Decimal& y, bool negateY);
    static Decimal multiply(const Decimal& x, const Decimal& y);
    static Decimal divide(const Decimal& x, const Decimal& y);
    static std::optional<Decimal> parse(std::string_view text);
    static std::strong_ordering compareMagnitude(const Decimal& x, const Decimal& y);
};

using B = DecimalBuilder;

Decimal DecimalBuilder::add(const Decimal& x, const Decimal& y, bool negateY) {
    if (x.isNaN() || y.isNaN()) return Decimal::nan();
    const Decimal* a = &x;
    const Decimal* b = &y;
    bool negA = x.negative_;
    bool negB = y.negative_ != negateY;
    if (b->isZero()) return *a;
    if (a->isZero()) return make(negB, b->coefficient_, b->exponent_);
    if (a->exponent_ < b->exponent_) {
        std::swap(a, b);
        std::swap(negA, negB);
    }
    // Line the operands up on the unit of b when a shifted that far still fits in 76 digits. Otherwise a
    // is far larger: shift it to 76 digits and keep of b only what lies above that unit plus a sticky
    // flag; b is then below the 38th digit of the result by a margin, so only ties and exactness can
    // depend on the flag, and the flag decides those correctly.
    const std::int64_t gap = std::int64_t(a->exponent_) - b->exponent_;
    const int shift = int(std::min<std::int64_t>(gap, 2 * kMaxDigits - digitCount(a->coefficient_)));
    const std::int64_t unitExponent = std::int64_t(a->exponent_) - shift;
    U256 va = U256::of(a->coefficient_);
    va.mulPow10(shift);
    const std::int64_t cut = unitExponent - b->exponent_;
    U256 vb = U256::of(b->coefficient_);
    bool sticky = false;
    if (cut > kMaxDigits) {
        vb = U256{};
        sticky = true;
    } else if (cut > 0) {
        sticky = vb.divPow10(int(cut));
    }
    bool negative = negA;
    if (negA == negB) {
        va.add(vb);
    } else if (va >= vb) {
        va.sub(vb);
        if (sticky) va.sub(U256::of(1));  // a - (vb + f) = (a - vb - 1) + (1 - f), 0 < f < 1
    } else {
        assert(!sticky);
        vb.sub(va);
        va = vb;
        negative = negB;
    }
    if (va.isZero() && !sticky) return Decimal();
    return finish(negative, va, unitExponent, sticky ? Tail::below : Tail::zero, DecimalRounding::plain);
}

Decimal DecimalBuilder::multiply(const Decimal& x, const Decimal& y) {
    if (x.isNaN() || y.isNaN()) return Decimal::nan();
    if (x.isZero() || y.isZero()) return Decimal();
    // Both coefficients are below 10^38, so the product is below 10^76 < 2^256.
    const u128 a = x.coefficient_, b = y.coefficient_;
    const u64 a0 = u64(a), a1 = u64(a >> 64), b0 = u64(b), b1 = u64(b >> 64);
    const u128 low = u128(a0) * b0, midA = u128(a0) * b1, midB = u128(a1) * b0, high = u128(a1) * b1;
    U256 p = U256::of(low);
    p.add(U256{{0, u64(midA), u64(midA >> 64), 0}});
    p.add(U256{{0, u64(midB), u64(midB >> 64), 0}});
    p.add(U256{{0, 0, u64(high), u64(high >> 64)}});
    return finish(x.negative_ != y.negative_, p, std::int64_t(x.exponent_) + y.exponent_, Tail::zero,
                  DecimalRounding::plain);
}

Decimal DecimalBuilder::divide(const Decimal& x, const Decimal& y) {
    if (x.isNaN() || y.isNaN() || y.isZero()) return Decimal::nan();
    if (x.isZero()) return Decimal();
    // Long division, one digit at a time, until the quotient has 38 significant digits or the division is
    // exact; the remainder then says where the rest lies against half a unit.
    const u128 divisor = y.coefficient_;
    u128 q = x.coefficient_ / divisor;
    u128 r = x.coefficient_ % divisor;
    std::int64_t exponent = std::int64_t(x.exponent_) - y.exponent_;
    const U256 wideDivisor = U256::of(divisor);
    while (r != 0 && q < kPow10[kMaxDigits - 1]) {
        U256 rr = U256::of(r);  // r < divisor < 10^38, so 10 r needs more than 128 bits at times
        rr.mulSmall(10);
        u128 digit = 0;
        while (rr >= wideDivisor) {
            rr.sub(wideDivisor);
            ++digit;
        }
        q = q * 10 + digit;
        r = rr.low128();
        --exponent;
    }
    Tail tail = Tail::zero;
    if (r != 0) {
        const u128 twice = r * 2;  // below 2 x 10^38 < 2^128
        tail = twice < divisor ? Tail::below : twice == divisor ? Tail::half : Tail::above;
    }
    return finish(x.negative_ != y.negative_, U256::of(q), exponent, tail, DecimalRounding::plain);
}

std::optional<Decimal> DecimalBuilder::parse(std::string_view text) {
    if (text == "NaN") return Decimal::nan();
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    u128 coefficient = 0;
    int significant = 0;
    std::int64_t exponent = 0;  // of the last digit kept; at most one step per character, so no overflow
    bool afterPoint = false, anyDigit = false, sticky = false;
    int roundingDigit = -1;  // the first digit that did not fit, if any
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '.' && !afterPoint) {
            afterPoint = true;
            continue;
        }
        if (ch < '0' || ch > '9') break;
        anyDigit = true;
        const int digit = ch - '0';
        if (significant < kMaxDigits) {
            if (coefficient != 0 || digit != 0) {
                coefficient = coefficient * 10 + u128(digit);
                ++significant;
            }
            if (afterPoint) --exponent;
        } else {
            if (!afterPoint) ++exponent;
            if (roundingDigit < 0)
                roundingDigit = digit;
            else
                sticky |= digit != 0;
        }
    }
    if (!anyDigit) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
        const std::size_t start = i;
        std::int64_t value = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), 100'000'000);  // far past the range
        if (i == start) return std::nullopt;
        exponent += expNegative ? -value : value;
    }
    if (i != text.size()) return std::nullopt;
    if (coefficient == 0) return Decimal();
    const Tail tail = roundingDigit < 0 ? Tail::zero : tailOf(u64(roundingDigit), sticky);
    Decimal d = finish(negative, U256::of(coefficient), exponent, tail, DecimalRounding::plain);
    if (d.isNaN()) return std::nullopt;  // too large
    return d;
}

std::strong_ordering DecimalBuilder::compareMagnitude(const Decimal& x, const Decimal& y) {
    // Both non-zero: compare the positions of the leading digits, then the digits lined up.
    const int dx = digitCount(x.coefficient_), dy = digitCount(y.coefficient_);
    const int leadX = dx + x.exponent_, leadY = dy + y.exponent_;
    if (leadX != leadY) return leadX <=> leadY;
    u128 cx = x.coefficient_, cy = y.coefficient_;
    if (dx < dy)
        cx *= kPow10[dy - dx];
    else
        cy *= kPow10[dx - dy];
    return cx <=> cy;
}

std::optional<Decimal> Decimal::fromString(std::string_view text) noexcept {
    return B::parse(text);
}

Decimal Decimal::fromDouble(double value) noexcept {
    if (!std::isfinite(value)) return nan();
    // The shortest text of a finite double has at most 17 digits and an exponent within -324 ... 308,
    // inside the range, so it always reads.
    auto d = fromString(shortestDouble(value));
    assert(d);
    return d.value_or(nan());
}

std::string Decimal::string() const {
    if (nan_) return "NaN";
    if (coefficient_ == 0) return "0";
    const std::string digits = digitText(coefficient_);
    const int n = int(digits.size());
    std::string out = negative_ ? "-" : "";
    if (exponent_ >= 0) {
        out += digits;
        out.append(std::size_t(exponent_), '0');
    } else if (n > -exponent_) {
        out.append(digits, 0, std::size_t(n + exponent_));
        out += '.';
        out.append(digits, std::size_t(n + exponent_));
    } else {
        out += "0.";
        out.append(std::size_t(-exponent_ - n), '0');
        out += digits;
    }
    return out;
}

double Decimal::toDouble() const noexcept {
    if (nan_) return std::nan("");
    if (coefficient_ == 0) return 0.0;
    // "digits e exponent" keeps the text short for any exponent; the reader rounds correctly.
    std::string text = negative_ ? "-" : "";
    text += digitText(coefficient_);
    text += 'e';
    text += formatInt(exponent_);
    if (auto v = parseDouble(text)) return *v;
    return negative_ ? -HUGE_VAL : HUGE_VAL;  // the reader gives nothing only on overflow
}

std::optional<std::int64_t> Decimal::toInt64() const noexcept {
    if (nan_) return std::nullopt;
    if (coefficient_ == 0) return 0;
    if (exponent_ < 0) return std::nullopt;  // canonical: a negative exponent leaves a non-zero fraction
    if (digitCount(coefficient_) + exponent_ > 19) return std::nullopt;
    const u128 magnitude = coefficient_ * kPow10[exponent_];
    const u128 limit = u128(1) << 63;
    if (negative_) {
        if (magnitude > limit) return std::nullopt;
        return std::int64_t(u64(0) - u64(magnitude));
    }
    if (magnitude >= limit) return std::nullopt;
    return std::int64_t(magnitude);
}

Decimal Decimal::rounded(int scale, DecimalRounding mode) const noexcept {
    if (nan_ || coefficient_ == 0) return *this;
    // Beyond +-100000 every scale behaves like the bound: nothing to drop, or everything.
    const std::int64_t minExponent =
        std::max<std::int64_t>(kMinExponent, -std::clamp(scale, -100000, 100000));
    if (exponent_ >= minExponent) return *this;
    return B::finish(negative_, U256::of(coefficient_), exponent_, Tail::zero, mode, minExponent);
}

Decimal Decimal::operator-() const noexcept {
    if (nan_ || coefficient_ == 0) return *this;
    return B::make(!negative_, coefficient_, exponent_);
}

Decimal operator+(const Decimal& a, const Decimal& b) noexcept {
    return B::add(a, b, false);
}
Decimal operator-(const Decimal& a, const Decimal& b) noexcept {
    return B::add(a, b, true);
}
Decimal operator*(const Decimal& a, const Decimal& b) noexcept {
    return B::multiply(a, b);
}
Decimal operator/(const Decimal& a, const Decimal& b) noexcept {
    return B::divide(a, b);
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept {
    if (a.isNaN() || b.isNaN()) return b.isNaN() <=> a.isNaN();  // NaN first, equal to itself
    const int sa = a.isZero() ? 0 : a.isNegative() ? -1 : 1;
    const int sb = b.isZero() ? 0 : b.isNegative() ? -1 : 1;
    if (sa != sb || sa == 0) return sa <=> sb;
    const std::strong_ordering magnitude = B::compareMagnitude(a, b);
    return sa > 0 ? magnitude : 0 <=> magnitude;
}

std::size_t Decimal::hash() const noexcept {
    if (nan_) return 0x7FF8'0000'0000'0001ULL;
    std::size_t h = hashMix(std::size_t(0), u64(coefficient_));
    h = hashMix(h, u64(coefficient_ >> 64));
    return hashMix(h, (u64(negative_) << 32) ^ u64(std::uint32_t(exponent_)));
}

}  // namespace Platform
