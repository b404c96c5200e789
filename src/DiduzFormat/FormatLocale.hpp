#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <unicode/locid.h>

namespace DiduzFormat {

// Everything locale-dependent that rendering number formats needs. Format codes are locale-neutral;
// only the rendered text takes these separators and names. Immutable once built.
struct FormatLocale {
    std::string decimalSeparator;
    std::string groupingSeparator;
    std::string currencySymbol;
    std::vector<std::string> monthNames;         // 12, January first
    std::vector<std::string> shortMonthNames;    // 12
    std::vector<std::string> weekdayNames;       // 7, Sunday first
    std::vector<std::string> shortWeekdayNames;  // 7
    std::vector<std::string> amPM;               // 2, morning first

    // Keeps the three strings unchanged and pads or cuts the lists to 12, 12, 7, 7 and 2 entries,
    // completing short lists from the en-US names (and "AM", "PM").
    FormatLocale(std::string decimalSeparator, std::string groupingSeparator, std::string currencySymbol,
                 std::vector<std::string> monthNames, std::vector<std::string> shortMonthNames,
                 std::vector<std::string> weekdayNames, std::vector<std::string> shortWeekdayNames,
                 std::vector<std::string> amPM);

    // Reads the symbols of a locale from ICU (Gregorian calendar names whatever the locale prefers).
    // Never fails: missing symbols fall back to the en-US ones.
    explicit FormatLocale(const icu::Locale& locale);

    // The same for a locale identifier such as "fr_CA" or "de-DE".
    static FormatLocale forIdentifier(const std::string& identifier);

    static const FormatLocale& enUS();
    static const FormatLocale& frCA();

    // Member by member; strings compare under canonical equivalence.
    bool operator==(const FormatLocale& other) const;
    std::size_t hash() const;
};

}  // namespace DiduzFormat

template <>
struct std::hash<DiduzFormat::FormatLocale> {
    std::size_t operator()(const DiduzFormat::FormatLocale& l) const { return l.hash(); }
};
