/*
 * Writes the digits of a number into the placeholders of a format section, token by token. layout
 * serves both plain and scientific sections; for the latter, scientificDigits must run first to
 * supply the mantissa and the exponent to show. fraction finds a numerator and denominator and
 * then lays out its own tokens. The sign of the value is not written here: callers append the
 * minus and pass magnitudes. Digits that outnumber their placeholders are written at the first one
 * for integers, numerators and exponents, so none are lost.
 */
#include "DiduzFormat/NumberRender.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace DiduzFormat::NumberRenderer {

namespace {

// Writes integer digit d of place value `place` and, when grouping, the separator after it.
inline void integerDigit(RenderBuffer& out, char d, long long place, bool grouping,
                         const FormatLocale& locale) {
    out.append(d);
    // The separator follows places 3, 6 and so on but never place 0, so 1234567 gets one after the
    // 1 and one after the 4.
    if (grouping && place > 0 && place % 3 == 0) out.append(locale.groupingSeparator);
}

// Integer digits laid right-aligned into `intCount` placeholders (shared by number and fraction layout).
struct IntegerWriter {
    std::string_view digits;  // the integer digits
    int placeholders;         // the section's intCount
    bool grouping;
    const FormatLocale& locale;
    // Placeholders seen so far. It must advance even when nothing is written, since the place
    // value of the next one is derived from it.
    int met = 0;

    // Writes what belongs at the next integer placeholder, whose place is p. The first also takes
    // all digits too high for the others: 12345 under three placeholders writes 123, then 4, then
    // 5. Places above the number get a zero, a space or nothing, by kind, so 5 under three zero
    // placeholders is 005.
    void placeholder(DigitKind kind, RenderBuffer& out) {
        const long long I = static_cast<long long>(digits.size());
        const long long p = placeholders - 1 - met;
        if (met == 0 && p < I) {
            const long long lastIndex = p >= 0 ? I - 1 - p : I - 1;
            for (long long idx = 0; idx <= lastIndex; ++idx) {
                integerDigit(out, digits[static_cast<std::size_t>(idx)], I - 1 - idx, grouping, locale);
            }
        } else if (p < I && p >= 0) {
            integerDigit(out, digits[static_cast<std::size_t>(I - 1 - p)], p, grouping, locale);
        } else if (kind == DigitKind::zero) {
            integerDigit(out, '0', p, grouping, locale);
        } else if (kind == DigitKind::question) {
            out.append(' ');
        }
        ++met;
    }

    void all(RenderBuffer& out) {
        const long long I = static_cast<long long>(digits.size());
        for (long long idx = 0; idx < I; ++idx) {
            integerDigit(out, digits[static_cast<std::size_t>(idx)], I - 1 - idx, grouping, locale);
        }
    }
};

// Right-aligned digits without grouping (fraction numerators, exponents).
inline void rightAligned(std::string_view digits, int placeholders, int met, DigitKind kind,
                         RenderBuffer& out) {
    // The same rule as for integers, with the caller keeping the count: 123 under two placeholders
    // writes 12 and then 3.
    const long long m = static_cast<long long>(digits.size());
    const long long q = placeholders - 1 - met;
    if (met == 0 && q < m) {
        out.append(digits.substr(0, static_cast<std::size_t>(m - q)));
    } else if (q < m && q >= 0) {
        out.append(digits[static_cast<std::size_t>(m - 1 - q)]);
    } else if (kind == DigitKind::zero) {
        out.append('0');
    } else if (kind == DigitKind::question) {
        out.append(' ');
    }
}

// C++ division truncates toward zero, but exponents must be grouped downward: -4 over 3 has to
// give -2, not -1.
inline long long floorDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

double scaled(double v, int shift) {
    if (shift == 0) return v;
    const auto& p10 = pow10Table();
    // Powers of ten up to 1E+22 are exact in a double, so one multiplication or division rounds
    // only once. Negative shifts divide because 0.1 and its powers are not exact.
    if (shift > 0 && shift <= 22) return v * p10[static_cast<std::size_t>(shift)];
    if (shift < 0 && shift >= -22) return v / p10[static_cast<std::size_t>(-shift)];
    return v * std::pow(10.0, shift);
}

}  // namespace

