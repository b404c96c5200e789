/*
 * Tests the parts that stand between a model's tool call and the tool: the registry, the output
 * cap and the small conversions. A tool can be used when it is both registered and allowed, and
 * the two lists have separate roles, the registry supplying the tool and the allowed list the
 * order. The stub tools differ in name and summary alone, which is enough to tell which
 * registration won.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "HalyxAgents/Tools/ToolRuntime.hpp"
#include "Platform/Json.hpp"

using namespace HalyxAgents;
using HalyxCore::JSONValue;

namespace {

class NamedTool final : public AgentTool {
  public:
    NamedTool(std::string name, std::string summary = "") : name_(std::move(name)), summary_(std::move(summary)) {}
    HalyxCore::ToolDefinition definition() const override { return {name_, summary_, JSONValue::object({})}; }
    ToolRisk risk() const override { return ToolRisk::safe; }
    // The summary doubles as the output, and both flags stay false.
    ToolOutput run(const JSONValue&, const ToolContext&) const override { return {summary_, false, false}; }

  private:
    std::string name_, summary_;
};

ToolHandle tool(std::string name, std::string summary = "") {
    return std::make_shared<NamedTool>(std::move(name), std::move(summary));
}

std::string refusal(const ToolRegistry& r, std::string_view name, std::vector<std::string> allowed) {
    try {
        r.resolve(name, allowed);
    } catch (const ToolError& e) {
        return e.message();
    }
    // This marker cannot be confused with a refusal, which would be a full sentence.
    return "(resolved)";
}

}  // namespace

TEST(ToolRegistry, ReplacesByNameAndKeepsFirstPosition) {
    ToolRegistry r({tool("a", "first"), tool("b")});
    // The second "a" takes over the place of the first, so the order of names stays a, b.
    r.add(tool("a", "second"));
    EXPECT_EQ(r.names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r.tool("a")->definition().summary, "second");
    // Names are case-sensitive, and this lookup answers null where resolve would throw.
    EXPECT_EQ(r.tool("A"), nullptr);
}

TEST(ToolRegistry, OffersAllowedRegisteredToolsOnceInAllowedOrder) {
    const ToolRegistry r({tool("calculator"), tool("datetime"), tool("text_stats")});
    // Of these four entries two survive: "nope" is not registered and the second "calculator" is a
    // repeat. The registered datetime is left out because it is not allowed.
    const std::vector<std::string> allowed{"text_stats", "calculator", "nope", "calculator"};
    const auto defs = r.definitions(allowed);
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_EQ(defs[0].name, "text_stats");
    EXPECT_EQ(defs[1].name, "calculator");
}

TEST(ToolRegistry, RefusesUnavailableToolsWithTheSameSentence) {
    const ToolRegistry r({tool("calculator"), tool("datetime")});
    // Being registered is not enough: with an empty allowed list even the calculator is refused.
    EXPECT_EQ(refusal(r, "calculator", {}),
              "The tool \u201Ccalculator\u201D is not available to this agent. No tool is available.");
    // The tools are named in the order of the allowed list, not in that of registration.
    const std::string tail = " is not available to this agent. Available tools: datetime, calculator.";
    EXPECT_EQ(refusal(r, "shell", {"datetime", "calculator"}), "The tool \u201Cshell\u201D" + tail);
    // The requested name is cut to 80 characters, which keeps an oversized name from filling the
    // message.
    EXPECT_EQ(refusal(r, std::string(200, 'x'), {"datetime", "calculator"}),
              "The tool \u201C" + std::string(80, 'x') + "\u201D" + tail);
    EXPECT_EQ(r.resolve("datetime", std::vector<std::string>{"datetime"})->name(), "datetime");
}

TEST(OutputLimiter, CutsUserPerceivedCharactersAndNotesBothCounts) {
    auto [cut, truncated] = OutputLimiter::cap(std::string(100, 'x'), 10);
    EXPECT_TRUE(truncated);
    // A limit of 10 is raised to the minimum of 64, and the note itself comes on top of that.
    EXPECT_EQ(cut, std::string(64, 'x') + "\n[\u2026 output truncated: 64 of 100 characters shown]");
    // A text exactly at the limit is returned unchanged and without a note.
    EXPECT_EQ(OutputLimiter::cap(std::string(64, 'y'), 64), std::make_pair(std::string(64, 'y'), false));

    // 70 flags of two code points each (eight bytes): counted as 70 characters, cut between flags.
    std::string flags;
    for (int i = 0; i < 70; ++i) flags += "\U0001F1E9\U0001F1EA";
    auto [flagCut, flagTruncated] = OutputLimiter::cap(flags, 64);
    EXPECT_TRUE(flagTruncated);
    // 64 flags of eight bytes make 512 bytes, so this compares the part kept before the note.
    EXPECT_EQ(flagCut.substr(0, 64 * 8), flags.substr(0, 64 * 8));
    EXPECT_NE(flagCut.find("64 of 70"), std::string::npos);

    const ToolOutput already{"short", true, true};
    // Text below the cap comes back with both of its flags still set; capping must not reset them.
    EXPECT_EQ(OutputLimiter::cap(already, 100), already);
}

TEST(ExactInt, ReadsOnlyExactNumbersBelowTwoToThe53) {
    EXPECT_EQ(exactInt(3.0), 3);
    EXPECT_EQ(exactInt(-0.0), 0);
    // 2^53 - 1 is the largest accepted value. From 2^53 on, neighbouring integers share one
    // double, so the number read may not be the number written.
    EXPECT_EQ(exactInt(9007199254740991.0), 9007199254740991);
    for (const JSONValue& v : {JSONValue(3.5), JSONValue("3"), JSONValue(true), JSONValue(nullptr),
                               JSONValue(9007199254740992.0), JSONValue(-9007199254740992.0)})
        EXPECT_FALSE(exactInt(v)) << v.serialized();
}

TEST(ToolRisk, RoundTripsItsRawValues) {
    for (ToolRisk r : allToolRisks()) EXPECT_EQ(decodeToolRisk(toJSON(r)), r);
    EXPECT_EQ(label(ToolRisk::writesUserData), "Writes a file");
    EXPECT_THROW(decodeToolRisk("risky"), Platform::JsonDecodeError);
    // Both flags are required: a document with just isError is refused.
    EXPECT_THROW(decodeToolOutput({{"text", "x"}, {"isError", false}}), Platform::JsonDecodeError);
}
