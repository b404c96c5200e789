// GCC 12 reports the moves of the JSON variants of the records as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <random>

#include "DiduzAgent/Autonomy/AutonomyPolicy.hpp"
#include "DiduzAgent/Run/JSONActionProtocol.hpp"
#include "DiduzAgent/Run/TurnProvider.hpp"
#include "DiduzAgent/Run/Verifier.hpp"
#include "DiduzAgent/Text/AgentText.hpp"
#include "DiduzAgent/Tools/ToolCatalog.hpp"

namespace {

using namespace DiduzAgent;
using Policy = AutonomyPolicy;
using DiduzCommands::CommandScope;

// Checks the rules a run relies on without starting one: whether a call may go ahead, how
// addresses, numbers and replies are read, which tools are offered and when two values count as
// equal. The first helpers build the input of a policy decision. `facts` clears the
// missing-preview mark that a default ChangeFacts carries, and its count is independent of the
// listed cells, so a large change needs no long list. Many expectations are exact sentences, so a
// change in wording fails here as well.
ChangeFacts facts(std::int64_t cells, std::vector<std::pair<std::string, std::string>> listed = {}) {
    ChangeFacts f;
    f.previewMissing = false;
    f.cellCount = cells;
    for (auto& [sheet, cell] : listed) f.cells.push_back({sheet, cell});
    return f;
}

Policy::Involved command(std::string id, AgentToolRisk risk) { return {std::move(id), {}, risk}; }

TEST(Autonomy, EachLevelAgainstATableOfRisks) {
    // Stands for a run in which the user has granted nothing.
    const auto none = [](const std::string&, const std::set<std::string>&) { return false; };
    const auto write = command("range.write", AgentToolRisk::changesWorkbook);
    const auto code = command("python.run", AgentToolRisk::executesCode);
    const auto change = facts(3, {{"Sheet1", "A1"}});
    struct Case {
        const char* name;
        Policy policy;
        Policy::Involved call;
        ChangeFacts facts;
        Policy::Action action;
        std::string reason;
    };
    // The rows also fix the order of the rules. Code asks even when 0 cells change, so its risk is
    // weighed before the "changes nothing" shortcut; an explicit rule comes before that risk, so
    // Any lets the same command run. At the advanced level 5000 cells pass and 5001 ask. A missing
    // preview asks instead of counting as no change, and a custom policy with no matching rule
    // falls back to asking.
    const Case cases[] = {
        {"guided writes ask", Policy::guided(), write, change, Policy::Action::ask, "changes the workbook"},
        {"nothing changes", Policy::guided(), write, facts(0), Policy::Action::autoRun, "the call changes nothing"},
        {"code never automatic", Policy::advanced(std::nullopt), code, facts(0), Policy::Action::ask, "runs code: never automatic"},
        {"advanced inside", Policy::advanced(std::nullopt), write, facts(5000), Policy::Action::autoRun, "inside the preauthorised scope"},
        {"advanced too many", Policy::advanced(std::nullopt), write, facts(5001), Policy::Action::ask,
         "5001 cells would change; 5000 are preauthorised per call"},
        {"advanced without preview", Policy::advanced(std::nullopt), write, ChangeFacts{}, Policy::Action::ask,
         "the command cannot be previewed, so its effect cannot be checked against the preauthorised scope"},
        {"balanced without grant", Policy::balanced(), write, change, Policy::Action::ask, "changes the workbook"},
        {"rule auto for code", Policy::custom(Policy::workbookScopes(), {{Policy::Rule::Any{}, Policy::Action::autoRun, std::nullopt}}),
         code, change, Policy::Action::autoRun, "allowed by an autonomy rule"},
        {"rule deny", Policy::custom(Policy::workbookScopes(), {{Policy::Rule::Command{"range.write"}, Policy::Action::deny, std::nullopt}}),
         write, change, Policy::Action::deny, "range.write is not allowed by the autonomy rules of this run."},
        {"rule that does not match", Policy::custom(Policy::workbookScopes(), {{Policy::Rule::Command{"other.x"}, Policy::Action::autoRun, std::nullopt}}),
         write, change, Policy::Action::ask, "changes the workbook"},
    };
    for (const auto& c : cases) {
        const auto v = c.policy.evaluate({c.call}, c.facts, false, none);
        EXPECT_EQ(v.action, c.action) << c.name;
        EXPECT_EQ(v.reasons.front(), c.reason) << c.name;
    }
    // A grant on Sheet1 does not cover a change that also touches Sheet2.
    const auto granted = [](const std::string& id, const std::set<std::string>& sheets) {
        return id == "range.write" && sheets == std::set<std::string>{"Sheet1"};
    };
    EXPECT_EQ(Policy::balanced().evaluate({write}, change, false, granted).action, Policy::Action::autoRun);
    EXPECT_EQ(Policy::balanced().evaluate({write}, facts(2, {{"Sheet1", "A1"}, {"Sheet2", "A1"}}), false, granted).action,
              Policy::Action::ask);
    // Flagged content and unsourced numbers take back an automatic approval.
    auto unsourced = facts(0);
    // Eleven entries, from "Sheet1!A1 = 0" to "Sheet1!A11 = 10". With eight named the list ends at
    // A8, so A9 is the first that must be missing.
    for (int i = 0; i < 11; ++i) unsourced.unsourcedNumbers.push_back("Sheet1!A" + std::to_string(i + 1) + " = " + std::to_string(i));
    const auto v = Policy::guided().evaluate({write}, unsourced, true, none);
    ASSERT_EQ(v.reasons.size(), 2u);
    EXPECT_EQ(v.reasons[0], "the run has read content that looks like instructions; automatic approval is suspended");
    EXPECT_EQ(v.reasons[1].find("Sheet1!A9"), std::string::npos) << "only the first 8 are named";
}

TEST(Autonomy, ThePreauthorisedAreaNamesWhatFallsOutside) {
    PreauthorisedScope scope;
    // The sheet is written in lower case while the cells say Sheet1: the match ignores case.
    scope.areas = std::vector<PreauthorisedScope::Area>{{"sheet1", std::string("A1:B2")}};
    scope.allowStructuralChanges = false;
    auto f = facts(9);
    // C1 to C9 lie one column outside A1:B2, and the B2 added next lies on its corner and counts
    // as inside. So 9 cells are outside: six are named and 3 remain. Counting B2 would give 4.
    for (int i = 0; i < 9; ++i) f.cells.push_back({"Sheet1", "C" + std::to_string(i + 1)});
    f.cells.push_back({"Sheet1", "B2"});
    f.structuralKinds = {"rowsInserted", "diduzAdded"};
    const auto reasons = scope.violations(f);
    ASSERT_EQ(reasons.size(), 2u);
    // The kinds were given in the other order; the message sorts them, so its wording does not
    // depend on the order of the changes.
    EXPECT_EQ(reasons[0], "structural change (diduzAdded, rowsInserted) is not preauthorised");
    EXPECT_EQ(reasons[1], "outside the preauthorised area: Sheet1!C1, Sheet1!C2, Sheet1!C3, Sheet1!C4, Sheet1!C5, Sheet1!C6 and 3 more");
    // A scope must survive the trip through JSON unchanged, including the choice to forbid
    // structural changes.
    EXPECT_EQ(decodePreauthorisedScope(toJSON(scope)), scope);
}

TEST(AgentText, LinesBoxesAndNumbers) {
    EXPECT_EQ(SafeText::oneLine("  a\tb\n\nc  ", 140), "a b c");
    // The limit includes the ellipsis: 4 leaves three letters and the mark.
    EXPECT_EQ(SafeText::oneLine("abcdef", 4), "abc\u2026");
    // U+2028 may stand raw in a JSON string, but some readers take it for a line break, so it is
    // written as an escape.
    EXPECT_EQ(SafeText::json(DiduzCommands::JSONValue("x\u2028y")), "\"x\\u2028y\"");
    // The pair is row then column, both from zero, and dollar signs and case are ignored. The next
    // line tells the two apart: row 1048576 becomes 1048575 and column XFD becomes 16383.
    EXPECT_EQ(A1Box::cell("$b$2"), std::make_pair(std::int64_t{1}, std::int64_t{1}));
    EXPECT_EQ(A1Box::cell("XFD1048576"), std::make_pair(std::int64_t{1048575}, std::int64_t{16383}));
    // Four letters, a row 0, a trailing space and a sheet prefix are each refused: the text has to
    // be a bare address, with no trimming.
    for (const auto* bad : {"AAAA1", "A0", "A1 ", "Sheet1!A1"}) EXPECT_FALSE(A1Box::cell(bad)) << bad;
    // The corners may come in any order; the box sorts rows and columns separately, so D9 to B2
    // becomes B2 to D9.
    EXPECT_EQ(A1Box::parse("d9:b2")->a1(), "B2:D9");
    // The second corner has a row and no column. Row 5 is index 4, and the right-hand side stays
    // open instead of taking over column B.
    EXPECT_EQ(A1Box::parse("B2:5")->r1, 4);
    EXPECT_EQ(A1Box::parse("B2:5")->c1, A1Box::open);
    for (const auto* bad : {"", "A1:", "A1:B2:C3"}) EXPECT_FALSE(A1Box::parse(bad)) << bad;
    // One letter names 26 columns and two letters 676, together 702, so index 701 is the last with
    // two letters and 702 starts at AAA.
    EXPECT_EQ(A1Box::columnName(701), "ZZ");
    EXPECT_EQ(A1Box::columnName(702), "AAA");

    // The comma in 1,234.50 groups digits because a point follows, and the final zero is dropped.
    // A signed percentage gives three tokens: -5 as written, 5 without the sign and -0.05 as a
    // fraction.
    EXPECT_EQ(NumberTokens::extract("Revenue 1,234.50 EUR, growth -5% in 2024", 100),
              (NumberTokens::TokenSet{"1234.5", "-5", "5", "-0.05", "2024"}));
    // A lone comma can group digits or mark decimals, so both readings are kept: 1234 and 1.234.
    // The next line does the same for 3,5.
    EXPECT_EQ(NumberTokens::extract("1,234", 100), (NumberTokens::TokenSet{"1234", "1.234"}));
    EXPECT_EQ(NumberTokens::extract("3,5", 100), (NumberTokens::TokenSet{"35", "3.5"}));
    // Digits that follow a letter or an underscore belong to a name and are not numbers.
    EXPECT_EQ(NumberTokens::extract("Q3 x_2", 100), NumberTokens::TokenSet{});
    // The no-break space and the narrow no-break space group digits as a comma does.
    EXPECT_EQ(NumberTokens::extract("1\u00A0234\u202F567", 100), NumberTokens::TokenSet{"1234567"});
    // Repeated numbers count once towards the limit; the scan stops at the match that reaches it.
    EXPECT_EQ(NumberTokens::extract("7; 7; 7; 8; 9", 2), (NumberTokens::TokenSet{"7", "8"}));
    // The Arabic-Indic digit gives no token. The apostrophe in 12'5 groups digits, so the number
    // is 125, and the percent sign adds 125 / 100 = 1.25.
    EXPECT_EQ(NumberTokens::extract("\u0663 and \u00A012'5%", 100), (NumberTokens::TokenSet{"125", "1.25"}));
    NumberTokens::TokenSet inputs;
    // This form adds to a set the caller holds and walks through the array. Both texts give 12,
    // which counts once, and 1e20 is stored as 1e+20, the form later comparisons must use.
    NumberTokens::extract(DiduzCommands::JSONValue::parse(R"(["12 %", "see row 12", 0.1, 1e20])"), inputs);
    EXPECT_EQ(inputs, (NumberTokens::TokenSet{"12", "0.12", "0.1", "1e+20"}));

    // ASCII text is read without the regex engine: its tokens are those the pattern finds in the same text
    // with a letter outside ASCII after it (which sends the text through the engine and matches nothing).
    std::mt19937 random(62);
    // Signs, separators and percent signs that appear twice are drawn twice as often, which makes
    // awkward joins between numbers more frequent.
    const std::string alphabet = "0123456789--+,,  ''..eE%%aZ_;\t\n$x";
    std::vector<std::string> texts = {"x-5 -5 a5 _7 5e 5e+ 5e+3 5e-x 1.2.3 .5 5. 1, 2,  3' 4%% 9.9e9%", "-", "1", "e1", "--1"};
    for (int i = 0; i < 3000; ++i) {
        // Lengths run from 0 to 39, so empty texts can occur as well.
        std::string t(random() % 40, ' ');
        for (auto& c : t) c = alphabet[random() % alphabet.size()];
        texts.push_back(std::move(t));
    }
    // The limit of 2 makes both ways stop early, so they have to agree on the order of the matches
    // as well as on the full set.
    for (const auto& t : texts)
        for (const std::size_t limit : {std::size_t{1000}, std::size_t{2}})
            ASSERT_EQ(NumberTokens::extract(t, limit), NumberTokens::extract(t + "\u00E9", limit)) << t;
}

TEST(ToolCatalogs, ProjectsSearchesAndSelects) {
    const auto registry = DiduzCommands::DiduzCommandRegistry::standard();
    // No value in the second option means no list of allowed commands. An empty set, as at the end
    // of this test, allows nothing and gives an empty catalog.
    const ToolCatalog catalog(*registry, {ToolProjectionOptions::defaultExcluded(), std::nullopt}, Policy::workbookScopes());
    const auto* read = catalog.tool("range_read");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->group, "range");
    // The workbook is not among the parameters the model sees, so the model cannot choose one in
    // the call.
    EXPECT_FALSE(read->definition.parameters.serialized().find("\"workbook\"") != std::string::npos);
    EXPECT_FALSE(catalog.toolForCommand("edit.undo"));
    // A word is split where a capital follows a small letter, so SQLQuery stays whole. Everything
    // becomes lower case, and "the" is dropped.
    EXPECT_EQ(ToolCatalog::words("setColumnWidth SQLQuery A1 the"), (std::vector<std::string>{"set", "column", "width", "sqlquery", "a1"}));
    const auto found = catalog.search("sort", 5);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().commandID, "range.sort");
    // A query made up of dropped words has nothing to match, and the result is empty rather than
    // the whole catalog.
    EXPECT_TRUE(catalog.search("the a", 5).empty());
    // A limit of 0 is raised to 1.
    EXPECT_EQ(catalog.search("range", 0).size(), 1u);
    // The scope outweighs the declared side effect: a read-only command that may create exports
    // still counts as writing files, and the next line ranks administration above network use.
    EXPECT_EQ(classify(DiduzCommands::CommandSideEffect::readOnly, {CommandScope::exportCreate}), AgentToolRisk::writesFiles);
    EXPECT_EQ(classify(DiduzCommands::CommandSideEffect::network, {CommandScope::adminManage}), AgentToolRisk::administrative);
    // The goal mentions a chart, which brings in chart_create from the start; the inspect tool
    // comes first.
    const auto initial = ToolSelector::initialTools(ToolSelection{}, "Make a chart", catalog);
    EXPECT_EQ(initial.front(), "workbook_inspect");
    EXPECT_NE(std::find(initial.begin(), initial.end(), "chart_create"), initial.end());
    EXPECT_TRUE(ToolSelector::profiles("decode this").contains(TaskProfile::code));
    const ToolCatalog empty(*registry, {{}, std::set<std::string>{}}, std::nullopt);
    EXPECT_TRUE(empty.tools().empty());
}

