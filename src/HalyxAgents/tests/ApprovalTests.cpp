/*
 * Checks approvals on their own, without a runner: which calls have to ask, what a decision leaves
 * behind in the grants, and how decisions and requests survive a trip through JSON. Grants are
 * tested by recording a first decision and then asking about a second call, and the JSON forms by
 * decoding what was encoded and comparing.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "HalyxAgents/Tools/Approvals.hpp"
#include "Platform/Json.hpp"

using namespace HalyxAgents;

namespace {
const std::optional<std::string> none;
std::optional<std::string> scope(std::string s) { return s; }
}  // namespace

TEST(ApprovalGrants, AskByRiskAndRememberByDecision) {
    struct Case {
        const char* what;
        ToolRisk risk;
        ApprovalDecision first;
        std::optional<std::string> firstScope, nextScope;
        bool askedAgain;
    };
    // Allowing a read once covers that tool for later scopes too, while a single write is not
    // remembered. A grant for the run holds for its exact scope, ignoring case: "a.org" covers
    // "A.ORG" but not "b.org", and a grant without a scope does not cover a call that has one.
    const Case cases[] = {
        {"read once covers other scopes", ToolRisk::readsUserData, ApprovalDecision::allowOnce(), scope("a"), scope("b"), false},
        {"write once asks again", ToolRisk::writesUserData, ApprovalDecision::allowOnce(), none, none, true},
        {"send for run, other host", ToolRisk::sendsDataExternally, ApprovalDecision::allowForRun(), scope("a.org"), scope("b.org"), true},
        {"send for run, same host in capitals", ToolRisk::sendsDataExternally, ApprovalDecision::allowForRun(), scope("a.org"), scope("A.ORG"), false},
        {"for run without scope, later with scope", ToolRisk::destructive, ApprovalDecision::allowForRun(), none, scope("x"), true},
        {"deny remembers nothing", ToolRisk::readsUserData, ApprovalDecision::deny("no"), none, none, true},
    };
    for (const auto& c : cases) {
        ApprovalGrants g;
        EXPECT_TRUE(g.needsApproval("t", c.risk, c.firstScope)) << c.what;
        g.record(c.first, "t", c.risk, c.firstScope);
        EXPECT_EQ(g.needsApproval("t", c.risk, c.nextScope), c.askedAgain) << c.what;
    }
    EXPECT_FALSE(ApprovalGrants().needsApproval("calculator", ToolRisk::safe, none));
    // Only the scope is put in lower case. The tool name keeps its case, and without a scope there
    // is no separator.
    EXPECT_EQ(ApprovalGrants::key("web_fetch", scope("Example.ORG")), "web_fetch|example.org");
    EXPECT_EQ(ApprovalGrants::key("Tool", none), "Tool");
}

TEST(ApprovalGrants, RestrictKeepsOnlyTheNamedTools) {
    ApprovalGrants g;
    g.grant("web_fetch", scope("a.org"));
    g.grant("write_file", none);
    // Inserted directly, since this key begins with a separator. Restricting still has to find the
    // tool name read_file in it and keep the entry.
    g.forRun.insert("|read_file|x");
    g.readsApproved = {"read_file", "document_search"};
    const std::vector<std::string> keep{"web_fetch", "read_file"};
    const ApprovalGrants r = g.restricted(keep);
    EXPECT_EQ(r.forRun, (std::set<std::string>{"web_fetch|a.org", "|read_file|x"}));
    EXPECT_EQ(r.readsApproved, (std::set<std::string>{"read_file"}));
    // An empty list of names keeps nothing, rather than meaning no restriction.
    EXPECT_EQ(g.restricted({}), ApprovalGrants());
    EXPECT_EQ(decodeApprovalGrants(toJSON(g)), g);
}

TEST(ApprovalDecision, OneKeyJSONForm) {
    for (const auto& d : {ApprovalDecision::allowOnce(), ApprovalDecision::allowForRun(), ApprovalDecision::deny(),
                          ApprovalDecision::deny("later")})
        EXPECT_EQ(decodeApprovalDecision(toJSON(d)), d);
    EXPECT_EQ(toJSON(ApprovalDecision::deny()).dump(), R"({"deny":{}})");
    // A refusal without a reason and one with an empty reason are different values, so the JSON
    // form leaves the reason out instead of writing an empty string.
    EXPECT_NE(ApprovalDecision::deny(), ApprovalDecision::deny(""));
    // The single key names the decision, so an object with two keys is ambiguous and is rejected,
    // as is an unknown key.
    EXPECT_THROW(decodeApprovalDecision(nlohmann::json::parse(R"({"allowOnce":{},"deny":{}})")),
                 Platform::JsonDecodeError);
    EXPECT_THROW(decodeApprovalDecision(nlohmann::json::parse(R"({"maybe":{}})")), Platform::JsonDecodeError);
}

TEST(ApprovalRequest, LabelsAndRoundTrips) {
    ApprovalRequest r{"call_1", Platform::Uuid::random(), "web_fetch", ToolRisk::sendsDataExternally,
                      "Fetch a page", HalyxCore::JSONValue::object({{"url", "https://a.org"}}), "a.org", {"w"}};
    EXPECT_EQ(r.allowForRunLabel(), "Allow web_fetch for a.org during this run");
    EXPECT_EQ(decodeApprovalRequest(toJSON(r)), r);
    r.scope.reset();
    EXPECT_EQ(r.allowForRunLabel(), "Allow web_fetch during this run");
    EXPECT_FALSE(toJSON(r).contains("scope"));
    EXPECT_EQ(decodeApprovalRequest(toJSON(r)), r);
    // Unlike scope, which may be absent, warnings has to be present: decoding throws without it
    // and does not assume an empty list.
    auto j = toJSON(r);
    j.erase("warnings");
    EXPECT_THROW(decodeApprovalRequest(j), Platform::JsonDecodeError);
}

TEST(ClosureApprovalHandler, DenyAllGivesItsReason) {
    EXPECT_EQ(ClosureApprovalHandler::denyAll()->requestApproval({}),
              ApprovalDecision::deny("Approvals are not available in this context."));
}
