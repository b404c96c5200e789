/*
 * Checks the codec that carries requests and replies as JSON, one message to a line. Filled-in
 * messages from the two builders are encoded, decoded and compared with the original. Further
 * tests pin what the encoder refuses, which lines the decoder accepts, and how the id is still
 * recovered from a line that does not decode, so that an error can be tied to its request. The
 * tables pair a line with its expected outcome and print that line when a case fails.
 */
#include "MLXRunnerProtocol/WireCodec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using namespace MLXRunnerProtocol;

namespace {

// Fills the optional members too, so that one lost on the way shows up as a difference after the
// round trip.
RunnerRequest fullGenerate() {
    WireGenerateRequest g;
    g.system = "Be brief.";
    WireMessage user{WireMessage::Role::user, "Sum A1:A3", {}, {}, {}};
    WireMessage assistant{WireMessage::Role::assistant, "", {{"c1", "sum", LocalJSON::object({{"range", "A1:A3"}})}},
                          {}, {}};
    // Carries the id and name of the assistant's call above, which is how a tool's result is
    // matched to its call.
    WireMessage tool{WireMessage::Role::tool, "6", {}, "c1", "sum"};
    g.messages = {user, assistant, tool};
    g.tools = {{"sum", "Adds a range.",
                LocalJSON::object({{"type", "object"}, {"required", LocalJSON::array({"range"})}})}};
    g.temperature = 0.7;
    g.topP = 0.9;
    g.maxTokens = 256;
    g.stop = {"</s>"};
    // A double cannot hold this value exactly, so the round trip fails if the codec passes
    // integers through floating point.
    g.seed = std::numeric_limits<std::uint64_t>::max();
    g.contextLength = 8192;
    g.thinking = true;
    g.sessionKey = "chat-1";
    g.responseFormat = WireResponseFormat::jsonConstrained;
    g.jsonSchema = LocalJSON::object({{"type", "object"}});
    RunnerRequest r;
    r.id = std::numeric_limits<std::uint64_t>::max();
    r.op = RunnerRequest::Op::generate;
    r.generate = g;
    return r;
}

// Builds the replies in a fixed order, each with the payload that belongs to its kind; unloaded
// and ok carry none.
std::vector<RunnerReply> oneReplyOfEachKind() {
    using K = RunnerReply::Kind;
    std::vector<RunnerReply> out;
    // The returned reference points into the vector and is invalid once a later call makes it
    // grow, so each reply must be filled before the next one is added.
    auto add = [&](K kind) -> RunnerReply& {
        out.push_back({});
        // Taken after the push, so the ids run from 1 to 12.
        out.back().id = out.size();
        out.back().type = kind;
        return out.back();
    };
    // The negative process id checks that the sign survives.
    add(K::hello).hello = WireHelloReply{1, "1.0.0", "llama.cpp (network not denied)", -5, "x86_64"};
    add(K::progress).fraction = 0.25;
    add(K::loaded).model = WireLoadedModel{"m", "/models/m", "r1", "llama", "llama", 4096, "4-bit", true,
                                           FamilyThinkingBehavior::toggleable, CapabilitySupport::supported,
                                           CapabilitySupport::bestEffort, CapabilitySupport::unsupported,
                                           CapabilitySupport::unsupported, 123456789, 1.5, 2048, std::nullopt};
    add(K::unloaded);
    add(K::delta).text = "a\nb/c";
    add(K::reasoning).text = "hmm";
    add(K::toolCall).toolCall = WireToolCall{"c1", "sum", LocalJSON::object({{"n", 2.5}})};
    WireGenerationSummary summary(WireStopReason::maxTokens, 2.0, true, false, true, false);
    summary.promptTokens = 10;
    summary.timeToFirstToken = 0.125;
    summary.reasoningUnterminated = true;
    // The two unset values in the middle must come back unset, not as zero.
    summary.memory = WireMemory{1, 2, {}, {}, 5};
    add(K::finished).summary = summary;
    add(K::health).health = WireHealth{"m", true, 2, WireMemory{}, 12.5};
    add(K::tokenCount).count = 42;
    add(K::ok);
    // This reference is used over several lines, which holds only while nothing is added after it.
    RunnerReply& failed = add(K::error);
    failed.error = WireError(WireError::Code::generationFailed, "It failed.");
    // An error may carry a summary beside the error itself, and both must survive.
    failed.summary = summary;
    return out;
}

// Removes one closing line feed at most, so that an encoded line can be compared with a bare JSON
// literal.
std::string withoutFeed(std::string s) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

}  // namespace

