// The value formats of the AI interface and the usage report built from a ledger the test writes: two
// weeks of requests by several providers and models, a corrupt line and absurd figures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <tuple>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>

#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/UsageReport.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace AIModelsUI;
using DiduzAI::UsageRecord;
using HalyxCore::ProviderKind;
using namespace std::chrono;

TEST(AIFormat, CountsMoneyContextAndSizesReadTheSameEverywhere) {
    // Counts below 10,000 are written out with grouping, larger ones in thousands or millions with
    // at most one decimal. The unit is chosen before rounding: 999,950 is 999.95 thousand and
    // reads "1000K", not "1M". There is no step above millions, and a negative count is never
    // shortened.
    const std::pair<std::int64_t, const char*> tokenCases[] = {
        {0, "0"},           {9'999, "9,999"},     {10'000, "10K"},      {12'345, "12.3K"},       {999'949, "999.9K"},
        {999'950, "1000K"}, {1'000'000, "1M"},    {1'250'000, "1.3M"},  {2'000'000'000, "2000M"}, {1'234'567'890, "1,234.6M"},
        {-25'000, "-25,000"}};
    for (const auto& [n, text] : tokenCases) EXPECT_EQ(AIFormat::tokens(n, "en_US"), text) << n;
    // The locale changes the decimal separator but not the K, unlike the compact format further
    // down, which takes the locale's own suffix.
    EXPECT_EQ(AIFormat::tokens(12'345, "fr_FR"), "12,3K");

    // Amounts under one cent get four decimals so they don't collapse to "$0.00"; zero itself and
    // anything from 0.01 up get two. The size is judged without the sign, hence four decimals for
    // -0.005.
    EXPECT_EQ(AIFormat::usd(0, "en_US"), "$0.00");
    EXPECT_EQ(AIFormat::usd(0.004, "en_US"), "$0.0040");
    EXPECT_EQ(AIFormat::usd(0.01, "en_US"), "$0.01");
    EXPECT_EQ(AIFormat::usd(12.5, "en_US"), "$12.50");
    EXPECT_EQ(AIFormat::usd(-0.005, "en_US"), "-$0.0050");
    EXPECT_EQ(AIFormat::usd(std::nan(""), "en_US"), "—");
    // What the C locale (LANG=C.UTF-8) gives ICU: figures as in US English, not "$ 1234.50".
    for (const char* posix : {"en_US_POSIX", "root"}) {
        EXPECT_EQ(AIFormat::usd(1234.5, posix), "$1,234.50") << posix;
        EXPECT_EQ(AIFormat::tokens(9'999, posix), "9,999") << posix;
    }
    // Without a locale argument the format reads ICU's process-wide default, so the default is
    // swapped for one call and then restored for the tests that follow.
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
    EXPECT_EQ(AIFormat::usd(0.6), "$0.60");
    icu::Locale::setDefault(before, status);

    // Compact counts: the locale's own short notation, rounded as ICU rounds it.
    const std::tuple<std::int64_t, const char*, const char*> compactCases[] = {
        {0, "en_US", "0"},
        {999, "en_US", "999"},
        {2'123, "en_US", "2.1K"},
        {12'345, "en_US", "12K"},
        {3'400'000, "en_US", "3.4M"},
        {2'123, "fr_FR", "2,1\u00a0k"},
        {3'400'000, "fr_FR", "3,4\u00a0M"}};
    // Compact notation rounds more coarsely than the token format: 12,345 gives "12K" here and
    // "12.3K" there, and a decimal appears only beside a single leading digit, as in "2.1K".
    for (const auto& [n, locale, text] : compactCases)
        EXPECT_EQ(AIFormat::compact(n, locale), text) << n << " " << locale;

    // A context size follows the token format, in steps of 1,000 and not 1,024: 131,072 becomes
    // 131.1K, while 8,192 is under 10,000 and stays written out.
    EXPECT_EQ(AIFormat::context(std::nullopt, "en_US"), "Context unknown");
    EXPECT_EQ(AIFormat::context(131'072, "en_US"), "131.1K context");
    EXPECT_EQ(AIFormat::context(8'192, "en_US"), "8,192 context");

    // Binary units: one byte short of 2^30 is still counted in megabytes and rounds up to 1,024
    // MB; the next byte switches to gigabytes. Negative sizes read as zero.
    EXPECT_EQ(AIFormat::bytes(1'073'741'823, "en_US"), "1,024 MB");
    EXPECT_EQ(AIFormat::bytes(1'073'741'824, "en_US"), "1 GB");
    EXPECT_EQ(AIFormat::bytes(-5, "en_US"), AIFormat::bytes(0, "en_US"));
    // Disk sizes use decimal units instead, so 1,500,000,000 bytes is exactly 1.5 GB.
    EXPECT_EQ(AIFormat::disk(1'500'000'000, "en_US"), "1.5 GB");
    EXPECT_EQ(AIFormat::disk(350'000, "en_US"), "350 KB");
    EXPECT_EQ(AIFormat::disk(-1, "en_US"), AIFormat::disk(0, "en_US"));
}

TEST(AIFormat, FiguresFromOutsideAreClampedOrShownAsADash) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    EXPECT_EQ(AIFormat::seconds(1.5, "en_US"), "1.50 s");
    EXPECT_EQ(AIFormat::seconds(std::nullopt, "en_US"), "—");
    EXPECT_EQ(AIFormat::seconds(inf, "en_US"), "—");
    EXPECT_EQ(AIFormat::seconds(-3, "en_US"), "0.00 s");
    EXPECT_EQ(AIFormat::speed(42.46, "en_US"), "42.5 tokens/s");
    EXPECT_EQ(AIFormat::speed(nan, "en_US"), "—");
    // The input is a fraction and the result a whole percentage held within 0 to 100; NaN gives 0
    // because an integer cannot show a dash.
    EXPECT_EQ(AIFormat::percent(1.7), 100);
    EXPECT_EQ(AIFormat::percent(-0.2), 0);
    EXPECT_EQ(AIFormat::percent(nan), 0);
    // The upper bound is the largest 32-bit signed integer. Clamping has to come before the
    // conversion, since casting an out-of-range double to an integer is undefined.
    EXPECT_EQ(AIFormat::clampSeconds(1e300), 2147483647);
    EXPECT_EQ(AIFormat::clampSeconds(-inf), 0);
    EXPECT_EQ(AIFormat::saturatingAdd(std::numeric_limits<std::int64_t>::max(), 5), std::numeric_limits<std::int64_t>::max());
    // Cuts fall between user-perceived characters: the flag stays whole.
    EXPECT_EQ(AIFormat::cut("ab\U0001F1EB\U0001F1F7cd", 3), "ab\U0001F1EB\U0001F1F7…");
    // The ellipsis appears only when something was removed; a text of exactly the limit comes back
    // unchanged.
    EXPECT_EQ(AIFormat::cut("abc", 3), "abc");
}

// Output tokens are derived as half the input, so 100 in means 50 out, and a record without an
// input count has no output count either.
UsageRecord record(ProviderKind p, std::string model, system_clock::time_point at, std::optional<std::int64_t> in,
                   std::optional<double> cost, UsageRecord::CostKind kind, std::optional<std::string> endpoint = std::nullopt) {
    UsageRecord r;
    r.id = Platform::Uuid::random();
    r.startedAt = at;
    r.provider = p;
    r.endpointID = std::move(endpoint);
    r.modelID = std::move(model);
    r.inputTokens = in;
    r.outputTokens = in ? std::optional<std::int64_t>(*in / 2) : std::nullopt;
    r.costUSD = cost;
    r.costKind = kind;
    return r;
}

// A fixed zone keeps the expected days independent of the machine's own; Berlin is one hour ahead
// of UTC in winter and two in summer.
constexpr const char* zone = "Europe/Berlin";

// 2025-01-01 12:00 in Berlin.
system_clock::time_point noon(int daysBack) { return sys_days{2025y / 1 / 1} + 11h - days(daysBack); }

TEST(UsageReport, TwoWeeksOfALedgerSumByProviderModelAndDayAndSurviveBadLines) {
    TestSupport::TempDir dir;
    {
        // The inner block closes the stream, so every line is flushed before the ledger reads the
        // file.
        std::ofstream out(dir.path / "ai-usage.jsonl");
        for (int d = 0; d < 14; ++d) {
            out << DiduzAI::toJSON(record(ProviderKind::openAI, "gpt-a", noon(d), 100, 0.02, UsageRecord::CostKind::reported)).dump() << "\n";
            out << DiduzAI::toJSON(record(ProviderKind::anthropic, "claude-b", noon(d), 50, 0.01, UsageRecord::CostKind::estimated)).dump() << "\n";
        }
        // The on-device cost of 3.0 must stay out of the estimated sum, which is checked below to
        // be exactly the fourteen estimates of 0.01.
        auto failed = record(ProviderKind::mlx, "tiny", noon(0), std::nullopt, 3.0, UsageRecord::CostKind::onDevice);
        failed.errorCategory = "timeout";
        out << DiduzAI::toJSON(failed).dump() << "\n";
        out << "{\"id\": \"not a record\"\n";
        // A count beyond any 64-bit integer does not decode: the line is skipped, not wrapped.
        auto huge = DiduzAI::toJSON(record(ProviderKind::openAI, "gpt-a", noon(0), 1, 0.0, UsageRecord::CostKind::reported));
        huge["inputTokens"] = 1e30;
        out << huge.dump() << "\n";
        // Absurd figures: tokens near the 64-bit limit twice, a negative count, a gigantic cost twice.
        for (int i = 0; i < 2; ++i)
            out << DiduzAI::toJSON(record(ProviderKind::custom, "m", noon(0), std::numeric_limits<std::int64_t>::max() - 1, 1e308,
                                          UsageRecord::CostKind::reported, "ep1"))
                       .dump()
                << "\n";
        out << DiduzAI::toJSON(record(ProviderKind::custom, "m", noon(0), -500, -2.0, UsageRecord::CostKind::estimated, "ep2")).dump()
            << "\n";
    }
    DiduzAI::UsageLedger ledger(dir.path, zone);
    const auto records = ledger.records();
    // Two records a day for 14 days, the failed one, and three for the custom endpoints.
    ASSERT_EQ(records.size(), 28u + 1u + 3u) << "the corrupt line and the one beyond range are skipped";
    const auto report = UsageReport::make(records, zone);

    EXPECT_EQ(report.total.requests, 32);
    EXPECT_EQ(report.total.failed, 1);
    EXPECT_EQ(report.total.onDeviceRequests, 1);
    EXPECT_EQ(report.total.inputTokens, std::numeric_limits<std::int64_t>::max()) << "saturated, not wrapped";
    // Two costs of 1e308 add up to more than a double can hold, so a plain sum would be infinite.
    EXPECT_TRUE(std::isfinite(report.total.reportedUSD));
    EXPECT_GE(report.total.reportedUSD, 1e308);
    EXPECT_DOUBLE_EQ(report.total.estimatedUSD, 14 * 0.01) << "a negative cost adds nothing";
    EXPECT_DOUBLE_EQ(report.total.failureFraction(), 1.0 / 32);

    // Lines are ordered by request count, highest first, with ties broken by label: 14, 14, 3 and
    // 1.
    ASSERT_EQ(report.byProvider.size(), 4u);
    EXPECT_EQ(report.byProvider[0].label, "Anthropic");  // 14 requests each: by display name
    EXPECT_EQ(report.byProvider[1].label, "OpenAI");
    // One line for the provider kind, whichever endpoints its records went to.
    EXPECT_EQ(report.byProvider[2].id, "custom");
    EXPECT_EQ(report.byProvider[2].label, "Custom endpoint");
    EXPECT_EQ(report.byProvider[2].requests, 3) << "endpoints ep1 and ep2 together";
    EXPECT_EQ(report.byProvider[2].inputTokens, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(report.byProvider[3].label, "Local model");
    // One model id under two endpoints: two lines with the same label.
    const auto sameLabel = std::ranges::count_if(report.byModel, [](const UsageRow& r) { return r.label == "m"; });
    // The endpoint is part of a model line's identity, so ep1 with two requests and ep2 with one
    // are not merged.
    EXPECT_EQ(sameLabel, 2);

    ASSERT_EQ(report.byDay.size(), 14u);
    EXPECT_EQ(report.byDay.front().id, "2025-01-01");
    EXPECT_EQ(report.byDay[1].id, "2024-12-31") << "newest first, across the year";
    EXPECT_EQ(report.byDay.back().id, "2024-12-19");
    // The first day holds its two regular records, the failed one and the three custom ones.
    EXPECT_EQ(report.byDay.front().requests, 2 + 1 + 3);
    EXPECT_TRUE(UsageReport::make({}, zone).empty());
}

TEST(UsageReport, DaysAreGregorianInTheUsersZoneWhateverTheLocalesCalendar) {
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    // In the Buddhist calendar 2025 is the year 2568, so a key built with the default locale's
    // calendar would carry the wrong year and no longer match.
    icu::Locale::setDefault(icu::Locale("th_TH@calendar=buddhist"), status);
    const auto lateInBerlin = sys_days{2024y / 12 / 31} + 23h + 30min;  // 00:30 on 1 January in Berlin
    EXPECT_EQ(UsageReport::dayKey(lateInBerlin, zone), "2025-01-01");
    EXPECT_EQ(UsageReport::dayKey(lateInBerlin, "UTC"), "2024-12-31");
    icu::Locale::setDefault(before, status);

    // Periods start at local midnight, stepped by calendar days (a daylight-saving change in between).
    const auto now = sys_days{2025y / 4 / 1} + 10h;
    // Now is 12:00 in Berlin on summer time, so local midnight is 22:00 UTC the evening before.
    EXPECT_EQ(periodStart(UsagePeriod::today, now, zone), sys_days{2025y / 3 / 31} + 22h);
    // The week is today and the six days before it, starting on 26 March. Clocks changed on 30
    // March, so that midnight is 23:00 UTC; stepping back six times 24 hours would land an hour
    // early.
    EXPECT_EQ(periodStart(UsagePeriod::week, now, zone), sys_days{2025y / 3 / 25} + 23h);
    EXPECT_EQ(periodStart(UsagePeriod::all, now, zone), std::nullopt);
    // Raw names match case-sensitively, and an unknown one gives no period instead of a default.
    EXPECT_EQ(usagePeriodFromRaw("month"), UsagePeriod::month);
    EXPECT_EQ(usagePeriodFromRaw("Month"), std::nullopt);
}

}  // namespace
