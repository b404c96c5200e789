/*
 * Checks how a parser splits streamed model text into reasoning and answer segments when the
 * markers between them may arrive in pieces. Chunks go through consume in order; finish then
 * releases what is still held back and tells whether the reasoning was left open. The tables
 * compare merged output through run and owned, so they do not depend on where the parser cuts its
 * segments, while the first test calls consume directly to pin what each chunk yields.
 */
#include "MLXRunnerProtocol/ReasoningParser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using MLXRunnerProtocol::ReasoningMarker;
using MLXRunnerProtocol::ReasoningParser;
using Seg = ReasoningParser::Segment;
using Segs = std::vector<Seg>;

namespace {

ReasoningParser thinkParser(bool inside = false) { return ReasoningParser({ReasoningMarker::think()}, inside); }

// Every chunk through one parser, then finish: all segments merged into texts of their own, as a caller
// would send them.
struct Owned {
    Seg::Kind kind;
    std::string text;
    bool operator==(const Owned&) const = default;
};
using OwnedSegs = std::vector<Owned>;

// Copies without merging, so an expected list with two neighbours of the same kind could never
// equal what run returns.
OwnedSegs owned(const Segs& segs) {
    OwnedSegs out;
    for (const auto& s : segs) out.push_back({s.kind, std::string(s.text)});
    return out;
}

// The parser is taken by reference so that a test can still ask it for its counts after the stream
// has ended.
OwnedSegs run(ReasoningParser& p, const std::vector<std::string>& chunks, bool* unterminated = nullptr) {
    OwnedSegs all;
    auto add = [&](const Segs& segs) {
        for (const auto& s : segs) {
            // Joins neighbours of one kind: the chunks "Hello" and " <think>x</think>" come out as
            // a single answer.
            if (!all.empty() && all.back().kind == s.kind)
                all.back().text += s.text;
            else
                all.push_back({s.kind, std::string(s.text)});
        }
    };
    for (const auto& c : chunks) add(p.consume(c));
    // Text held as a possible marker, such as a lone "<thi", appears only here, so the rest must
    // be added after the last chunk.
    auto [rest, open] = p.finish();
    add(rest);
    if (unterminated) *unterminated = open;
    return all;
}

}  // namespace

TEST(ReasoningParser, MarkersSplitAcrossChunksAreNeverEmitted) {
    auto p = thinkParser();
    EXPECT_EQ(p.consume("<th"), Segs{});
    EXPECT_EQ(p.consume("ink>\n\nLet me see"), Segs{Seg::reasoning("Let me see")});
    // The two trailing spaces are held because a close marker may follow; when it does, they are
    // dropped.
    EXPECT_EQ(p.consume(" more  "), Segs{Seg::reasoning(" more")});
    EXPECT_EQ(p.consume("</th"), Segs{});
    EXPECT_EQ(p.consume("ink>\n\nThe answer."), Segs{Seg::answer("The answer.")});
    EXPECT_TRUE(p.separatedByParser());
    EXPECT_TRUE(p.closedReasoning());
    // "Let me see" gives 10 and " more" gives 5; the marker and the trimmed whitespace are not
    // counted.
    EXPECT_EQ(p.reasoningCharacters(), 15);

    auto whole = thinkParser();
    EXPECT_EQ(whole.consume("<think>\n\nLet me see more  </think>\n\nThe answer."),
              (Segs{Seg::reasoning("Let me see more"), Seg::answer("The answer.")}));
}