TEST(WireCodec, EveryOperationAndReplyKindRoundTrips) {
    for (auto op : allCases<RunnerRequest::Op>()) {
        // Generate starts from the full payload, whose id is then replaced by 7. An operation
        // without a branch below travels with its id and name alone.
        RunnerRequest r = op == RunnerRequest::Op::generate ? fullGenerate() : RunnerRequest{};
        r.op = op;
        r.id = 7;
        if (op == RunnerRequest::Op::hello) r.hello = WireHello{1, "Zelk Vedur"};
        if (op == RunnerRequest::Op::load) r.load = WireLoad{"m", "/models/m", "abc", 4, -1, 2048};
        if (op == RunnerRequest::Op::cancel) r.target = 3;
        if (op == RunnerRequest::Op::countTokens) r.text = "hello";
        if (op == RunnerRequest::Op::resetSession) r.sessionKey = "s";
        const std::string line = WireCodec::encode(r);
        SCOPED_TRACE(line);
        // The line feed marks the end of a message, so a second one inside the text would split it
        // in two for the reader.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(WireCodec::decodeRequest(line), r);
    }
    const auto replies = oneReplyOfEachKind();
    // This number is written by hand and does not follow the enum: a new reply kind needs an entry
    // in the builder and a new count here.
    ASSERT_EQ(replies.size(), 12u);
    for (const auto& r : replies) {
        const std::string line = WireCodec::encode(r);
        SCOPED_TRACE(line);
        // The delta text holds a line feed of its own, which must leave as an escape for this
        // count to stay at one.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
        EXPECT_EQ(WireCodec::decodeReply(line), r);
    }
}

TEST(WireCodec, EncodingIsCompactWithEscapedLineBreaksAndPlainSlashes) {
    RunnerReply r;
    r.id = 1;
    r.type = RunnerReply::Kind::delta;
    r.text = "a\nb/c";
    const std::string line = WireCodec::encode(r);
    // In the raw string the backslash and the "n" are two characters, which is the escape as it
    // stands on the wire. The slash has no backslash before it.
    EXPECT_NE(line.find(R"("a\nb/c")"), std::string::npos) << line;
    // This can search the whole line only because the text itself holds no space.
    EXPECT_EQ(line.find(' '), std::string::npos);
    // Optional members without a value are left out, not written as null.
    EXPECT_EQ(line.find("null"), std::string::npos);
    EXPECT_EQ(line.find("fraction"), std::string::npos);
    // A message's tool calls are written even when there are none.
    EXPECT_NE(WireCodec::encode(fullGenerate()).find(R"("toolCalls":[])"), std::string::npos);
}

TEST(WireCodec, EncodingFailsForNonFiniteNumbersAndInvalidText) {
    RunnerReply progress;
    progress.type = RunnerReply::Kind::progress;
    // JSON has no way to write infinity or NaN, so the encoder must refuse them rather than send
    // something else.
    progress.fraction = std::numeric_limits<double>::infinity();
    EXPECT_THROW(WireCodec::encode(progress), WireCodecError);

    RunnerReply call;
    call.type = RunnerReply::Kind::toolCall;
    // The bad number sits inside the free-form arguments of the call, so checking the typed
    // members alone would not find it.
    call.toolCall = WireToolCall{"c", "f", LocalJSON::object({{"x", std::nan("")}})};
    EXPECT_THROW(WireCodec::encode(call), WireCodecError);

    RunnerReply split;  // a token piece that ends inside a UTF-8 sequence
    split.type = RunnerReply::Kind::delta;
    split.text = "caf\xC3";
    EXPECT_THROW(WireCodec::encode(split), WireCodecError);
}

TEST(WireCodec, OutputDropsBrokenIntermediateRepliesAndFailsBrokenTerminalOnes) {
    RunnerReply delta;
    delta.id = 3;
    delta.type = RunnerReply::Kind::delta;
    delta.text = "\xC3";
    // An empty string means there is nothing to write: one lost delta does not end the request.
    EXPECT_EQ(WireCodec::encodeForOutput(delta), "");

    RunnerReply finished;
    finished.id = 3;
    finished.type = RunnerReply::Kind::finished;
    // NaN as the total time is what makes this reply impossible to encode.
    finished.summary = WireGenerationSummary(WireStopReason::endOfTurn, std::nan(""), false, false, false, true);
    // A finished reply cannot simply be dropped, because the requester would wait for an end that
    // does not come. An internal error with the same id takes its place.
    const RunnerReply sent = WireCodec::decodeReply(WireCodec::encodeForOutput(finished));
    EXPECT_EQ(sent.id, 3u);
    ASSERT_TRUE(sent.error);
    EXPECT_EQ(sent.error->code, WireError::Code::internal);

    delta.text = "fine";
    // A reply that does encode passes through unchanged.
    EXPECT_EQ(WireCodec::encodeForOutput(delta), WireCodec::encode(delta));
}