TEST(JsonActions, RepliesParseToCallsAnswersOrReasons) {
    const std::set<std::string> tools = {"range_read", "range_write"};
    using P = JSONActionProtocol::Parsed;
    EXPECT_EQ(JSONActionProtocol::parse("  ", tools), (P{P::Invalid{"the reply was empty"}}));
    // Text without an action is taken as the final answer, with the spaces around it removed.
    EXPECT_EQ(JSONActionProtocol::parse(" It is 4. ", tools), (P{P::Final{"It is 4."}}));
    // The brace inside the answer must not end the object: a scan that counted braces without
    // regard to strings would cut the reply at "x}".
    EXPECT_EQ(JSONActionProtocol::parse(R"({"action": "final", "answer": "x}"})", tools), (P{P::Final{"x}"}}));
    // The action is found even with prose and a code fence around it.
    EXPECT_EQ(JSONActionProtocol::parse(R"(text ```json {"action": "range_read", "arguments": {"range": "A1"}} ```)", tools),
              (P{P::Call{"range_read", HalyxCore::JSONValue::object({{"range", "A1"}})}}));
    // Missing arguments become an empty object, so a tool without parameters can be called in the
    // short form.
    EXPECT_EQ(JSONActionProtocol::parse(R"({"action": "range_read"})", tools), (P{P::Call{"range_read", HalyxCore::JSONValue::object({})}}));
    EXPECT_EQ(JSONActionProtocol::parse(R"({action: final})", tools), (P{P::Invalid{"the reply is not valid JSON"}}));
    EXPECT_EQ(JSONActionProtocol::parse(R"({"action": "range_read", "answer": "x"})", tools),
              (P{P::Invalid{"\"answer\" is only allowed with the \"final\" action"}}));
    // The message lists the tools in sorted order, because they come from a set.
    EXPECT_EQ(JSONActionProtocol::parse(R"({"action": "chart_make"})", tools),
              (P{P::Invalid{"\u201Cchart_make\u201D is not one of the tools (range_read, range_write)"}}));
    // The 5000 nested arrays could exhaust the stack of a parser that recurses without a limit, so
    // such depth has to end as an ordinary invalid reply.
    const auto deep = "{\"action\": \"range_read\", \"arguments\": {\"a\": " + std::string(5000, '[') + std::string(5000, ']') + "}}";
    EXPECT_EQ(JSONActionProtocol::parse(deep, tools), (P{P::Invalid{"the reply is not valid JSON"}})) << "never a crash";

    HalyxCore::GenerationRequest r;
    r.messages = {HalyxCore::PromptMessage::assistant("", {HalyxCore::ToolCall{"1", "range_read", HalyxCore::JSONValue::object({}), std::nullopt},
                                                           HalyxCore::ToolCall{"2", "range_read", HalyxCore::JSONValue::object({}), std::nullopt}}),
                  HalyxCore::PromptMessage::tool("a", "1", "range_read", false),
                  HalyxCore::PromptMessage::tool("b", "2", "range_read", true)};
    // The two results in a row are joined into one message, which turns three messages into two.
    // They keep their order, and a failed call is marked in its heading. The request had no system
    // text, so the protocol becomes that text.
    const auto rewritten = JSONActionProtocol::transform(r);
    ASSERT_EQ(rewritten.messages.size(), 2u);
    EXPECT_EQ(rewritten.messages[1].text, "RESULT of range_read:\na\n\nRESULT of range_read (error):\nb");
    EXPECT_TRUE(rewritten.system->starts_with("TOOL PROTOCOL."));
}

