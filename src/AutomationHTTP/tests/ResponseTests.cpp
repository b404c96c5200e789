/*
 * Tests the text that goes out to clients and records: the JSON envelope around results and
 * errors, retry headers, server-sent event frames and timestamps. Most cases compare whole
 * strings, so member order, spacing and rounding are all part of what is fixed here. Time
 * formatting is also compared with a second, independent formatter over pseudo-random instants.
 */
#include <cstdio>

#include <gtest/gtest.h>

#include "AutomationHTTP/Response.hpp"
#include "AutomationHTTP/SSE.hpp"
#include "AutomationHTTP/Time.hpp"

using namespace AutomationHTTP;

namespace {
std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }
}  // namespace

TEST(Envelope, WritesTheFixedMemberOrderAndRoundedTiming) {
    // The members of the result are sorted by name, while those of the envelope keep their own
    // fixed order.
    EXPECT_EQ(text(Envelope::success("req_1", JSONValue::object({{"b", 1}, {"a", 2}}), std::nullopt, 0.4124)),
              R"({"requestId":"req_1","ok":true,"result":{"a":2,"b":1},"timing":{"ms":0.412}})");
    // Absence of a revision is nullopt and not zero, so revision 0 is still written. Whole
    // milliseconds keep their .0.
    EXPECT_EQ(text(Envelope::success("r", JSONValue(), std::int64_t(0), 1500)),
              R"({"requestId":"r","ok":true,"result":null,"timing":{"ms":1500.0},"revision":0})");
    // A negative duration is written as 0.0, and an error without details still has the member, as
    // null.
    EXPECT_EQ(text(Envelope::failure("r", APIError::badRequest("Request body is empty", "invalid_json"), -3.2)),
              R"({"requestId":"r","ok":false,"error":{"code":"invalid_json","details":null,"message":"Request body is empty"},"timing":{"ms":0.0}})");
    EXPECT_EQ(Envelope::roundedMilliseconds(1.23456), 1.235);
    EXPECT_EQ(Envelope::roundedMilliseconds(2.0004), 2.0);
}

TEST(APIError, RetryTimesAreAtLeastOneSecond) {
    auto limited = APIError::tooManyRequests("Too many requests", "rate_limited", 0);
    EXPECT_EQ(limited.headers["Retry-After"], "1");
    EXPECT_EQ(limited.details->text(), R"({"retryAfterSeconds":1})");
    EXPECT_FALSE(APIError::unavailable("x", "y").headers.contains("Retry-After"));
    EXPECT_EQ(APIError::unavailable("x", "y", 7).headers["Retry-After"], "7");
}

