/*
 * Checks small value utilities mostly by round trips: text or fields go in, come back through the
 * opposite call, and are compared with literal results. Rejected input shows up in two ways, as an
 * empty optional from the UUID and Base64 parsers and as an exception carrying a fixed message
 * from the JSON readers. The tests share no fixture and can run in any order, though the UUID ones
 * draw on random bytes that the process keeps between calls.
 */
#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Platform/Base64.hpp"
#include "Platform/Calendar.hpp"
#include "Platform/Clock.hpp"
#include "Platform/Json.hpp"
#include "Platform/Uuid.hpp"

using namespace Platform;

TEST(Uuid, TextForm) {
    Uuid u = Uuid::random();
    std::string s = u.string();
    ASSERT_EQ(s.size(), 36u);
    // Index 14 is the first digit of the third group (8 + 1 + 4 + 1), which holds the version;
    // random UUIDs are version 4.
    EXPECT_EQ(s[14], '4');
    EXPECT_EQ(Uuid::fromString(s), u);
    for (char c : s) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-');
    // Parsing takes lower case and does not insist on version 4: the third group here starts with
    // 8.
    auto parsed = Uuid::fromString("0123abcd-4567-89ef-0123-456789abcdef");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->string(), "0123ABCD-4567-89EF-0123-456789ABCDEF");
    // The braced text is also 36 characters long, so a length check alone would let it through.
    for (auto bad : {"", "0123abcd-4567-89ef-0123-456789abcde", "0123abcd_4567-89ef-0123-456789abcdef",
                     "0123abcg-4567-89ef-0123-456789abcdef", "{0123abcd-4567-89ef-0123-456789abcd}"})
        EXPECT_EQ(Uuid::fromString(bad), std::nullopt) << bad;
    std::set<Uuid> many;
    for (int i = 0; i < 1000; ++i) many.insert(Uuid::random());
    EXPECT_EQ(many.size(), 1000u);
}

// Random bytes are drawn ahead in batches; a forked child must not repeat the ones its parent hands out next.
TEST(Uuid, AForkedChildDoesNotRepeatItsParent) {
    (void)Uuid::random();  // the parent now holds bytes drawn ahead
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto bytes = Uuid::random().bytes();
        // Sixteen bytes fit a pipe's atomic write, so the parent's single read gets them whole.
        const bool written = ::write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::_exit(written ? 0 : 1);
    }
    std::array<std::uint8_t, 16> fromChild{};
    EXPECT_EQ(::read(fds[0], fromChild.data(), fromChild.size()), 16);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    ::close(fds[1]);
    // The parent draws nothing between the fork and this line, so a child still using its copy of
    // the batch would have sent exactly this value.
    EXPECT_NE(Uuid(fromChild), Uuid::random());
}

TEST(Base64, RoundTripsAndRejects) {
    // Lengths 1, 2 and 3 cover each padding case: "f" is 01100110, split into 011001 (Z) and 10
    // filled up to 100000 (g), then two signs of padding.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, coded] : cases) {
        EXPECT_EQ(base64Encode(plain), coded);
        EXPECT_EQ(base64Decode(coded), plain);
    }
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
    // In turn: a short group, one symbol with only 6 bits, data after padding, a foreign
    // character, a space, and padding in front.
    for (auto bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v!A==", "Zm 9v", "=Zg="})
        EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
}

TEST(Clock, Monotonic) {
    auto a = uptimeNanoseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto b = uptimeNanoseconds();
    // Only a lower bound holds, since a sleep may overrun on a busy machine.
    EXPECT_GE(b - a, 2'000'000u);
}

TEST(Calendar, FieldsAndRollover) {
    CivilFields f;
    f.year = 2024;
    f.month = 2;
    f.day = 30;   // rolls over to 1 March
    f.hour = 25;  // and on to 2 March, 01:00
    auto instant = instantFromCivil(f, "UTC");
    ASSERT_TRUE(instant);
    auto back = civilFields(*instant, "UTC");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->month, 3);
    EXPECT_EQ(back->day, 2);
    EXPECT_EQ(back->hour, 1);
    // Proleptic Gregorian far in the past, including year 0 (1 BC).
    f = CivilFields{};
    f.year = 0;
    f.month = 3;
    f.day = 1;
    auto old = civilFields(*instantFromCivil(f, "UTC"), "UTC");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->year, 0);
    EXPECT_EQ(old->month, 3);
    EXPECT_EQ(old->day, 1);
    // A time zone offset applies.
    f = CivilFields{};
    f.year = 2024;
    f.month = 7;
    f.day = 1;
    f.hour = 12;
    // Paris is two hours ahead of UTC in July, so noon becomes 10; the winter offset would give
    // 11.
    auto paris = instantFromCivil(f, "Europe/Paris");
    auto utc = civilFields(*paris, "UTC");
    EXPECT_EQ(utc->hour, 10);
    EXPECT_FALSE(defaultTimeZoneID().empty());
    // Sub-millisecond parts survive.
    Instant t{std::chrono::duration<double>(1.2345678)};
    // Cutting to milliseconds would give 234,000,000, far outside the tolerance of 1000 ns left
    // for rounding.
    EXPECT_NEAR(static_cast<double>(civilFields(t, "UTC")->nanosecond), 234'567'800.0, 1000.0);
}

TEST(Json, StrictDecoding) {
    auto j = nlohmann::json::parse(R"({"a":1,"b":2.0,"c":2.5,"d":true,"e":"x","n":null})");
    EXPECT_EQ(Json::getInteger(Json::member(j, "a")), 1);
    // A float with a whole value counts as an integer; 2.5 is refused rather than rounded.
    EXPECT_EQ(Json::getInteger(Json::member(j, "b")), 2);
    EXPECT_THROW(Json::getInteger(Json::member(j, "c")), JsonDecodeError);
    EXPECT_THROW(Json::getInteger(Json::member(j, "d")), JsonDecodeError);
    EXPECT_THROW(Json::getBool(Json::member(j, "a")), JsonDecodeError);
    EXPECT_EQ(Json::getString(Json::member(j, "e")), "x");
    // A null member counts as absent: the required lookup throws and the optional one gives a null
    // pointer.
    EXPECT_THROW(Json::member(j, "n"), JsonDecodeError);
    EXPECT_EQ(Json::optionalMember(j, "n"), nullptr);
    EXPECT_EQ(Json::optionalMember(j, "zz"), nullptr);
    try {
        Json::member(j, "missing");
        FAIL();
    } catch (const JsonDecodeError& e) {
        EXPECT_STREQ(e.what(), "No value associated with key \"missing\".");
    }
    try {
        Json::singleKey(j);
        FAIL();
    } catch (const JsonDecodeError& e) {
        EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
    auto one = nlohmann::json::parse(R"({"cells":{"_0":3}})");
    auto [key, value] = Json::singleKey(one);
    EXPECT_EQ(key, "cells");
    EXPECT_EQ(Json::getInteger(Json::member(*value, "_0")), 3);
    // 300 lies outside 0 to 255 and must throw, not wrap to 44 as a narrowing to one byte would.
    EXPECT_THROW(Json::getInteger(nlohmann::json(300), 0, 255), JsonDecodeError);
}
