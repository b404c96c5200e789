#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Model/RGBA.hpp"

namespace DiduzFormat {

using DiduzCore::RGBA;

// How a compiled section renders a number.
enum class SectionKind : std::uint8_t { general, number, scientific, fraction, date, text };

// The three digit placeholders: "0", "#" and "?".
enum class DigitKind : std::uint8_t { zero, hash, question };

const char* toString(SectionKind kind);
const char* toString(DigitKind kind);

// A condition bracket such as "[<=100]".
struct FormatCondition {
    enum class Op : std::uint8_t { lt, le, gt, ge, eq, ne };
    Op op = Op::eq;
    double value = 0;

    // Whether x passes the condition; an unordered comparison (NaN) counts as "not equal".
    bool holds(double x) const noexcept;
    bool operator==(const FormatCondition& o) const noexcept { return op == o.op && value == o.value; }
    std::size_t hash() const noexcept;
};

// A date or time element of a date section.
struct DateToken {
    enum class Kind : std::uint8_t {
        year2,
        year4,
        month1,
        month2,
        monthShort,
        monthLong,
        monthLetter,
        day1,
        day2,
        weekdayShort,
        weekdayLong,
        hour1,
        hour2,
        minute1,
        minute2,
        second1,
        second2,
        subsecond,  // width: digits shown (1 to 3)
        amPM,
        aP,              // upper: first letter was "A"
        elapsedHours,    // width: number of letters
        elapsedMinutes,  // width
        elapsedSeconds,  // width
    };
    Kind kind = Kind::year2;
    int width = 0;
    bool upper = false;

    static DateToken of(Kind k) { return DateToken{k, 0, false}; }
    static DateToken subsecond(int digits) { return DateToken{Kind::subsecond, digits, false}; }
    static DateToken aP(bool upper) { return DateToken{Kind::aP, 0, upper}; }
    static DateToken elapsedHours(int n) { return DateToken{Kind::elapsedHours, n, false}; }
    static DateToken elapsedMinutes(int n) { return DateToken{Kind::elapsedMinutes, n, false}; }
    static DateToken elapsedSeconds(int n) { return DateToken{Kind::elapsedSeconds, n, false}; }

    bool operator==(const DateToken&) const = default;
    std::size_t hash() const noexcept;
};

// One element of a compiled section. A tagged value: only the members of the case's payload are set,
// the others keep their defaults, so member-wise equality is the equality of the variant.
struct Token {
    enum class Kind : std::uint8_t {
        literal,   // bytes: UTF-8 text
        intDigit,  // digit
        point,
        fracDigit,  // digit
        expMark,    // plus, lower
        expDigit,   // digit
        numDigit,   // digit
        slash,
        denDigit,  // digit
        denFixed,  // value
        fill,      // bytes: the fill character
        text,
        general,
        date,  // date
    };
    Kind kind = Kind::literal;
    DigitKind digit = DigitKind::zero;
    bool plus = false;
    bool lower = false;
    std::int64_t value = 0;
    DateToken date{};
    std::string bytes;

    static Token literal(std::string bytes) {
        Token t;
        t.bytes = std::move(bytes);
        return t;
    }
    static Token of(Kind k) {
        Token t;
        t.kind = k;
        return t;
    }
    static Token digitOf(Kind k, DigitKind d) {
        Token t;
        t.kind = k;
        t.digit = d;
        return t;
    }
    static Token intDigit(DigitKind d) { return digitOf(Kind::intDigit, d); }
    static Token fracDigit(DigitKind d) { return digitOf(Kind::fracDigit, d); }
    static Token expDigit(DigitKind d) { return digitOf(Kind::expDigit, d); }
    static Token numDigit(DigitKind d) { return digitOf(Kind::numDigit, d); }
    static Token denDigit(DigitKind d) { return digitOf(Kind::denDigit, d); }
    static Token expMark(bool plus, bool lower) {
        Token t;
        t.kind = Kind::expMark;
        t.plus = plus;
        t.lower = lower;
        return t;
    }
    static Token denFixed(std::int64_t q) {
        Token t;
        t.kind = Kind::denFixed;
        t.value = q;
        return t;
    }
    static Token fill(std::string character) {
        Token t;
        t.kind = Kind::fill;
        t.bytes = std::move(character);
        return t;
    }
    static Token dateOf(DateToken d) {
        Token t;
        t.kind = Kind::date;
        t.date = d;
        return t;
    }

    bool isDigitPlaceholder() const noexcept {
        return kind == Kind::intDigit || kind == Kind::fracDigit || kind == Kind::numDigit ||
               kind == Kind::denDigit;
    }

    bool operator==(const Token&) const = default;
    std::size_t hash() const noexcept;
};

// The compiled form of one section of a format code.
struct FormatSection {
    std::vector<Token> tokens;
    std::optional<RGBA> color;
    std::optional<FormatCondition> condition;
    SectionKind kind = SectionKind::number;
    int intCount = 0;
    int fracCount = 0;
    int expCount = 0;
    int numCount = 0;
    int denCount = 0;
    std::optional<std::int64_t> fixedDenominator;
    bool grouping = false;
    int shift10 = 0;
    int percentCount = 0;
    int subsecondDigits = 0;
    bool twelveHour = false;
    bool hasTextPlaceholder = false;
    bool hasFill = false;
    bool isPlain = false;

    bool operator==(const FormatSection&) const = default;
};

}  // namespace DiduzFormat

template <>
struct std::hash<DiduzFormat::FormatCondition> {
    std::size_t operator()(const DiduzFormat::FormatCondition& c) const noexcept { return c.hash(); }
};
template <>
struct std::hash<DiduzFormat::DateToken> {
    std::size_t operator()(const DiduzFormat::DateToken& d) const noexcept { return d.hash(); }
};
template <>
struct std::hash<DiduzFormat::Token> {
    std::size_t operator()(const DiduzFormat::Token& t) const noexcept { return t.hash(); }
};