TEST(SSEEvent, FramesNamesIdsAndDataLines) {
    struct Case {
        SSEEvent event;
        std::string frame;
    };
    // LF, CRLF and a lone CR each end a data line, and text that ends in a break gets one more,
    // empty data line. Names and ids must stay on one line, so a break in them becomes a space.
    // The id holds a NUL, hence its explicit length of 4; the NUL leaves nothing in the frame.
    const std::vector<Case> cases{
        {{"progress", "a\nb", std::nullopt}, "event: progress\ndata: a\ndata: b\n\n"},
        {{std::nullopt, "a\r\nb\rc\n", std::nullopt}, "data: a\ndata: b\ndata: c\ndata: \n\n"},
        {{"x\ny", "", std::string("i\n\0d", 4)}, "event: x y\nid: i d\ndata: \n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.event.encoded(), c.frame);
    EXPECT_EQ(SSEWriter::commentFrame(""), ": \n\n");
    // CR and LF are replaced one by one here, so a CRLF leaves two spaces and the comment cannot
    // spill into a new field.
    EXPECT_EQ(SSEWriter::commentFrame("a\r\nb"), ": a  b\n\n");

    std::string sent;
    Platform::CancellationToken token;
    SSEWriter writer([&](std::string_view f) { sent += f; }, token);
    writer.sendJSON("job", JSONValue::object({{"b", 1}, {"a", "x"}}));
    EXPECT_EQ(sent, "event: job\ndata: {\"a\":\"x\",\"b\":1}\n\n");
    // The writer shares its state with this token: once it is cancelled, the next frame throws
    // instead of being sent.
    token.cancel();
    EXPECT_THROW(writer.comment(""), Platform::Cancelled);
}

TEST(Time, FormatsRecordsAndHTTPDates) {
    using namespace std::chrono;
    // Milliseconds are cut off, not rounded: 900 ms is still second 0.
    EXPECT_EQ(HTTPDate::format(Timestamp(milliseconds(900))), "Thu, 01 Jan 1970 00:00:00 GMT");
    auto t = ISO8601::parse("2025-03-04T05:06:07.890Z");
    ASSERT_TRUE(t);
    EXPECT_EQ(ISO8601::string(*t), "2025-03-04T05:06:07.890Z");
    EXPECT_EQ(ISO8601::stringWholeSeconds(*t), "2025-03-04T05:06:07Z");
    auto far = ISO8601::parse("9999-12-31T23:59:59Z");  // 64-bit milliseconds reach it without overflow
    ASSERT_TRUE(far);
    EXPECT_EQ(ISO8601::string(*far), "9999-12-31T23:59:59.000Z");
    // The offset is taken off to reach UTC: 01:00 at +01:00 is midnight.
    EXPECT_EQ(ISO8601::string(*ISO8601::parse("2025-01-01T01:00:00+01:00")), "2025-01-01T00:00:00.000Z");
    for (const char* bad : {"2025-02-30T00:00:00Z", "2025-01-01 00:00:00Z", "2025-01-01T24:00:00Z", "x"}) {
        EXPECT_FALSE(ISO8601::parse(bad)) << bad;
    }
}

TEST(Time, RecordTimesOfAnyYearAreWrittenWithTheirFieldsInPlace) {
    using namespace std::chrono;
    const auto reference = [](Timestamp t) {
        // Rounding down, not towards zero, keeps the time within the day non-negative before 1970:
        // -1 ms falls on day -1 with 86,399,999 ms gone, which gives 23:59:59.999.
        const auto days = floor<std::chrono::days>(t);
        const year_month_day ymd{days};
        const auto within = (t - days).count();
        char buffer[64];
        // A width of 4 is a minimum and counts the sign, so year 10000 takes five characters and
        // year -1 becomes -001.
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<int>(ymd.year()),
                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                      static_cast<long long>(within / 3600000), static_cast<long long>(within / 60000 % 60),
                      static_cast<long long>(within / 1000 % 60), static_cast<long long>(within % 1000));
        return std::string(buffer);
    };
    EXPECT_EQ(ISO8601::string(Timestamp(milliseconds(0))), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(ISO8601::string(Timestamp(milliseconds(-1))), "1969-12-31T23:59:59.999Z");
    const auto at = [](int y, unsigned m, unsigned d) { return Timestamp(sys_days(year(y) / m / d).time_since_epoch()); };
    EXPECT_EQ(ISO8601::string(at(0, 1, 1)), "0000-01-01T00:00:00.000Z");
    EXPECT_EQ(ISO8601::string(at(10000, 1, 1)), "10000-01-01T00:00:00.000Z");
    EXPECT_EQ(ISO8601::string(at(-1, 12, 31) + milliseconds(86'399'999)), "-001-12-31T23:59:59.999Z");
    // The fixed seed gives the same 2000 instants on each run, so a failure can be repeated from
    // the printed milliseconds.
    std::uint64_t state = 12345;
    for (int i = 0; i < 2000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto span = 400'000'000'000'000LL;  // about ±12,700 years around 1970
        // The shift leaves 53 bits, so the cast cannot turn negative; the remainder less the span
        // then lies from -span to span - 1.
        const auto ms = static_cast<long long>(state >> 11) % (2 * span) - span;
        const Timestamp t{milliseconds(ms)};
        EXPECT_EQ(ISO8601::string(t), reference(t)) << ms;
    }
}
