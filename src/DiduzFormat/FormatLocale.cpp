/*
 * Holds the separators, currency symbol and calendar names that formatting needs for one locale.
 * The values come from ICU, from the caller or from two built-in locales, and each route ends in
 * the eight-argument constructor, which brings the name lists to fixed lengths. Where ICU gives no
 * value, English defaults take its place. Equality and hashing treat canonically equivalent
 * Unicode spellings as the same, so a locale can serve as a key.
 */
#include "DiduzFormat/FormatLocale.hpp"

#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "DiduzFormat/Detail/TextUtil.hpp"

namespace DiduzFormat {

namespace {

using Names = std::vector<std::string>;

// The lists are built on first use inside functions, so static objects elsewhere can use them
// during start-up whatever the initialization order.
const Names& enMonths() {
    static const Names v{"January", "February", "March",     "April",   "May",      "June",
                         "July",    "August",   "September", "October", "November", "December"};
    return v;
}
const Names& enShortMonths() {
    static const Names v{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return v;
}
const Names& enWeekdays() {
    static const Names v{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return v;
}
const Names& enShortWeekdays() {
    static const Names v{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return v;
}
const Names& enAmPm() {
    static const Names v{"AM", "PM"};
    return v;
}

// Brings a list to exactly count entries: extra ones are dropped and missing ones come from the
// same position in fallback, which must hold at least count entries. With count 2, {"a"} becomes
// {"a", "PM"}. An entry that is present but empty is kept.
Names padded(Names names, std::size_t count, const Names& fallback) {
    if (names.size() == count) return names;
    if (count == 0) return {};
    Names out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(i < names.size() ? std::move(names[i]) : fallback[i]);
    }
    return out;
}

std::string utf8(const icu::UnicodeString& u) {
    std::string s;
    u.toUTF8String(s);
    return s;
}

Names utf8List(const icu::UnicodeString* list, int32_t count) {
    Names out;
    // A missing list becomes an empty one, which padded later fills with the English names.
    if (list == nullptr) return out;
    for (int32_t i = 0; i < count; ++i) out.push_back(utf8(list[i]));
    return out;
}

// ICU's weekday lists are indexed by UCAL_SUNDAY (1) .. UCAL_SATURDAY (7), with an empty entry 0.
Names weekdayList(const icu::UnicodeString* list, int32_t count) {
    Names out = utf8List(list, count);
    // Without this, Sunday would sit at index 1, and cutting the list to seven entries would lose
    // Saturday.
    if (out.size() == 8 && out.front().empty()) out.erase(out.begin());
    return out;
}

}  // namespace

// Arguments are taken by value and moved into the members of the same name; inside the parentheses
// each name means the parameter. The lists end up with 12, 12, 7, 7 and 2 entries whatever was
// passed, while the separators and the symbol are stored as given, even when empty.
FormatLocale::FormatLocale(std::string decimalSeparator, std::string groupingSeparator,
                           std::string currencySymbol, std::vector<std::string> monthNames,
                           std::vector<std::string> shortMonthNames, std::vector<std::string> weekdayNames,
                           std::vector<std::string> shortWeekdayNames, std::vector<std::string> amPM)
    : decimalSeparator(std::move(decimalSeparator)),
      groupingSeparator(std::move(groupingSeparator)),
      currencySymbol(std::move(currencySymbol)),
      monthNames(padded(std::move(monthNames), 12, enMonths())),
      shortMonthNames(padded(std::move(shortMonthNames), 12, enShortMonths())),
      weekdayNames(padded(std::move(weekdayNames), 7, enWeekdays())),
      shortWeekdayNames(padded(std::move(shortWeekdayNames), 7, enShortWeekdays())),
      amPM(padded(std::move(amPM), 2, enAmPm())) {}

namespace {

FormatLocale fromICU(const icu::Locale& locale) {
    std::string dec = ".", grp = ",", cur = "$";
    {
        // Number symbols and date names each have their own status, so a failure in one still lets
        // the other be read.
        UErrorCode status = U_ZERO_ERROR;
        icu::DecimalFormatSymbols symbols(locale, status);
        if (U_SUCCESS(status)) {
            std::string d = utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
            std::string g = utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
            std::string c = utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol));
            // An empty symbol from ICU does not replace the default.
            if (!d.empty()) dec = d;
            if (!g.empty()) grp = g;
            if (!c.empty()) cur = c;
        }
    }
    Names months, shortMonths, weekdays, shortWeekdays;
    std::string am = "AM", pm = "PM";
    {
        UErrorCode status = U_ZERO_ERROR;
        // Asking for the Gregorian calendar by name keeps the month names right for locales whose
        // usual calendar is another one, such as the Buddhist calendar in Thailand.
        icu::DateFormatSymbols symbols(locale, "gregorian", status);
        if (U_SUCCESS(status)) {
            int32_t n = 0;
            // The arrays belong to symbols, so each is copied to UTF-8 before this block ends. The
            // count n is overwritten by every getter and must be used before the next call.
            const icu::UnicodeString* list = symbols.getMonths(n);
            months = utf8List(list, n);
            list = symbols.getShortMonths(n);
            shortMonths = utf8List(list, n);
            list = symbols.getWeekdays(n);
            weekdays = weekdayList(list, n);
            list = symbols.getShortWeekdays(n);
            shortWeekdays = weekdayList(list, n);
            list = symbols.getAmPmStrings(n);
            Names ap = utf8List(list, n);
            // Each marker is checked separately, so one missing marker does not discard the other.
            if (ap.size() >= 1 && !ap[0].empty()) am = ap[0];
            if (ap.size() >= 2 && !ap[1].empty()) pm = ap[1];
        }
    }
    return FormatLocale(dec, grp, cur, std::move(months), std::move(shortMonths), std::move(weekdays),
                        std::move(shortWeekdays), {am, pm});
}

}  // namespace

// Moves from the finished result of fromICU. That function uses the eight-argument constructor, so
// there is no recursion into this one.
FormatLocale::FormatLocale(const icu::Locale& locale) : FormatLocale(fromICU(locale)) {}

FormatLocale FormatLocale::forIdentifier(const std::string& identifier) {
    // Canonicalizing lets different spellings of an identifier, such as "en-US" and "en_US", reach
    // the same locale.
    return FormatLocale(icu::Locale::createCanonical(identifier.c_str()));
}

// Built from fixed values without asking ICU, so it does not vary with the installed locale data.
// The reference stays valid until the program ends.
const FormatLocale& FormatLocale::enUS() {
    static const FormatLocale value(".", ",", "$", enMonths(), enShortMonths(), enWeekdays(),
                                    enShortWeekdays(), enAmPm());
    return value;
}

const FormatLocale& FormatLocale::frCA() {
    // The grouping separator is a no-break space, so a grouped number is not split at the end of a
    // line.
    static const FormatLocale value(
        ",", "\u00A0", "$",
        {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre",
         "novembre", "décembre"},
        {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."},
        {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"},
        {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."}, {"AM", "PM"});
    return value;
}

namespace {

// Order counts: the same names in different positions make the lists unequal.
bool listsEqual(const Names& a, const Names& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!detail::canonicallyEqual(a[i], b[i])) return false;
    }
    return true;
}

void mix(std::size_t& seed, std::size_t h) {
    // The shifts of the old seed make the result depend on order, so swapping the decimal and
    // grouping separators normally changes the hash.
    seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void mixList(std::size_t& seed, const Names& list) {
    // The length goes in first so that the hash also reflects where one list stops and the next
    // begins.
    mix(seed, list.size());
    for (const auto& s : list) mix(seed, detail::canonicalHash(s));
}

}  // namespace

bool FormatLocale::operator==(const FormatLocale& o) const {
    return detail::canonicallyEqual(decimalSeparator, o.decimalSeparator) &&
           detail::canonicallyEqual(groupingSeparator, o.groupingSeparator) &&
           detail::canonicallyEqual(currencySymbol, o.currencySymbol) &&
           listsEqual(monthNames, o.monthNames) && listsEqual(shortMonthNames, o.shortMonthNames) &&
           listsEqual(weekdayNames, o.weekdayNames) && listsEqual(shortWeekdayNames, o.shortWeekdayNames) &&
           listsEqual(amPM, o.amPM);
}

// Must cover no field that operator== leaves out, or equal locales could hash differently. Both
// now use the same eight fields, and canonicalHash gives equivalent spellings one value.
std::size_t FormatLocale::hash() const {
    std::size_t seed = 0;
    mix(seed, detail::canonicalHash(decimalSeparator));
    mix(seed, detail::canonicalHash(groupingSeparator));
    mix(seed, detail::canonicalHash(currencySymbol));
    mixList(seed, monthNames);
    mixList(seed, shortMonthNames);
    mixList(seed, weekdayNames);
    mixList(seed, shortWeekdayNames);
    mixList(seed, amPM);
    return seed;
}

}  // namespace DiduzFormat
