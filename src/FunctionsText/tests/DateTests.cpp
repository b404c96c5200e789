/*
 * Tests the date and time functions, the parser behind them and the working day functions. Formula
 * tests run through the fixture, whose workbook holds the date1904 flag; tests that set the flag
 * put it back before they go on. Expected dates are mostly built with DateSerial, while serials
 * around the start of the calendar are written as plain numbers because the exact count is the
 * point there. The parser, the locale number reader and the ISO week routine are also called
 * directly, with the year or date system passed in. The Workdays fixture fills a few holiday cells
 * that its two tests share.
 */
#include "FunctionsText/tests/TextTestSupport.hpp"

#include <chrono>

#include "DiduzCore/Model/DateSerial.hpp"
#include "FunctionsText/DateEnv.hpp"
#include "FunctionsText/DateText.hpp"

namespace FunctionsText::Testing {
namespace {

class Dates : public TextFixture {
  protected:
    // Gives the serial in the 1900 system, so this helper does not suit cases that run with
    // date1904 set.
    static double serial(int y, int m, int d) { return DateSerial::serial(y, m, d, false); }
};

// Months and days out of range roll over: month 14 of 2024 is February 2025, and day 0 is the last
// day of the month before. Year 99 means 1999. The 1900 system counts a 29 February 1900 as serial
// 60, so 1 March is 61. TIME wraps at 24 hours, and a negative part is accepted as long as the
// total is not negative: 1 hour less 30 minutes is 1/48.
TEST_F(Dates, DateAndTime) {
    EXPECT_CASES({
        {"=DATE(2024, 14, 1)", num(serial(2025, 2, 1))},
        {"=DATE(2024, 1, 0)", num(serial(2023, 12, 31))},
        {"=DATE(99, 1, 1)", num(serial(1999, 1, 1))},
        {"=DATE(-1, 1, 1)", err(CellError::num)},
        {"=DATE(10000, 1, 1)", err(CellError::num)},
        {"=DATE(1900, 2, 29)", num(60)},
        {"=DATE(1900, 3, 1)", num(61)},
        {"=DATE(1900, 1, 0)", num(0)},
        {"=DATE(1900, 1, -1)", err(CellError::num)},
        {"=DATE(9999, 12, 31)", num(2958465)},
        {"=DATE(9999, 12, 32)", err(CellError::num)},
        {"=DATE(2024.9, 1.5, 1.9)", num(serial(2024, 1, 1))},
        {"=DATE(2024, 200000, 1)", err(CellError::num)},
        {"=TIME(25, 0, 0)", num(1.0 / 24)},
        {"=TIME(1, -30, 0)", num(1.0 / 48)},
        {"=TIME(0, -1, 0)", err(CellError::num)},
        {"=TIME(32768, 0, 0)", err(CellError::num)},
        {"=TIME(24, 0, 0)", num(0)},
    });
}

// Serial 0 is 1 January 1904, a Friday, so WEEKDAY gives 6, and any earlier date is an error.
TEST_F(Dates, The1904SystemIsReadOnEveryCall) {
    wb->date1904 = true;
    EXPECT_CASES({
        {"=DATE(1904, 1, 1)", num(0)},
        {"=DATE(1903, 12, 31)", err(CellError::num)},
        {"=YEAR(0)", num(1904)},
        {"=DATEVALUE(\"1/1/1904\")", num(0)},
        {"=DATEVALUE(\"12/31/1903\")", err(CellError::value)},
        {"=WEEKDAY(0)", num(6)},
    });
    // Changing the flag back in the same workbook shows that no function keeps the system from an
    // earlier call. The same day is 1462 serials higher in the 1900 system.
    wb->date1904 = false;
    EXPECT_TRUE(eval("=DATE(1904, 1, 1)") == num(1462));
}

// DATEVALUE and TIMEVALUE each return their own part of the text, so a time alone has date 0 and
// 25:00 wraps to 1/24. DATEVALUE refuses a plain number even as text, though YEAR accepts "45000".
// A date without a year falls in 2026 here; that year has no 29 February, so "Feb 29" is read as
// February 2029.
TEST_F(Dates, DateAndTimeValues) {
    EXPECT_CASES({
        {"=DATEVALUE(\"10:30\")", num(0)},
        {"=TIMEVALUE(\"2024-01-05 18:00\")", num(0.75)},
        {"=DATEVALUE(\"2024-01-05 18:00\")", num(serial(2024, 1, 5))},
        {"=TIMEVALUE(\"25:00\")", num(1.0 / 24)},
        {"=DATEVALUE(45000)", err(CellError::value)},
        {"=DATEVALUE(\"45000\")", err(CellError::value)},
        {"=YEAR(\"45000\")", num(2023)},
        {"=DATEVALUE(\"3/5\")", num(serial(2026, 3, 5))},
        {"=DATEVALUE(\"Feb 29\")", num(serial(2029, 2, 1))},
    });
}

// Serial 0 reads as day 0 of January 1900. Times are rounded to whole seconds: 0.9999999 of a day
// is 86399.99 seconds, which becomes midnight and hour 0. HOUR accepts 3000000.25 although YEAR
// already fails one day past 2958465.
TEST_F(Dates, PartsOfASerial) {
    EXPECT_CASES({
        {"=YEAR(0)", num(1900)},
        {"=MONTH(0)", num(1)},
        {"=DAY(0)", num(0)},
        {"=DAY(60)", num(29)},
        {"=MONTH(60)", num(2)},
        {"=DAY(61)", num(1)},
        {"=YEAR(-1)", err(CellError::num)},
        {"=YEAR(2958466)", err(CellError::num)},
        {"=YEAR(\"x\")", err(CellError::value)},
        {"=YEAR(\"2024-03-05\")", num(2024)},
        {"=HOUR(0.9999999)", num(0)},
        {"=HOUR(\"14:30\")", num(14)},
        {"=MINUTE(\"14:30\")", num(30)},
        {"=SECOND(TIME(1,2,3))", num(3)},
        {"=HOUR(-0.5)", err(CellError::num)},
        {"=HOUR(3000000.25)", num(6)},
    });
}

// The second argument chooses the first day of the week and its number, so the same Monday is 2,
// 1, 0 or 7. ISO weeks can belong to a neighbouring year: 1 January 2021 is in week 53 of 2020,
// and 30 December 2024 in week 1 of 2025. 7 January 2024 is a Sunday, so it opens week 2 unless
// weeks start on Monday.
TEST_F(Dates, WeekdaysAndWeekNumbers) {
    // 2024-03-04 is a Monday.
    EXPECT_CASES({
        {"=WEEKDAY(DATE(2024,3,4))", num(2)},
        {"=WEEKDAY(DATE(2024,3,4), 2)", num(1)},
        {"=WEEKDAY(DATE(2024,3,4), 3)", num(0)},
        {"=WEEKDAY(DATE(2024,3,4), 12)", num(7)},
        {"=WEEKDAY(DATE(2024,3,4), 4)", err(CellError::num)},
        {"=WEEKNUM(DATE(2024,3,4), 3)", err(CellError::num)},
        {"=WEEKNUM(DATE(2021,1,1), 21)", num(53)},
        {"=ISOWEEKNUM(DATE(2021,1,1))", num(53)},
        {"=ISOWEEKNUM(DATE(2024,12,30))", num(1)},
        {"=WEEKNUM(DATE(2024,1,1))", num(1)},
        {"=WEEKNUM(DATE(2024,1,7))", num(2)},
        {"=WEEKNUM(DATE(2024,1,7), 2)", num(1)},
        {"=WEEKNUM(DATE(2024,12,31))", num(53)},
    });
}

// The first serials of each date system: their ISO week is the last of the year before (52 for 1899, 53
// for 1903), as LibreOffice and the spreadsheet the 1900 system comes from give it; the other week numbers
// count from the serial that the system calls 1 January (serial 1, a Sunday, in the 1900 system).
TEST_F(Dates, WeekNumbersOfTheFirstSerials) {
    // Serial 0 comes before the first counted day and gets WEEKNUM 0. With weeks starting on
    // Monday, serial 1 is a week of its own and serial 2 opens week 2. By ISO rules serial 2 is
    // the Monday that opens week 1, which lasts to serial 8.
    EXPECT_CASES({
        {"=ISOWEEKNUM(0)", num(52)},
        {"=ISOWEEKNUM(1)", num(52)},
        {"=WEEKNUM(0, 21)", num(52)},
        {"=WEEKNUM(1, 21)", num(52)},
        {"=ISOWEEKNUM(2)", num(1)},
        {"=ISOWEEKNUM(8)", num(1)},
        {"=ISOWEEKNUM(9)", num(2)},
        {"=WEEKNUM(0)", num(0)},
        {"=WEEKNUM(1)", num(1)},
        {"=WEEKNUM(8)", num(2)},
        {"=WEEKNUM(1, 2)", num(1)},
        {"=WEEKNUM(2, 2)", num(2)},
    });
    // Serials 0 to 2 are Friday to Sunday here and still belong to the last week of 1903; serial 3
    // is the Monday that opens week 1.
    wb->date1904 = true;
    EXPECT_CASES({
        {"=ISOWEEKNUM(0)", num(53)},
        {"=ISOWEEKNUM(2)", num(53)},
        {"=ISOWEEKNUM(3)", num(1)},
        {"=WEEKNUM(0, 21)", num(53)},
    });
    wb->date1904 = false;
}

// Every serial of both systems has an ISO week from 1 to 53 that agrees with the proleptic Gregorian
// calendar, the serials of the 1900 system counted on the weekdays the system gives them (30 December
// 1899 plus the serial).
TEST_F(Dates, IsoWeeksAgreeWithTheCalendarOverEverySerial) {
    using namespace std::chrono;
    // An ISO week belongs to the year that holds its Thursday, so the date is moved to that
    // Thursday and its weeks since 1 January are counted. For 1 January 2021, a Friday, that is 31
    // December 2020: 365 days after 1 January, and 365 / 7 + 1 = 53.
    auto reference = [](sys_days day) {
        const sys_days thursday = day - (weekday(day) - Monday) + days(3);
        const year y = year_month_day(thursday).year();
        return static_cast<std::int64_t>((thursday - sys_days(y / January / 1)).count() / 7 + 1);
    };
    for (const bool date1904 : {false, true}) {
        // From serial 61 on, 30 December 1899 plus the serial is the true date. Below that the sum
        // is a day earlier than the date the system names, but its weekday is the one the system
        // uses.
        const sys_days origin =
            date1904 ? sys_days(year(1904) / January / 1) : sys_days(year(1899) / December / 30);
        int failures = 0;
        // Both systems end on 31 December 9999, which is 1462 serials lower in the 1904 system.
        // The loop gives up after five mismatches so that one broad error does not flood the log.
        for (std::int64_t d = 0; d <= 2958465 - (date1904 ? 1462 : 0) && failures < 5; ++d) {
            const std::int64_t week = TextFunctions::isoWeek(d, date1904);
            const std::int64_t expected = reference(origin + days(d));
            if (week != expected) {
                ++failures;
                ADD_FAILURE() << "serial " << d << (date1904 ? " (1904)" : "") << ": " << week
                              << ", expected " << expected;
            }
        }
    }
}

// A day that the target month lacks becomes its last day, so 31 January 2024 plus one month is 29
// February. Serial 0 has day 0, which is raised to 1: one month later is 1 February 1900, serial
// 32. DAYS rounds down and takes negative serials, so -5.5 counts as -6.
TEST_F(Dates, MonthArithmeticAndDays) {
    EXPECT_CASES({
        {"=EDATE(DATE(2024,1,31), 1)", num(serial(2024, 2, 29))},
        {"=EOMONTH(DATE(2023,3,15), -1)", num(serial(2023, 2, 28))},
        {"=EDATE(0, 1)", num(32)},
        {"=EOMONTH(DATE(1900,1,15), 1)", num(60)},
        {"=EDATE(DATE(2024,1,15), 200000)", err(CellError::num)},
        {"=EDATE(DATE(9999,12,1), 1)", err(CellError::num)},
        {"=DAYS(-5.5, 0)", num(-6)},
        {"=DAYS(\"2024-03-05\", \"2024-03-01\")", num(4)},
    });
}

// In the default DAYS360 method an end on the 31st becomes the 30th if the start is on the 30th or
// later; otherwise it moves to the 1st of the next month, so 15 January to 31 March gives 76.
// DATEDIF "MD" can be negative: from day 31 to day 1 across a February of 28 days is 1 - 31 + 28 =
// -2.
TEST_F(Dates, SpansAndYearFractions) {
    // YEARFRAC basis 1 divides by the mean length of the calendar years touched. From June 2023 to
    // June 2026 these have 365 + 366 + 365 + 365 = 1461 days, so 1096 days are divided by 1461 /
    // 4, in either order of the dates. Serials 1 to 31 divide by 366, as the 1900 system treats
    // 1900 as a leap year.
    EXPECT_CASES({
        {"=DAYS360(DATE(2023,1,31), DATE(2023,3,1))", num(31)},
        {"=DAYS360(DATE(2023,1,30), DATE(2023,3,31))", num(60)},
        {"=DAYS360(DATE(2023,1,15), DATE(2023,3,31))", num(76)},
        {"=DAYS360(DATE(2023,2,28), DATE(2023,3,31))", num(30)},
        {"=DAYS360(DATE(2023,1,31), DATE(2023,3,31), TRUE)", num(60)},
        {"=DAYS360(DATE(2023,3,31), DATE(2023,1,31))", num(-60)},
        {"=DATEDIF(DATE(2023,1,31), DATE(2023,3,1), \"M\")", num(1)},
        {"=DATEDIF(DATE(2023,1,31), DATE(2023,3,1), \"MD\")", num(-2)},
        {"=DATEDIF(DATE(2020,2,29), DATE(2021,2,28), \"Y\")", num(0)},
        {"=DATEDIF(DATE(2020,2,29), DATE(2021,2,28), \"YD\")", num(365)},
        {"=DATEDIF(DATE(2020,1,1), DATE(2023,6,15), \"y\")", num(3)},
        {"=DATEDIF(DATE(2020,1,1), DATE(2023,6,15), \"YM\")", num(5)},
        {"=DATEDIF(DATE(2020,1,1), DATE(2020,1,31), \"D\")", num(30)},
        {"=DATEDIF(DATE(2021,1,1), DATE(2020,1,1), \"Y\")", err(CellError::num)},
        {"=DATEDIF(DATE(2020,1,1), DATE(2021,1,1), \"W\")", err(CellError::num)},
        {"=YEARFRAC(DATE(2024,1,1), DATE(2025,1,1), 1)", num(1)},
        {"=YEARFRAC(DATE(2023,1,1), DATE(2024,1,1), 1)", num(1)},
        {"=YEARFRAC(DATE(2023,6,30), DATE(2026,6,30), 1)", num(1096.0 / (1461.0 / 4))},
        {"=YEARFRAC(DATE(2026,6,30), DATE(2023,6,30), 1)", num(1096.0 / (1461.0 / 4))},
        {"=YEARFRAC(DATE(2023,2,28), DATE(2023,3,31))", num(30.0 / 360)},
        {"=YEARFRAC(DATE(2023,1,1), DATE(2023,7,1), 2)", num(181.0 / 360)},
        {"=YEARFRAC(DATE(2023,1,1), DATE(2023,7,1), 3)", num(181.0 / 365)},
        {"=YEARFRAC(DATE(2023,1,31), DATE(2023,3,31), 4)", num(60.0 / 360)},
        {"=YEARFRAC(DATE(2023,1,1), DATE(2023,1,1), 3)", num(0)},
        {"=YEARFRAC(1, 31, 1)", num(30.0 / 366)},
        {"=YEARFRAC(1, 2, 5)", err(CellError::num)},
    });
}

TEST(DateTextParse, AcceptedShapes) {
    const auto& en = DiduzFormat::FormatLocale::enUS();
    auto date = [](int y, int m, int d) { return DateSerial::serial(y, m, d, false); };
    // An empty date or time means the parser must leave that part unset, which is not the same as
    // zero: "12:00 AM" expects a time of 0.0, "2024-03-05" expects none.
    struct C {
        const char* text;
        std::optional<double> date;
        std::optional<double> time;
    };
    // Two digits as a year give 2024 for 24, 1999 for 99 and 1930 for 30; in the month and year
    // form 150 is added to 1900. A month with only a year means its first day. "Feb 30" is no day
    // of any year, so 30 is taken as the year. Hours are not wrapped at this level: 100:00 stays
    // 100 / 24.
    const std::vector<C> cases = {
        {"2024-03-05", date(2024, 3, 5), {}},
        {"3/5/2024", date(2024, 3, 5), {}},
        {"3/5/24", date(2024, 3, 5), {}},
        {"3/5/99", date(1999, 3, 5), {}},
        {"3/5", date(2026, 3, 5), {}},
        {"3/2024", date(2024, 3, 1), {}},
        {"2024-03", date(2024, 3, 1), {}},
        {"3/150", date(2050, 3, 1), {}},
        {"March 5, 2024", date(2024, 3, 5), {}},
        {"5 Mar 2024", date(2024, 3, 5), {}},
        {"Mar. 5 2024", date(2024, 3, 5), {}},
        {"5-Mar-24", date(2024, 3, 5), {}},
        {"5Mar2024", date(2024, 3, 5), {}},
        {"Sept 5 2024", date(2024, 9, 5), {}},
        {"SEPT. 5 2024", date(2024, 9, 5), {}},
        {"june 5 2024", date(2024, 6, 5), {}},
        {"2024 Mar 5", date(2024, 3, 5), {}},
        {"Mar 2024", date(2024, 3, 1), {}},
        {"Mar 5", date(2026, 3, 5), {}},
        {"Feb 30", date(1930, 2, 1), {}},
        {"2/29/1900", 60.0, {}},
        {"2024-03-05T14:30", date(2024, 3, 5), 14.5 / 24},
        {"3/5/2024 2:30 PM", date(2024, 3, 5), 14.5 / 24},
        {"  3/5/2024  ", date(2024, 3, 5), {}},
        {"14:30", {}, 14.5 / 24},
        {"12:00 AM", {}, 0.0},
        {"12:00 pm", {}, 0.5},
        {"5pm", {}, 17.0 / 24},
        {"10:30:15.5", {}, (10 * 3600 + 30 * 60 + 15.5) / 86400},
        {"100:00", {}, 100.0 / 24},
    };
    for (const C& c : cases) {
        // The last argument stands in for the current year, so cases without a year do not depend
        // on the clock.
        auto r = DateText::parse(c.text, en, false, 2026);
        // Fatal, because the lines below dereference r.
        ASSERT_TRUE(r.has_value()) << c.text;
        EXPECT_EQ(r->date, c.date) << c.text;
        ASSERT_EQ(r->time.has_value(), c.time.has_value()) << c.text;
        if (c.time) {
            // Times are fractions of a day and may differ in the last bits, so they get a
            // tolerance, while the whole-day dates are compared exactly.
            EXPECT_NEAR(*r->time, *c.time, 1e-12) << c.text;
        }
    }
}

TEST(DateTextParse, RejectedShapes) {
    const auto& en = DiduzFormat::FormatLocale::enUS();
    const std::string tooLong(65, '1');
    // One bad part rejects the whole text, as with month 13, minute 60 or a stray x after a good
    // date; the readable start is not returned. A lone 2024 is not taken as a year, and weekday
    // names and ordinals are not understood.
    for (const char* text :
         {"", "5.3.2024", "3 5 2024", "2024/13/01", "2/30/2024", "1/1/1899", "3/5/124", "13:00 PM", "0:60",
          "Monday, March 5, 2024", "5th March 2024", "janu 5 2024", "abc", "3/5/2024 x", "2024", "1/2/3/4"}) {
        EXPECT_FALSE(DateText::parse(text, en, false, 2026).has_value()) << text;
    }
    EXPECT_FALSE(DateText::parse(tooLong, en, false, 2026).has_value());
    // With the 1904 system chosen, the last day of support at the low end is 1904 itself: a date
    // in 1903 has no serial and fails, while 1 January 1904 parses.
    EXPECT_FALSE(DateText::parse("1/1/1903", en, true, 2026).has_value());
    EXPECT_TRUE(DateText::parse("1/1/1904", en, true, 2026).has_value());
}

// A month matches by its full name, by its three-letter form or as "sept", with case and a final
// dot ignored; other shortenings such as "janu" do not count. The locale name arrays start at 0,
// so index 7 is month 8.
TEST(DateTextParse, MonthNamesInEnglishAndTheLocale) {
    const auto& fr = DiduzFormat::FormatLocale::frCA();
    const auto& en = DiduzFormat::FormatLocale::enUS();
    EXPECT_EQ(DateText::month("jan", en), 1);
    EXPECT_EQ(DateText::month("janu", en), std::nullopt);
    EXPECT_EQ(DateText::month("SEPT.", en), 9);
    EXPECT_EQ(DateText::month("june", en), 6);
    EXPECT_EQ(DateText::month("ja", en), std::nullopt);
    EXPECT_EQ(DateText::month(fr.monthNames[7], fr), 8);
    EXPECT_EQ(DateText::month(fr.shortMonthNames[1], fr), 2);
}

// The French locale groups digits with a plain or a no-break space and uses a decimal comma. In
// the English one a space does not group, so "1 234" is refused.
TEST(DateEnvNumbers, LocaleNotation) {
    const DateEnv fr(DiduzFormat::FormatLocale::frCA());
    EXPECT_EQ(fr.parseLocalNumber("1 234,5"), 1234.5);
    EXPECT_EQ(fr.parseLocalNumber("1\u00A0234,5"), 1234.5);
    EXPECT_EQ(fr.parseLocalNumber(" 2,25 "), 2.25);
    EXPECT_EQ(fr.parseLocalNumber("1.5"), 1.5);  // a stray "." reads the text unchanged
    EXPECT_EQ(fr.parseLocalNumber("abc"), std::nullopt);
    const DateEnv en(DiduzFormat::FormatLocale::enUS());
    EXPECT_EQ(en.parseLocalNumber("1,234.5"), 1234.5);
    EXPECT_EQ(en.parseLocalNumber("1 234"), std::nullopt);
    // February 1900 has 29 days only in the 1900 system, in line with its serial 60.
    EXPECT_EQ(DateEnv::daysInMonth(1900, 2, false), 29);
    EXPECT_EQ(DateEnv::daysInMonth(1900, 2, true), 28);
    EXPECT_EQ(DateEnv::daysInMonth(2024, 12, false), 31);
}

// The cells cover the ways a holiday list can be awkward. H1 falls on a weekend, H3 repeats H2, J1
// is a boolean, and K2 is left blank between a date given as text and one given as a serial.
class Workdays : public TextFixture {
  protected:
    // 2024-03-04 is a Monday.
    void SetUp() override {
        put("H1", num(serial(2024, 3, 9)));  // Saturday
        put("H2", num(serial(2024, 3, 6)));  // Wednesday
        put("H3", num(serial(2024, 3, 6)));
        put("J1", boolean(true));
        put("K1", txt("2024-03-18"));
        put("K3", num(serial(2024, 3, 20)));
    }
    static double serial(int y, int m, int d) { return DateSerial::serial(y, m, d, false); }
};

// Both end dates count. 4 to 10 March 2024 runs from Monday to Sunday and has 5 workdays; H1:H3
// removes Wednesday once and nothing for the Saturday, which leaves 4. A weekend text starts with
// Monday and must have seven characters of 0 or 1. K1:K3 takes 18 and 20 March from 10 weekdays,
// so 8 remain.
TEST_F(Workdays, NetworkDays) {
    EXPECT_CASES({
        {"=NETWORKDAYS(DATE(2024,3,4), DATE(2024,3,8))", num(5)},
        {"=NETWORKDAYS(DATE(2024,3,8), DATE(2024,3,4))", num(-5)},
        {"=NETWORKDAYS(DATE(2024,3,4), DATE(2024,3,10), H1)", num(5)},
        {"=NETWORKDAYS(DATE(2024,3,4), DATE(2024,3,10), H1:H3)", num(4)},
        {"=NETWORKDAYS(DATE(2024,3,11), DATE(2024,3,15), H1:H3)", num(5)},
        {"=NETWORKDAYS(DATE(2024,1,1), DATE(2024,12,31))", num(262)},
        {"=NETWORKDAYS.INTL(DATE(2024,3,4), DATE(2024,3,10), \"0000011\")", num(5)},
        {"=NETWORKDAYS.INTL(DATE(2024,3,4), DATE(2024,3,10), 11)", num(6)},
        {"=NETWORKDAYS.INTL(DATE(2024,3,4), DATE(2024,3,10), \"1111111\")", num(0)},
        {"=NETWORKDAYS.INTL(DATE(2024,3,4), DATE(2024,3,10), \"000011\")", err(CellError::value)},
        {"=NETWORKDAYS.INTL(DATE(2024,3,4), DATE(2024,3,10), \"00000x1\")", err(CellError::value)},
        {"=NETWORKDAYS.INTL(DATE(2024,3,4), DATE(2024,3,10), 8)", err(CellError::num)},
        {"=NETWORKDAYS(DATE(2024,3,4), DATE(2024,3,10), J1)", err(CellError::value)},
        {"=NETWORKDAYS(DATE(2024,3,11), DATE(2024,3,22), K1:K3)", num(8)},
        {"=NETWORKDAYS(\"2024-03-04\", \"2024-03-08\")", num(5)},
    });
}

// The start day is not counted, and 0 days returns it even on a Saturday. 1000 workdays are 200
// weeks, or 1400 days, in both directions. A week without workdays is an error here, though
// NETWORKDAYS.INTL answers 0. Weekend code 7 means Friday and Saturday, so the day after Friday 8
// March is Sunday the 10th. The last case leaves the weekend empty and still finds the holidays in
// fourth place.
TEST_F(Workdays, Workday) {
    EXPECT_CASES({
        {"=WORKDAY(DATE(2024,3,8), 1)", num(serial(2024, 3, 11))},
        {"=WORKDAY(DATE(2024,3,9), 0)", num(serial(2024, 3, 9))},
        {"=WORKDAY(DATE(2024,3,4), -1)", num(serial(2024, 3, 1))},
        {"=WORKDAY(DATE(2024,3,4), 10)", num(serial(2024, 3, 18))},
        {"=WORKDAY(DATE(2024,3,4), 10, K1)", num(serial(2024, 3, 19))},
        {"=WORKDAY(DATE(2024,3,4), 1000)", num(serial(2024, 3, 4) + 1400)},
        {"=WORKDAY(DATE(2024,3,4), -1000)", num(serial(2024, 3, 4) - 1400)},
        {"=WORKDAY.INTL(DATE(2024,3,4), 1, \"1111111\")", err(CellError::value)},
        {"=WORKDAY(DATE(2024,3,4), 4000000)", err(CellError::num)},
        {"=WORKDAY(1, -5)", err(CellError::num)},
        {"=WORKDAY.INTL(DATE(2024,3,8), 1, 7)", num(serial(2024, 3, 10))},
        {"=WORKDAY.INTL(DATE(2024,3,8), 1, , K1)", num(serial(2024, 3, 11))},
    });
}

}  // namespace
}  // namespace FunctionsText::Testing
