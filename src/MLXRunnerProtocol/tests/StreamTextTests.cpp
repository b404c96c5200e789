// The text helpers on the generation path: the UTF-8 assembler, the stop filter, the JSON instruction
// and the thinking flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MLXRunnerProtocol/JSONInstruction.hpp"
#include "MLXRunnerProtocol/StopFilter.hpp"
#include "MLXRunnerProtocol/ThinkingSupport.hpp"
#include "MLXRunnerProtocol/UTF8Assembler.hpp"
#include "MLXRunnerProtocol/WireCodec.hpp"
#include "Platform/Json.hpp"

using namespace MLXRunnerProtocol;
using R = StopFilter::Result;

// Each append returns the text that is complete so far and keeps an unfinished sequence for the
// next piece; finish turns what is left into one replacement character.
TEST(UTF8Assembler, HoldsSplitCharactersAndReplacesBadBytes) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        // One entry for each piece, since the loop below indexes both lists together.
        std::vector<std::string> out;
        std::string finish;
    };
    // In the broken sequence case the two held bytes become a single replacement character before
    // the "x". The "b" after \xFF is a literal of its own because it would otherwise be read as
    // another hex digit.
    const Case cases[] = {
        {"whole pieces pass", {"caf", "\xC3\xA9"}, {"caf", "\xC3\xA9"}, ""},
        {"two-byte split", {"caf\xC3", "\xA9!"}, {"caf", "\xC3\xA9!"}, ""},
        {"four-byte split over three", {"\xF0\x9F", "\x98", "\x80"}, {"", "", "\xF0\x9F\x98\x80"}, ""},
        {"bad byte", {"a\xFF" "b"}, {"a\xEF\xBF\xBD" "b"}, ""},
        {"broken sequence", {"\xE2\x82", "x"}, {"", "\xEF\xBF\xBDx"}, ""},
        {"incomplete at the end", {"ok\xE2\x82"}, {"ok"}, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UTF8Assembler a;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) EXPECT_EQ(a.append(c.pieces[i]), c.out[i]);
        EXPECT_EQ(a.finish(), c.finish);
    }
    // What comes out always encodes: a split character no longer loses the reply.
    UTF8Assembler a;
    RunnerReply delta;
    delta.type = RunnerReply::Kind::delta;
    // Only "caf" comes back; the lone lead byte stays in the assembler, and encode would throw on
    // it.
    delta.text = a.append("caf\xC3");
    EXPECT_NO_THROW(WireCodec::encode(delta));
}

// Each consume returns the text that can no longer belong to a stop, and whether a stop has been
// reached. The stop string itself and all that follows it are not emitted.
TEST(StopFilter, CutsAtTheFirstStopAndHoldsBackPossibleStarts) {
    struct Case {
        const char* name;
        std::vector<std::string> stops;
        std::vector<std::string> chunks;
        std::vector<R> results;
        std::string finish;
    };
    // With "<end>", the chunk "ok<e" emits "ok" and holds "<e", "n" extends the held part, and
    // "d>tail" completes the stop. With two stops the position in the text decides, not the list
    // order: in "xxbbya" the "bb" at 2 comes before the "a" at 5.
    const Case cases[] = {
        {"no stops", {}, {"a\nUser", "b"}, {{"a\nUser", false}, {"b", false}}, ""},
        {"held newline then stop", {"\nUser"}, {"Hi there\n", "User: more"}, {{"Hi there", false}, {"", true}}, ""},
        {"held newline released", {"\nUser"}, {"Hi there\n", "Also"}, {{"Hi there", false}, {"\nAlso", false}}, ""},
        {"stop mid-chunk", {"STOP"}, {"abc", "deSTOPfg"}, {{"abc", false}, {"de", true}}, ""},
        {"earliest of two", {"bb", "a"}, {"xxbbya"}, {{"xx", true}}, ""},
        {"stop split over three chunks", {"<end>"}, {"ok<e", "n", "d>tail"}, {{"ok", false}, {"", false}, {"", true}}, ""},
        {"tail released by finish", {"<end>"}, {"ok<en"}, {{"ok", false}}, "<en"},
        {"later chunks after a stop are dropped", {"x"}, {"axb", "c"}, {{"a", true}, {"", true}}, ""},
        {"empty stop strings are dropped", {""}, {"abc"}, {{"abc", false}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StopFilter f(c.stops);
        for (std::size_t i = 0; i < c.chunks.size(); ++i) EXPECT_EQ(f.consume(c.chunks[i]), c.results[i]);
        EXPECT_EQ(f.finish(), c.finish);
        // Held text is released once, so a second finish has nothing left.
        EXPECT_EQ(f.finish(), "");
    }
}

// Fed one byte at a time, a long text with a stop near its end comes out whole up to the stop.
TEST(StopFilter, ByteByByteMatchesOneSearch) {
    std::string text;
    // Each round contains "<e", a true start of the stop, followed by a digit, so the filter must
    // hold and release 2000 times without losing a byte.
    for (int i = 0; i < 2000; ++i) text += "word \xC3\xA9 <e" + std::to_string(i) + "n ";
    text += "<end> never";
    StopFilter f({"<end>", "\n\n"});
    std::string out;
    bool stopped = false;
    for (char c : text) {
        auto r = f.consume(std::string_view(&c, 1));
        out += r.emit;
        // Overwritten on each byte, so a true value at the end also shows that the flag stays set
        // through " never".
        stopped = r.stopped;
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(out, text.substr(0, text.find("<end>")));
}

TEST(JSONInstruction, SentenceAndStrictParse) {
    const std::string plain = JSONInstruction::text(std::nullopt);
    EXPECT_EQ(plain,
              "Answer with exactly one valid JSON value and nothing else: no prose, no explanation, no Markdown code "
              "fence.");
    // The schema is appended in compact form with its keys sorted: "required" comes out before
    // "type" although it is given after it.
    EXPECT_EQ(JSONInstruction::text(LocalJSON::object({{"type", "object"}, {"required", LocalJSON::array({"a"})}})),
              plain + R"( The JSON must conform to this JSON Schema: {"required":["a"],"type":"object"})");

    EXPECT_EQ(JSONInstruction::parse("\n\n [1, {\"a\": 2}] \n"),
              LocalJSON::array({1, LocalJSON::object({{"a", 2}})}));
    // Bare numbers and strings are refused although they are valid JSON, and a fence or
    // surrounding prose is not stripped to reach the value inside.
    for (const char* bad : {"", "  ", "42", "\"text\"", "```json\n{}\n```", "Sure: {}", "{} and more", "{"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(JSONInstruction::parse(bad));
    }
}

// The second argument decides the third flag for a toggleable family only; none keeps it false and
// alwaysOn keeps it true whatever is passed.
TEST(ThinkingSupport, FromBehaviourAndJSON) {
    using B = FamilyThinkingBehavior;
    EXPECT_EQ(support(B::none, true), (ThinkingSupport{false, false, false}));
    EXPECT_EQ(support(B::toggleable, false), (ThinkingSupport{true, true, false}));
    EXPECT_EQ(support(B::toggleable, true), (ThinkingSupport{true, true, true}));
    EXPECT_EQ(support(B::alwaysOn, false), (ThinkingSupport{true, false, true}));

    const ThinkingSupport t{true, false, true};
    EXPECT_EQ(thinkingSupportFromJSON(toJSON(t)), t);
    // The third member is missing here, which must be an error and not a silent default.
    EXPECT_THROW(thinkingSupportFromJSON(nlohmann::json{{"supported", true}, {"toggleable", false}}),
                 Platform::JsonDecodeError);
}
