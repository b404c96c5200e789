/*
 * Checks the texts that a locale supplies for rendering: separators, currency symbol, names of
 * months and weekdays, and the AM/PM pair. They come from two fixed locales, from lists passed to
 * the constructor, or from the platform through ICU. Whatever the source, the lists must have
 * their full length and the months must be Gregorian, since the date renderer picks names by
 * position.
 */
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include "DiduzFormat/FormatLocale.hpp"

using DiduzFormat::FormatLocale;

TEST(FormatLocale, FixedValues) {
    const FormatLocale& en = FormatLocale::enUS();
    EXPECT_EQ(en.decimalSeparator, ".");
    EXPECT_EQ(en.groupingSeparator, ",");
    EXPECT_EQ(en.currencySymbol, "$");
    EXPECT_EQ(en.monthNames.at(11), "December");
    EXPECT_EQ(en.shortWeekdayNames.front(), "Sun");
    EXPECT_EQ(en.amPM, (std::vector<std::string>{"AM", "PM"}));

    const FormatLocale& fr = FormatLocale::frCA();
    EXPECT_EQ(fr.decimalSeparator, ",");
    EXPECT_EQ(fr.groupingSeparator, "\u00A0");  // one no-break space, not an ordinary space
    EXPECT_EQ(fr.shortMonthNames.at(1), "févr.");
    EXPECT_EQ(fr.weekdayNames.at(6), "samedi");
    // The fixed locale is one shared object, so a second call returns the same address.
    EXPECT_EQ(&FormatLocale::enUS(), &en);
}

TEST(FormatLocale, ListsArePaddedOrCut) {
    std::vector<std::string> thirteen(13, "m");
    std::vector<std::string> ten(10, "x");
    // Thirteen months are cut to twelve. Lists that are too short are filled from the English
    // names at the same positions, so ten short months gain Nov and Dec, and an empty list becomes
    // the English one.
    FormatLocale l(".", ",", "$", thirteen, ten, {"a"}, {}, {});
    EXPECT_EQ(l.monthNames, std::vector<std::string>(12, "m"));
    ASSERT_EQ(l.shortMonthNames.size(), 12u);
    EXPECT_EQ(l.shortMonthNames[9], "x");
    EXPECT_EQ(l.shortMonthNames[10], "Nov");
    EXPECT_EQ(l.shortMonthNames[11], "Dec");
    EXPECT_EQ(l.weekdayNames, (std::vector<std::string>{"a", "Monday", "Tuesday", "Wednesday", "Thursday",
                                                        "Friday", "Saturday"}));
    EXPECT_EQ(l.shortWeekdayNames, FormatLocale::enUS().shortWeekdayNames);
    EXPECT_EQ(l.amPM, (std::vector<std::string>{"AM", "PM"}));
}

TEST(FormatLocale, FromPlatformLocale) {
    FormatLocale de = FormatLocale::forIdentifier("de_DE");
    EXPECT_EQ(de.decimalSeparator, ",");
    EXPECT_EQ(de.groupingSeparator, ".");
    EXPECT_EQ(de.currencySymbol, "€");
    EXPECT_EQ(de.monthNames.at(2), "März");
    EXPECT_EQ(de.weekdayNames.at(0), "Sonntag");
    EXPECT_EQ(de.weekdayNames.size(), 7u);

    FormatLocale us(icu::Locale("en", "US"));
    // The names that ICU gives for US English must equal the fixed lists, so both sources render
    // alike.
    EXPECT_EQ(us.monthNames, FormatLocale::enUS().monthNames);
    EXPECT_EQ(us.weekdayNames, FormatLocale::enUS().weekdayNames);
    EXPECT_EQ(us.amPM, FormatLocale::enUS().amPM);

    // A locale that prefers another calendar still gets Gregorian month names.
    FormatLocale thai = FormatLocale::forIdentifier("th_TH@calendar=buddhist");
    // Asking for the Gregorian calendar outright gives the reference list, which spares the test a
    // copy of the Thai names.
    FormatLocale thaiGregorian = FormatLocale::forIdentifier("th_TH@calendar=gregorian");
    EXPECT_EQ(thai.monthNames, thaiGregorian.monthNames);
    FormatLocale japanese = FormatLocale::forIdentifier("ja_JP@calendar=japanese");
    EXPECT_EQ(japanese.monthNames.at(0), "1月");
    // Persian prefers its own calendar (first month Farvardin); the names must be those of January on.
    FormatLocale persian = FormatLocale::forIdentifier("fa_IR");
    EXPECT_EQ(persian.monthNames, FormatLocale::forIdentifier("fa_IR@calendar=gregorian").monthNames);
    EXPECT_NE(persian.monthNames.at(0), "فروردین");
    // The Hebrew calendar has 13 months; the Gregorian list has 12.
    FormatLocale hebrew = FormatLocale::forIdentifier("he_IL@calendar=hebrew");
    EXPECT_EQ(hebrew.monthNames, FormatLocale::forIdentifier("he_IL").monthNames);

    // An unknown locale falls back to root symbols and never fails.
    FormatLocale unknown = FormatLocale::forIdentifier("zz_ZZ");
    EXPECT_EQ(unknown.monthNames.size(), 12u);
    EXPECT_FALSE(unknown.decimalSeparator.empty());
}

TEST(FormatLocale, EqualityAndHash) {
    FormatLocale a = FormatLocale::enUS();
    FormatLocale b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    b.shortWeekdayNames[3] = "Wed.";
    EXPECT_NE(a, b);
    // Different values may in general share a hash; that these differ shows that the name lists
    // take part in it.
    EXPECT_NE(a.hash(), b.hash());
    // Canonically equivalent texts are equal: "é" precomposed and decomposed.
    FormatLocale c = a, d = a;
    c.currencySymbol = "\u00E9";
    d.currencySymbol = "e\u0301";
    EXPECT_EQ(c, d);
    // Since equality ignores how the accent is encoded, the hash has to do so too, or equal
    // locales would be lost in hashed containers.
    EXPECT_EQ(c.hash(), d.hash());
}