TEST(ReasoningParser, WholeStreams) {
    struct Case {
        const char* name;
        // True starts the parser within reasoning, where one open marker at the start is still
        // skipped.
        bool inside;
        std::vector<std::string> chunks;
        Segs expected;
        bool unterminated;
    };
    // In the never closed case finish gives back the partial "</thi" as reasoning, but without the
    // two spaces after it.
    const Case cases[] = {
        {"plain answer, later marker is text", false, {"Hello", " <think>x</think>"},
         {Seg::answer("Hello <think>x</think>")}, false},
        {"leading whitespace kept without a marker", false, {"  ", "Hi"}, {Seg::answer("  Hi")}, false},
        {"start of a marker that turns out not to be one", false, {"<", "b>bold"}, {Seg::answer("<b>bold")}, false},
        {"answer trimmed after close until text", false, {"<think>r</think>", "\n", " \nA"},
         {Seg::reasoning("r"), Seg::answer("A")}, false},
        {"inside: repeated open skipped once", true, {"\n<think>a <think> b</think>c"},
         {Seg::reasoning("a <think> b"), Seg::answer("c")}, false},
        {"inside: partial open held until decided", true, {"<thi", "nk>r</think>a"},
         {Seg::reasoning("r"), Seg::answer("a")}, false},
        {"inside: never closed", true, {"all reasoning", " </thi  "}, {Seg::reasoning("all reasoning </thi")}, true},
        {"undecided at finish: partial open is answer", false, {"<thi"}, {Seg::answer("<thi")}, false},
        {"undecided at finish: whitespace only", false, {" \n"}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = thinkParser(c.inside);
        bool unterminated = false;
        EXPECT_EQ(run(p, c.chunks, &unterminated), owned(c.expected));
        EXPECT_EQ(unterminated, c.unterminated);
    }
}

TEST(ReasoningParser, WithoutUsableMarkersEverythingIsAnswer) {
    // A pair with either side empty is unusable. Without a usable pair the parser is in the answer
    // phase at once, even though it was asked to start inside.
    for (auto markers : {std::vector<ReasoningMarker>{}, std::vector<ReasoningMarker>{{"", "</think>"}, {"<t>", ""}}}) {
        ReasoningParser p(markers, true);
        EXPECT_EQ(p.phase(), ReasoningParser::Phase::answer);
        EXPECT_EQ(p.consume("<think>x"), Segs{Seg::answer("<think>x")});
    }
}

TEST(ReasoningParser, RuntimeReasoningTurnsLaterTextIntoAnswer) {
    auto p = thinkParser();
    // Even an empty text switches marker parsing off, so the "<think>" that follows is plain
    // answer.
    EXPECT_EQ(p.runtimeReasoning(""), Segs{});
    EXPECT_EQ(p.consume("<think>not parsed"), Segs{Seg::answer("<think>not parsed")});
    auto q = thinkParser();
    EXPECT_EQ(q.runtimeReasoning("why"), Segs{Seg::reasoning("why")});
    EXPECT_TRUE(q.producedReasoning());
}

// Counts are user-perceived characters, and a held-back close marker never splits a character.
TEST(ReasoningParser, CountsCharactersAndKeepsMultiByteTextWhole) {
    auto p = thinkParser();
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // man ZWJ woman: one character
    // Two characters in 14 bytes: an "e" with its combining accent (3 bytes) and the joined pair
    // (11 bytes).
    const std::string reasoning = "e\xCC\x81" + family;
    EXPECT_EQ(run(p, {"<think>" + reasoning + "<", "/think>ok"}), owned(Segs{Seg::reasoning(reasoning), Seg::answer("ok")}));
    EXPECT_EQ(p.reasoningCharacters(), 2);

    // A combining mark that arrives in the next chunk belongs to the character before it.
    auto q = thinkParser(true);
    q.consume("cafe");
    q.consume("\xCC\x81 ok");
    // The accent joins the "e" of "cafe", which leaves 4 characters, and " ok" adds 3.
    EXPECT_EQ(q.reasoningCharacters(), 7);
    auto r = thinkParser(true);
    r.consume("a\r");
    r.consume("\nb");
    // A carriage return and a line feed count as one character even when they arrive in separate
    // chunks.
    EXPECT_EQ(r.reasoningCharacters(), 3);
}