void layout(const FormatSection& section, const DecimalDigits& digits, std::optional<int> exponent,
            const FormatLocale& locale, RenderBuffer& buffer) {
    const std::string_view D = digits.digits;
    const int I = digits.integerCount;
    const std::string_view fractionDigits = D.substr(static_cast<std::size_t>(I));
    // Index of the last nonzero decimal, or -1. Up to it digits are written as they are; after it
    // the placeholder's kind decides, so decimals 50 under a zero and a question placeholder give
    // 5 and a space.
    long long last = -1;
    for (long long i = static_cast<long long>(fractionDigits.size()) - 1; i >= 0; --i) {
        if (fractionDigits[static_cast<std::size_t>(i)] != '0') {
            last = i;
            break;
        }
    }
    char expBuf[16];
    std::string_view expDigits;
    if (exponent) {
        // Widened before it is negated, so that the lowest int cannot overflow. expDigits points
        // into expBuf, which therefore has to live until the tokens are done.
        long long e = *exponent;
        auto r = std::to_chars(expBuf, expBuf + sizeof expBuf, e < 0 ? -e : e);
        expDigits = std::string_view(expBuf, static_cast<std::size_t>(r.ptr - expBuf));
    }
    IntegerWriter integers{D.substr(0, static_cast<std::size_t>(I)), section.intCount, section.grouping,
                           locale};
    long long l = 0;
    int j = 0;
    // A section without integer placeholders still has to show the integer part. catchUp writes it
    // once, just before the point or the first decimal, so 12.5 with only a point and two zeros
    // gives 12.50.
    bool integerDone = section.intCount > 0;
    auto catchUp = [&] {
        if (!integerDone && I > 0) integers.all(buffer);
        integerDone = true;
    };
    for (const Token& t : section.tokens) {
        switch (t.kind) {
            case Token::Kind::literal:
                buffer.append(t.bytes);
                break;
            case Token::Kind::intDigit:
                integers.placeholder(t.digit, buffer);
                break;
            case Token::Kind::point:
                catchUp();
                buffer.append(locale.decimalSeparator);
                break;
            case Token::Kind::fracDigit:
                catchUp();
                if (l <= last) {
                    buffer.append(fractionDigits[static_cast<std::size_t>(l)]);
                } else if (t.digit == DigitKind::zero) {
                    buffer.append('0');
                } else if (t.digit == DigitKind::question) {
                    buffer.append(' ');
                }
                ++l;
                break;
            case Token::Kind::expMark:
                buffer.append(t.lower ? 'e' : 'E');
                // A negative exponent always shows its sign; a positive one shows a plus only if
                // the token asks for it.
                if (exponent && *exponent < 0) {
                    buffer.append('-');
                } else if (t.plus) {
                    buffer.append('+');
                }
                break;
            case Token::Kind::expDigit:
                rightAligned(expDigits, section.expCount, j, t.digit, buffer);
                ++j;
                break;
            case Token::Kind::fill:
                buffer.recordFill(t.bytes);
                break;
            default:
                break;
        }
    }
}

// Rounds x to the digits the section can show and returns the mantissa with the exponent to
// display. With two or more integer placeholders the exponent is a multiple of their number: 12345
// with three placeholders and one decimal has E = 4, shows 3, puts one more digit before the point
// and yields 12.3 with exponent 3.
std::pair<DecimalDigits, int> scientificDigits(const FormatSection& section, double x) {
    Sig s = Sig::of(std::fabs(x));
    if (s.count == 0) return {DecimalDigits::from(Sig{}, section.fracCount), 0};
    const long long E = static_cast<long long>(s.exponent) + section.shift10;
    const long long R = section.intCount >= 2 ? section.intCount : 1;
    long long shown = R * floorDiv(E, R);
    long long lead = E - shown;
    auto clampDigits = [](long long n) { return static_cast<int>(std::min<long long>(n, Sig::capacity)); };
    Sig t = s;
    t.exponent = static_cast<int>(E);
    Sig r = t.rounded(clampDigits(lead + 1 + section.fracCount));
    // Rounding carried into a new digit, so the exponent is chosen again. 999.96 with three
    // integer placeholders and one decimal becomes 1000; shown moves from 0 to 3, and the mantissa
    // is cut to 1.0.
    if (r.exponent == E + 1) {
        shown = R * floorDiv(E + 1, R);
        lead = E + 1 - shown;
        r = r.rounded(clampDigits(lead + 1 + section.fracCount));
        if (r.exponent != E + 1) lead = r.exponent - shown;
    }
    Sig laid = r;
    laid.exponent = static_cast<int>(lead);
    return {DecimalDigits::from(laid, section.fracCount), static_cast<int>(shown)};
}