TEST(WireCodec, DecodingFollowsTheStrictRules) {
    struct Case {
        const char* line;
        bool decodes;
    };
    // Unknown members are ignored, and null in an optional member counts as absent. The id must be
    // a whole number from 0 to 18446744073709551615; one more is refused, as are a string and
    // null. The line with "ok2" fails for its operation, not its id, since the same id passes with
    // "shutdown". Names are case-sensitive, and required members of a nested payload are checked
    // as well.
    const Case requests[] = {
        {R"({"id":1,"op":"health"})", true},
        {R"({"id":1,"op":"health"})"
         "\r\n",
         true},
        {R"({"id":1,"op":"health","future":{"x":[1]}})", true},
        {R"({"id":1,"op":"generate"})", true},  // the helper refuses the missing payload itself
        {R"({"id":1,"op":"cancel","target":null})", true},
        {R"({"id":18446744073709551615,"op":"ok2"})", false},
        {R"({"id":18446744073709551615,"op":"shutdown"})", true},
        {R"({"id":18446744073709551616,"op":"shutdown"})", false},
        {R"({"id":-1,"op":"health"})", false},
        {R"({"id":1.5,"op":"health"})", false},
        {R"({"id":"1","op":"health"})", false},
        {R"({"id":null,"op":"health"})", false},
        {R"({"op":"health"})", false},
        {R"({"id":1,"op":"Health"})", false},
        {R"({"id":1,"op":"health","text":5})", false},
        {R"({"id":1,"op":"load","load":{"modelID":"m"}})", false},
        {R"({"id":1,"op":"load","load":{"modelID":"m","directory":"/d","maxSessions":2.5}})", false},
        {R"({"id":1,"op":"generate","generate":{"messages":[{"role":"user","text":"hi"}],"tools":[],"stop":[],"thinking":false,"responseFormat":"text"}})",
         false},  // a message without toolCalls
        {R"({"id":1,"op":"generate","generate":{"messages":[{"role":"user","text":"hi","toolCalls":[]}],"tools":[],"stop":[],"thinking":false,"responseFormat":"text"}})",
         true},
        {R"({"id":1,"op":"generate","generate":{"messages":[],"tools":[],"stop":[],"thinking":false,"responseFormat":"json"}})",
         false},
        {R"({"id":1,"op":"generate","generate":{"messages":[{"role":"system","text":"","toolCalls":[]}],"tools":[],"stop":[],"thinking":false,"responseFormat":"text"}})",
         false},
        {"[1]", false},
        {"not json", false},
        {"", false},
    };
    for (const auto& c : requests) {
        SCOPED_TRACE(c.line);
        if (c.decodes)
            EXPECT_NO_THROW(WireCodec::decodeRequest(c.line));
        else
            EXPECT_THROW(WireCodec::decodeRequest(c.line), WireCodecError);
    }
    // The memory object must be present even when it has nothing to report. The process id
    // 2147483648 is one above the largest signed 32-bit value and is refused, not wrapped.
    const Case replies[] = {
        {R"({"id":2,"type":"health","health":{"generating":false,"liveSessions":0,"memory":{},"uptimeSeconds":1}})",
         true},
        {R"({"id":2,"type":"health","health":{"generating":false,"liveSessions":0,"uptimeSeconds":1}})", false},
        {R"({"id":2,"type":"hello","hello":{"protocolVersion":1,"runnerVersion":"1","runtime":"r","pid":2147483648,"architecture":"a"}})",
         false},
        {R"({"id":2,"type":"error","error":{"code":"Busy","message":"m"}})", false},
        {R"({"id":2,"type":"finished","summary":{"stopReason":"done","totalSeconds":1,"thinkingRequested":false,"thinkingApplied":false,"reusedSession":false,"coldStart":false}})",
         false},
        {R"({"id":2,"type":"progress","fraction":"half"})", false},
        {R"({"id":2,"type":"Ok"})", false},
    };
    for (const auto& c : replies) {
        SCOPED_TRACE(c.line);
        if (c.decodes)
            EXPECT_NO_THROW(WireCodec::decodeReply(c.line));
        else
            EXPECT_THROW(WireCodec::decodeReply(c.line), WireCodecError);
    }
}