TEST(ToolCalling, ThePolicyDecidesTheModeOrRefuses) {
    using S = DiduzAI::CapabilityState;
    // The default policy does not refuse a model whose tool support is unknown: it uses the JSON
    // protocol and says so in the note. The refusal is switched on afterwards, for the unsupported
    // case.
    ToolCallingPolicy p;
    EXPECT_EQ(p.decide(S::supported, "m").use, ToolCallingMode::native);
    EXPECT_EQ(p.decide(S::unknown, "m").note, "Tool support is not verified for \u201Cm\u201D: the JSON-action protocol is used.");
    p.whenUnsupported = ToolCallingPolicy::Fallback::refuse;
    const auto refused = p.decide(S::unsupported, "m");
    // An empty mode is the refusal itself, and the note then carries the reason instead of a
    // remark.
    EXPECT_FALSE(refused.use);
    EXPECT_EQ(refused.note, "\u201Cm\u201D does not support tool calling, which an agent run needs. Choose a model with tool support.");
}

TEST(Verification, ValuesCompareWithinATolerance) {
    using V = DiduzCommands::JSONValue;
    // The tolerance grows with the value. At 1e12 a difference of 500 is a relative 5e-10 and
    // passes, while 2000 is 2e-9 and fails.
    EXPECT_TRUE(Verifier::same(V(1.0), V(1.0000000005)));
    EXPECT_TRUE(Verifier::same(V(1e12), V(1e12 + 500)));
    EXPECT_FALSE(Verifier::same(V(1e12), V(1e12 + 2000)));
    // Types have to agree too: the text "1" is not the number 1, even though they look alike in a
    // cell.
    EXPECT_FALSE(Verifier::same(V("1"), V(1.0)));
    DiduzCommands::ChangeSet changes;
    DiduzCommands::ChangeSet::CellChange c;
    c.sheet = "Sheet1";
    c.cell = "B2";
    // An error value is an object with an "error" key, which keeps it apart from a cell that
    // merely holds the text #DIV/0!.
    c.after.value = V::object({{"error", "#DIV/0!"}});
    changes.cells = {c};
    changes.recalculation.errorsAfter = 1;
    // The check works from the change set alone, without reading a workbook, so the sheet, the
    // cell and the new value all have to be filled in.
    const auto v = Verifier::afterChange(changes, "c1");
    EXPECT_EQ(v.errorCells, std::vector<std::string>{"Sheet1!B2 = #DIV/0!"});
    EXPECT_FALSE(v.passed());
}

}  // namespace