// Walks the continued fraction of x and returns the last convergent whose denominator is within
// maxDen. For 0.14159 and 99 the steps are 0/1, 1/7 and 15/106; the last is too large, so the
// result is 1/7.
Fraction bestFraction(double x, std::int64_t maxDen) {
    if (maxDen <= 0) return {0, 1};
    // h(n-2), h(n-1)
    double p2 = 0, q2 = 1, p1 = 1, q1 = 0;
    double r = x;
    double p = 0, q = 1;
    for (int n = 0; n < 64; ++n) {
        double a = std::floor(r);
        p = a * p1 + p2;
        q = a * q1 + q2;
        double f = r - a;
        // Stopping on a tiny remainder also keeps the division below from dividing by zero when r
        // is whole.
        if (f < 5e-8 || q >= static_cast<double>(maxDen)) break;
        p2 = p1;
        q2 = q1;
        p1 = p;
        q1 = q;
        r = 1 / f;
    }
    double rp = p, rq = q;
    if (!(q <= static_cast<double>(maxDen))) {
        rp = p1;
        rq = q1;
    }
    // The negated comparisons reject NaN as well, and the upper bound keeps the cast within 64
    // bits.
    if (!(rq >= 1) || !(rp >= 0) || rp > 9e18) return {0, 1};
    return {static_cast<std::int64_t>(rp), static_cast<std::int64_t>(rq)};
}

std::string asciiDigits(std::int64_t n) {
    // Zero gives no digits, so fraction supplies the 0 of an empty numerator itself.
    if (n <= 0) return {};
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, r.ptr);
}

