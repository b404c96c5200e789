#include "MLXRunnerProtocol/LineBuffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MLXRunnerProtocol/RunnerProtocol.hpp"

using MLXRunnerProtocol::LineBuffer;
using Lines = std::vector<std::string>;

TEST(LineBuffer, SplitsChunksIntoLines) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<Lines> expected;  // per append
        std::string pending;
    };
    const Case cases[] = {
        {"two lines in one chunk", {"{\"a\":1}\n{\"b\":2}\n"}, {{"{\"a\":1}", "{\"b\":2}"}}, ""},
        {"one line over three chunks", {"{\"a\"", ":1", "}\nrest"}, {{}, {}, {"{\"a\":1}"}}, "rest"},
        {"only line feeds", {"\n\n\n"}, {{}}, ""},
        {"empty lines skipped", {"\nx\n\ny\n"}, {{"x", "y"}}, ""},
        {"carriage return kept", {"x\r\n"}, {{"x\r"}}, ""},
        {"tail joins the next line", {"ab", "c\nd"}, {{}, {"abc"}}, "d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineBuffer buffer(MLXRunnerProtocol::RunnerProtocol::maxLineBytes);
        for (std::size_t i = 0; i < c.chunks.size(); ++i) EXPECT_EQ(buffer.append(c.chunks[i]), c.expected[i]);
        EXPECT_EQ(buffer.pending(), c.pending);
        EXPECT_FALSE(buffer.overflowed());
    }
}

TEST(LineBuffer, CapAppliesToTheUnfinishedTailOnly) {
    LineBuffer full(4);
    EXPECT_EQ(full.append("abcd"), Lines{});
    EXPECT_FALSE(full.overflowed());
    EXPECT_EQ(full.pending(), "abcd");
    EXPECT_EQ(full.append("e"), Lines{});
    EXPECT_TRUE(full.overflowed());
    EXPECT_EQ(full.pending(), "");

    LineBuffer over(4);
    EXPECT_EQ(over.append("abcde"), Lines{});
    EXPECT_TRUE(over.overflowed());
    // The rest of the discarded line comes out as a line of its own; the flag stays set.
    EXPECT_EQ(over.append("x\ny\n"), (Lines{"x", "y"}));
    EXPECT_TRUE(over.overflowed());

    // A complete line longer than the cap within one append is returned whole, even when the tail
    // after it overflows.
    LineBuffer whole(4);
    EXPECT_EQ(whole.append("abcdefgh\n123456"), Lines{"abcdefgh"});
    EXPECT_TRUE(whole.overflowed());
}
