#include "MLXRunnerProtocol/LineBuffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MLXRunnerProtocol/RunnerProtocol.hpp"

using MLXRunnerProtocol::LineBuffer;
using Lines = std::vector<std::string>;

namespace {

Lines linesOf(LineBuffer& buffer, std::string_view bytes) {
    Lines lines;
    buffer.append(bytes, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

}  // namespace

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
        for (std::size_t i = 0; i < c.chunks.size(); ++i) EXPECT_EQ(linesOf(buffer, c.chunks[i]), c.expected[i]);
        EXPECT_EQ(buffer.pending(), c.pending);
        EXPECT_FALSE(buffer.overflowed());
    }
}

TEST(LineBuffer, CapAppliesToTheUnfinishedTailOnly) {
    LineBuffer full(4);
    EXPECT_EQ(linesOf(full, "abcd"), Lines{});
    EXPECT_FALSE(full.overflowed());
    EXPECT_EQ(full.pending(), "abcd");
    EXPECT_EQ(linesOf(full, "e"), Lines{});
    EXPECT_TRUE(full.overflowed());
    EXPECT_EQ(full.pending(), "");

    LineBuffer over(4);
    EXPECT_EQ(linesOf(over, "abcde"), Lines{});
    EXPECT_TRUE(over.overflowed());
    // The rest of the discarded line comes out as a line of its own; the flag stays set.
    EXPECT_EQ(linesOf(over, "x\ny\n"), (Lines{"x", "y"}));
    EXPECT_TRUE(over.overflowed());

    // A complete line longer than the cap within one append is returned whole, even when the tail
    // after it overflows.
    LineBuffer whole(4);
    EXPECT_EQ(linesOf(whole, "abcdefgh\n123456"), Lines{"abcdefgh"});
    EXPECT_TRUE(whole.overflowed());
}

TEST(LineBuffer, LongLinesAcrossChunksComeOutWholeAndTheBufferIsReused) {
    // Lines of several megabytes grow the buffer past the part it keeps after a long line; the second
    // one is assembled in the same memory after it was given back.
    auto patterned = [](std::size_t n, char seed) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + static_cast<std::size_t>(seed)) % 26);
        return s;
    };
    const std::string first = patterned(5 << 20, 1), second = patterned(3 << 20, 2);
    const std::string stream = first + "\nshort\n" + second + "\n" + "tail";
    LineBuffer buffer(MLXRunnerProtocol::RunnerProtocol::maxLineBytes);
    Lines lines;
    for (std::size_t at = 0; at < stream.size(); at += 65536)
        for (auto& l : linesOf(buffer, std::string_view(stream).substr(at, 65536))) lines.push_back(std::move(l));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0] == first);
    EXPECT_EQ(lines[1], "short");
    EXPECT_TRUE(lines[2] == second);
    EXPECT_EQ(buffer.pending(), "tail");
    EXPECT_FALSE(buffer.overflowed());
}