void fraction(const FormatSection& section, double x, const FormatLocale& locale, RenderBuffer& buffer) {
    // The value as its 15-digit text reads back, so that typed decimals give the fraction they suggest.
    double v = x;
    {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
        if (r.ec == std::errc()) {
            double back = 0;
            auto b = std::from_chars(buf, r.ptr, back, std::chars_format::scientific);
            if (b.ec == std::errc()) v = back;
        }
    }
    v = scaled(v, section.shift10);
    if (!std::isfinite(v)) v = 0;  // scaling overflowed: nothing sensible can be shown

    const double w0 = std::floor(v);
    const bool hasWhole = section.intCount >= 1;
    // With integer placeholders only the part after the whole number becomes the fraction; without
    // them the whole value goes into the numerator.
    const double base = hasWhole ? w0 : 0;
    double whole = 0;
    std::int64_t num = 0, den = 1;
    if (section.fixedDenominator && *section.fixedDenominator > 0) {
        const std::int64_t q = *section.fixedDenominator;
        // Rounds to the nearest multiple of 1/q, which may reach a full unit: 1.99 in eighths
        // gives 8/8 and is turned into 2 below.
        double y = std::floor((v - base) * static_cast<double>(q) + 0.5);
        if (!(y >= 0)) y = 0;
        // Keeps the numerator below 2^53, where a double still holds every integer exactly.
        if (y > 9e15) y = 9e15;
        num = static_cast<std::int64_t>(y);
        den = q;
        if (hasWhole) {
            whole = w0;
            if (num >= q) {
                num = 0;
                whole = w0 + 1;
            }
        }
    } else {
        // One to five denominator digits, so two placeholders allow denominators up to 99.
        const int places = std::min(std::max(section.denCount, 1), 5);
        std::int64_t maxDen = 1;
        for (int i = 0; i < places; ++i) maxDen *= 10;
        maxDen -= 1;
        Fraction f = bestFraction(v - w0, maxDen);
        if (hasWhole) {
            num = f.num;
            den = f.den;
            whole = w0;
            // The best fraction can be 1/1: 2.99 with one denominator digit becomes 3 with no
            // fraction.
            if (num >= den) {
                num = 0;
                whole = w0 + 1;
            }
        } else {
            // The cap keeps the product with a denominator of at most 99999 inside 64 bits. For
            // 2.5 the numerator is 1 + 2 * 2 = 5, giving 5/2.
            double w = std::min(std::max(w0, 0.0), 9e12);
            den = f.den;
            num = f.num + den * static_cast<std::int64_t>(w);
        }
        if (num == 0) den = 1;
    }

    std::string wholeDigits;
    // A zero whole part yields no digits beside a nonzero fraction, so 0.5 shows a leading 0 only
    // where a zero placeholder asks for it. When both parts are zero, a 0 stands for the value.
    if (whole > 0) {
        wholeDigits = DecimalDigits::make(whole, 0, 0).digits;
    } else if (num == 0 && hasWhole) {
        wholeDigits.push_back('0');
    }
    std::string numDigits = num == 0 ? std::string("0") : asciiDigits(num);
    std::string denDigits = asciiDigits(den);

    bool zeroNumerator = false, padHidden = false, padDenominator = false;
    std::size_t denominatorZeros = 0;
    for (const Token& t : section.tokens) {
        if (t.kind == Token::Kind::numDigit && t.digit == DigitKind::zero) zeroNumerator = true;
        if ((t.kind == Token::Kind::numDigit || t.kind == Token::Kind::denDigit) &&
            t.digit == DigitKind::question)
            padHidden = true;
        if (t.kind == Token::Kind::denDigit && t.digit == DigitKind::question) padDenominator = true;
        if (t.kind == Token::Kind::denDigit && t.digit == DigitKind::zero) ++denominatorZeros;
    }
    // The zero placeholders of a denominator are the digits it always shows: 1/2 under "?/00" is 1/02.
    if (denDigits.size() < denominatorZeros) denDigits.insert(0, denominatorZeros - denDigits.size(), '0');
    // A zero fraction beside a whole number is left out unless the numerator has a zero
    // placeholder. With question placeholders its place is filled with spaces, slash included, so
    // that 3 lines up with 3 1/2.
    const bool showFraction = num != 0 || !hasWhole || zeroNumerator;

    IntegerWriter integers{wholeDigits, section.intCount, section.grouping, locale};
    int c = 0, d = 0;
    const int denCount = static_cast<int>(denDigits.size());
    for (const Token& t : section.tokens) {
        switch (t.kind) {
            case Token::Kind::literal:
                buffer.append(t.bytes);
                break;
            case Token::Kind::fill:
                buffer.recordFill(t.bytes);
                break;
            case Token::Kind::intDigit:
                integers.placeholder(t.digit, buffer);
                break;
            case Token::Kind::numDigit:
                if (showFraction) {
                    rightAligned(numDigits, section.numCount, c, t.digit, buffer);
                } else if (t.digit == DigitKind::question) {
                    buffer.append(' ');
                }
                ++c;
                break;
            case Token::Kind::denDigit:
                if (showFraction && d < denCount) {
                    // Denominator digits run from the left, opposite to the numerator, which keeps
                    // the slashes of a column aligned. The last placeholder takes whatever digits
                    // remain.
                    if (d == section.denCount - 1) {
                        buffer.append(std::string_view(denDigits).substr(static_cast<std::size_t>(d)));
                    } else {
                        buffer.append(denDigits[static_cast<std::size_t>(d)]);
                    }
                } else if (showFraction) {
                    // The denominator is left-aligned, so a "0" written after its digits would read as
                    // part of it (1/2 as 1/20): its zeros lead instead (above). A zero placeholder past
                    // the digits pads as a question mark does when the denominator pads at all.
                    if (t.digit == DigitKind::question || (t.digit == DigitKind::zero && padDenominator)) {
                        buffer.append(' ');
                    }
                } else if (t.digit == DigitKind::question) {
                    buffer.append(' ');
                }
                ++d;
                break;
            case Token::Kind::denFixed: {
                std::string q = asciiDigits(t.value);
                if (showFraction) {
                    buffer.append(q);
                } else if (padHidden) {
                    buffer.appendSpaces(q.size());
                }
                break;
            }
            case Token::Kind::slash:
                if (showFraction) {
                    buffer.append('/');
                } else if (padHidden) {
                    buffer.append(' ');
                }
                break;
            default:
                break;
        }
    }
}

}  // namespace DiduzFormat::NumberRenderer