// A 64 MiB line of brackets must come back as a decode error, not a stack overflow.
TEST(WireCodec, DeepNestingIsADecodeErrorThatStillYieldsTheId) {
    // The brackets balance, so the line is well-formed JSON nested a million levels deep; a parser
    // that calls itself for each level would run out of stack.
    const std::string deep = R"({"id":9,"op":"generate","generate":)" + std::string(1'000'000, '[') +
                             std::string(1'000'000, ']') + "}";
    EXPECT_THROW(WireCodec::decodeRequest(deep), WireCodecError);
    // Reading the id must withstand the same depth, or the error could not be matched to its
    // request.
    EXPECT_EQ(WireCodec::idOnly(deep), 9u);
}

TEST(WireCodec, InvalidUTF8IsNamedAndItsBytesAreNotEchoed) {
    // The lead byte \xC3 is followed by the closing quote, not by a continuation byte.
    const std::string line = "{\"id\":4,\"op\":\"countTokens\",\"text\":\"caf\xC3\"}";
    // Written as try and catch because the message is checked as well as the type; FAIL covers the
    // case where nothing is thrown.
    try {
        WireCodec::decodeRequest(line);
        FAIL() << "decoded";
    } catch (const WireCodecError& e) {
        // A fixed sentence keeps the input out of the message, so the error text is itself valid
        // UTF-8 and can be sent in a reply.
        EXPECT_STREQ(e.what(), "The line is not valid UTF-8.");
    }
    EXPECT_EQ(WireCodec::idOnly(line), 4u);
}

TEST(WireCodec, IdOnlyReadsTheTopLevelIdAlone) {
    struct Case {
        const char* line;
        // Empty when the line yields no usable id.
        std::optional<std::uint64_t> id;
    };
    // A number with a fraction part counts if its value is whole, so 3.0 gives 3 but 2.5 gives
    // nothing. An unknown operation does not matter, yet the line must be complete JSON: in the
    // cut-off line the 4 has already been read and is still not returned.
    const Case cases[] = {
        {R"({"id":5,"op":"dance"})", 5},
        {R"({"op":"x","id":18446744073709551615})", std::numeric_limits<std::uint64_t>::max()},
        {R"({"id":3.0})", 3},
        {R"({"id":"5"})", std::nullopt},
        {R"({"id":-5})", std::nullopt},
        {R"({"id":2.5})", std::nullopt},
        {R"({"id":18446744073709551616})", std::nullopt},
        {R"({"x":{"id":4}})", std::nullopt},  // only the top level counts
        {R"([{"id":4}])", std::nullopt},
        {R"({"id":4)", std::nullopt},  // not JSON
        {"garbage", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(WireCodec::idOnly(c.line), c.id);
    }
}

TEST(WireCodec, TerminalKindsAndWireStrings) {
    using K = RunnerReply::Kind;
    // Collected in enum order, so the comparison pins the order of the kinds as well as which are
    // terminal. Progress, delta, reasoning and toolCall are absent because more replies can follow
    // them.
    std::string terminal;
    for (auto k : allCases<K>())
        if (isTerminal(k)) terminal += std::string(toString(k)) + " ";
    EXPECT_EQ(terminal, "hello loaded unloaded finished health tokenCount ok error ");
    EXPECT_EQ(fromString<RunnerRequest::Op>("countTokens"), RunnerRequest::Op::countTokens);
    // Lookup is case-sensitive and gives an empty result for an unknown name instead of throwing.
    EXPECT_FALSE(fromString<RunnerRequest::Op>("counttokens"));
    EXPECT_EQ(toString(WireError::Code::incompatibleProtocol), "incompatibleProtocol");

    const RunnerReply f = RunnerReply::failure(4, WireError::Code::busy, "Busy.");
    // Keys come out sorted, and the unset summary is left out, which makes an exact comparison
    // possible.
    EXPECT_EQ(withoutFeed(WireCodec::encode(f)), R"({"error":{"code":"busy","message":"Busy."},"id":4,"type":"error"})");
}
