// The route table built from the registry, parameter conversion, the permission policy, the JSON bridge
// and the error mapping.

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "DiduzAutomationServer/DiduzAPI.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"

using namespace DiduzAutomationServer;
using DiduzCommands::CommandActor;

// These tests call the library directly, without a server: they build route tables, policies,
// executors and request contexts by hand. The later ones set a direct path beside a reference path
// and demand the same outcome: writeHTTPJSON against the text of the converted tree, resultText
// against resultJSON, readPlainJSON against CommandJSON::parse, and bodyObject against the HTTP
// body reader followed by commandJSON. A change to one side of such a pair therefore has to be
// matched on the other. Their inputs cluster at limits of number size, nesting depth and escaping.
TEST(RouteTable, RoutesOfTheRegistryAndTheGroupsWithReasonsForTheRest) {
    const auto registry = DiduzCommands::DiduzCommandRegistry::standard();
    const RouteTable none(*registry, RouteFeatures::none), all(*registry, RouteFeatures::all);
    // The optional features add six routes together, and agents alone adds four.
    EXPECT_EQ(all.routes().size(), none.routes().size() + 6);
    EXPECT_EQ(RouteTable(*registry, RouteFeatures::agents).routes().size(), none.routes().size() + 4);
    // Commands that are not registered leave a reason instead of a route.
    DiduzCommands::DiduzCommandRegistry partial;
    // Copies the standard commands one by one, leaving out a single id, so the table below differs
    // from the full one by just that command.
    for (const auto& c : DiduzCommands::StandardCommands::all())
        if (c->descriptor().id != "finance.scenario") partial.add({c});
    const RouteTable without(partial, RouteFeatures::all);
    const auto skipped = std::find_if(without.skipped().begin(), without.skipped().end(),
                                      [](const auto& s) { return s.route == "POST /v1/finance/scenario"; });
    ASSERT_NE(skipped, without.skipped().end());
    EXPECT_EQ(skipped->reason, "the command finance.scenario is not registered");
    // Leaving out the command costs exactly one route; the others must not be affected.
    EXPECT_EQ(without.routes().size() + 1, all.routes().size());
    // The order matters to the index checks here and below: the single-range PUT comes first, the
    // batch POST second.
    const auto writes = all.routesFor("range.write");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0]->signature(), "PUT /v1/workbooks/{id}/ranges/{address}");
    EXPECT_EQ(writes[1]->operationID, "range_write_batch");
    const auto* read = all.routesFor("range.read").front()->binding();
    EXPECT_EQ(read->path.size(), 2u);
    // The second path value goes to the input member "range", so a URL placeholder and the member
    // it fills need not share a name.
    EXPECT_EQ(read->path[1].member, "range");
    // Set once the loop finds the query parameter "limit" bound to the input member "maxCells",
    // another pair whose names differ.
    bool limit = false;
    for (const auto& q : read->query) {
        // Control parameters steer the run itself, so none may also be bound to a command input.
        EXPECT_FALSE(RouteTable::controlParameters().contains(q.name));
        limit = limit || (q.name == "limit" && q.member == "maxCells");
    }
    EXPECT_TRUE(limit);
    EXPECT_TRUE(all.routesFor("range.write")[0]->binding()->query.empty());
    EXPECT_EQ(all.routes().front().scopes(), std::nullopt);  // health is anonymous
    // insert reports false in .second for an id already in the set, so the first repeated
    // operation id is printed by name.
    std::set<std::string> ids;
    for (const auto& r : all.routes()) EXPECT_TRUE(ids.insert(r.operationID).second) << r.operationID;
}

TEST(RouteTable, ParameterTextsConvertByKind) {
    struct Case {
        ScalarKind kind;
        std::string text;
        std::optional<std::string> json;  // none: refused
    };
    // The kinds differ in strictness. Integer takes a sign but no hex or fraction, and
    // 9223372036854775808 is one past the 64-bit maximum. Number reads 0x10 as 16 but refuses
    // surrounding spaces, NaN and 1e999, which overflows. An empty boolean means true. For
    // stringOrInteger, "name:42" forces the string "42", while "-1" and a 20-digit number become
    // strings instead of being refused.
    const std::vector<Case> cases = {
        {ScalarKind::integer, "+7", "7"},     {ScalarKind::integer, "-0", "0"},
        {ScalarKind::integer, "7.0", {}},     {ScalarKind::integer, "", {}},
        {ScalarKind::integer, "+", {}},       {ScalarKind::integer, "0x10", {}},
        {ScalarKind::integer, "9223372036854775808", {}},
        {ScalarKind::number, "1e3", "1000"},  {ScalarKind::number, "0x10", "16"},
        {ScalarKind::number, " 1", {}},       {ScalarKind::number, "1 ", {}},
        {ScalarKind::number, "NaN", {}},      {ScalarKind::number, "1e999", {}},
        {ScalarKind::boolean, "TRUE", "true"}, {ScalarKind::boolean, "", "true"},
        {ScalarKind::boolean, "False", "false"}, {ScalarKind::boolean, "yes", {}},
        {ScalarKind::stringOrInteger, "name:42", "\"42\""}, {ScalarKind::stringOrInteger, "42", "42"},
        {ScalarKind::stringOrInteger, "-1", "\"-1\""},
        {ScalarKind::stringOrInteger, "12345678901234567890", "\"12345678901234567890\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(toString(c.kind)) + " " + c.text);
        if (c.json) {
            // Comparing JSON text keeps the string "42" apart from the number 42.
            EXPECT_EQ(convert(c.kind, c.text, "$query.x").text(), *c.json);
        } else {
            // A refusal must be an APIError whose message opens with the label passed in and
            // quotes the rejected text. ADD_FAILURE is reached only if convert returns normally.
            try {
                convert(c.kind, c.text, "$query.x");
                ADD_FAILURE() << "accepted";
            } catch (const APIError& e) {
                EXPECT_EQ(e.code, "invalid_input");
                EXPECT_TRUE(e.message.starts_with("$query.x: must be ")) << e.message;
                EXPECT_NE(e.message.find("\u201C" + c.text + "\u201D"), std::string::npos);
            }
        }
    }
}

TEST(Authorization, TheRequestsPermissionContextDecidesAndAnAPIActorWithoutOneGetsNothing) {
    // The fallback policy grants the API kind adminManage on purpose: the wrapped policy must
    // still give an API actor nothing when the request brings no context.
    auto others = DiduzCommands::DiduzPermissionPolicy::byKind({{CommandActor::Kind::ui, {CommandScope::workbookWrite}},
                                                                {CommandActor::Kind::api, {CommandScope::adminManage}}});
    const auto policy = DiduzAPIAuthorization::policy(others);
    const ScopeSet read{CommandScope::workbookRead};
    EXPECT_EQ(policy.granted(CommandActor::api("t"), std::nullopt), ScopeSet{});
    EXPECT_EQ(policy.granted(CommandActor::ui(), std::nullopt), ScopeSet{CommandScope::workbookWrite});
    // The context replaces the fallback grant and is not added to it: ui ends with workbookRead
    // alone, without the workbookWrite it has by kind.
    EXPECT_EQ(policy.granted(CommandActor::ui(), read), read);
    EXPECT_TRUE(DiduzAPIAuthorization::honoursPermissionContext(policy));
    EXPECT_FALSE(DiduzAPIAuthorization::honoursPermissionContext(others));
    // An executor whose policy ignores the context is refused.
    auto executor = DiduzCommands::DiduzCommandExecutor::make(DiduzCommands::DiduzCommandRegistry::standard(), nullptr,
                                                              DiduzCommands::DiduzPermissionPolicy::allowAll(),
                                                              DiduzCommands::FileAccessPolicy::denyAll());
    EXPECT_THROW(DiduzAPI::make(executor, nullptr, nullptr, nullptr), DiduzAPIError);
    // aiRun has no counterpart among the command scopes, so converting it leaves an empty set.
    EXPECT_EQ(commandScopes({TokenScope::aiRun}), ScopeSet{});
    EXPECT_EQ(tokenScopes({CommandScope::dataQuery, CommandScope::exportCreate}),
              (std::set<TokenScope>{TokenScope::dataQuery, TokenScope::exportCreate}));
}

TEST(Authorization, JSONCrossesBetweenTheTwoTreesAndErrorsMapToTheirAnswers) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so it comes back as a
    // double. Small whole values such as 3.0 come back as integers, negative zero as plain 0, and
    // NaN becomes null.
    EXPECT_TRUE(httpJSON(commandJSON(HTTPJSON(std::int64_t(9007199254740993)))).isDouble());
    EXPECT_EQ(httpJSON(CommandJSON(3.0)), HTTPJSON(3));
    EXPECT_TRUE(httpJSON(CommandJSON(2.5)).isDouble());
    EXPECT_EQ(httpJSON(CommandJSON(-0.0)), HTTPJSON(0));
    EXPECT_TRUE(commandJSON(HTTPJSON(std::nan(""))).isNull());
    using Code = DiduzCommands::DiduzCommandError::Code;
    // An internal error loses both its message and its details on the way out, so the path in this
    // text never reaches the caller.
    const auto internal = DiduzAPIErrors::apiError({Code::internal, "disk at /secret", CommandJSON::object({{"x", 1}})});
    EXPECT_EQ(internal.status.code, 500);
    EXPECT_EQ(internal.message, "Internal error");
    EXPECT_FALSE(internal.details);
    EXPECT_EQ(DiduzAPIErrors::status(Code::cancelled).code, 499);
    EXPECT_EQ(DiduzAPIErrors::status(Code::unsupported).code, 501);
    EXPECT_EQ(DiduzAPIErrors::status(Code::limitExceeded).code, 413);
    const auto full = DiduzAPIErrors::map(std::make_exception_ptr(AutomationHTTP::QueueFull()));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->code, "job_queue_full");
    EXPECT_EQ(full->headers["Retry-After"], "2");
    // An exception type the mapping does not know yields no answer, not a generic one, so the
    // caller of map has to handle the empty case.
    EXPECT_FALSE(DiduzAPIErrors::map(std::make_exception_ptr(std::runtime_error("x"))));
    // Fractional seconds are accepted, but a bare date, or a space in place of the T, is refused.
    EXPECT_EQ(Timestamp::parse("2024-05-01T08:30:00.250Z").has_value(), true);
    EXPECT_FALSE(Timestamp::parse("2024-05-01"));
    EXPECT_FALSE(Timestamp::parse("2024-05-01 08:30:00Z"));
}

TEST(Authorization, CommandJSONIsWrittenAsTheHTTPTreeWouldWriteIt) {
    const double twoTo53 = 9007199254740992.0;
    // The numbers sit on both sides of 2^53 and include negative zero, NaN and an infinity. The
    // string with control characters is built with an explicit length of 18 because it contains a
    // NUL, at which a plain C string would end.
    const std::vector<CommandJSON> cases{
        CommandJSON(),
        CommandJSON(true),
        CommandJSON(false),
        CommandJSON(0.0),
        CommandJSON(-0.0),
        CommandJSON(42.0),
        CommandJSON(-17.0),
        CommandJSON(twoTo53 - 1),
        CommandJSON(twoTo53),
        CommandJSON(-twoTo53),
        CommandJSON(1e300),
        CommandJSON(2.5),
        CommandJSON(0.1),
        CommandJSON(-1e-7),
        CommandJSON::rawNumber(std::nan("")),
        CommandJSON::rawNumber(-HUGE_VAL),
        CommandJSON("plain"),
        CommandJSON(std::string("q\"b\\s/\n\r\t\b\f\x01\x1f\x7f\0end", 18)),
        CommandJSON("caf\u00E9 \u6F22 \U0001F600"),
        CommandJSON::array(),
        CommandJSON::object(),
        CommandJSON::array({1, "two", CommandJSON::array({CommandJSON(), 3.5}), CommandJSON::object({{"k", false}})}),
        CommandJSON::object({{"b", 1}, {"a", CommandJSON::object({{"z", 2}, {"\u00E9", 3}, {"B", 4}, {"", 5}})},
                             {"key\"with\nescapes", CommandJSON::array({-0.0, 1e21, 123456789012.0})}}),
    };
    for (const auto& value : cases) {
        std::string written;
        writeHTTPJSON(value, written);
        EXPECT_EQ(written, httpJSON(value).text()) << value.text();
    }
}

TEST(Authorization, AChangeSetIsWrittenAsItsTreeWouldBe) {
    using DiduzCommands::ChangeSet;
    // Used for ids and counters just below, at and beyond 2^53, where a detour through double
    // could lose digits: -2^53 - 3, for one, has no exact double.
    const std::int64_t twoTo53 = std::int64_t{1} << 53;
    // Puts quotes in the sheet name and a newline and an accented letter in the formula, so each
    // cell made here exercises escaping.
    const auto cell = [](std::string name, std::int64_t id, CommandJSON before, CommandJSON after) {
        return ChangeSet::CellChange{"Diduz \"1\"", id, std::move(name), {"", std::move(before)},
                                     {"=A1\n\u00E9", std::move(after)}, true, false, std::nullopt};
    };
    std::vector<ChangeSet> cases{ChangeSet::empty()};
    ChangeSet one;
    one.cells.push_back(cell("A1", 1, CommandJSON(), CommandJSON(1)));
    one.cellCount = 1;
    one.recalculation = {1, 0, {}, 0, 0};
    cases.push_back(one);
    // Starts from the one-cell set, so A1 stays first and three more cells follow.
    ChangeSet many = one;
    many.cells.push_back(cell("B2", twoTo53 - 1, CommandJSON(-0.0), CommandJSON::rawNumber(HUGE_VAL)));
    many.cells.push_back(cell("C3", twoTo53, CommandJSON(2.5), CommandJSON::object({{"error", "#REF!"}})));
    many.cells.push_back(cell("D4", -twoTo53 - 3, CommandJSON("t\x01x"), CommandJSON(true)));
    // back() is still D4 here; these two lines must stay directly after its push, since the helper
    // leaves both fields at their defaults.
    many.cells.back().spill = "D4:D9";
    many.cells.back().styleChanged = true;
    // The total is deliberately larger than the four cells listed, as in a truncated change set,
    // so the writer has to take it from the field and not from the list's length.
    many.cellCount = 4000;
    many.cellsTruncated = true;
    // One entry without a sheet and one with, to cover both forms of the optional members.
    many.structural.push_back({"names", std::nullopt, std::nullopt, "Names.", CommandJSON()});
    many.structural.push_back({"diduzRenamed", "Two", 2, "Renamed \"x\".", CommandJSON::object({{"from", "One"}})});
    many.objects.push_back({"modified", "Two", 2, "c1", "chart", "Sales \U0001F600"});
    many.recalculation = {9, 3, {{"Two", 2, "A9", CommandJSON(1e21), CommandJSON("z")}}, twoTo53 + 1, -2};
    cases.push_back(many);
    for (const auto& c : cases) {
        // Both strings start with "prefix", so a writer that overwrote its target instead of
        // appending would be caught.
        std::string text, tree = "prefix";
        writeHTTPJSON(c.json(), tree);
        text = "prefix";
        writeHTTPJSON(c, text);
        EXPECT_EQ(text, tree);
    }
}

TEST(Authorization, AResultIsWrittenAsItsTreeWouldBe) {
    // Results of real runs (a write with its change set, a read, a preview) and one with every optional
    // member absent and warnings that need escapes.
    auto directory = std::make_shared<DiduzCommands::HeadlessWorkbookDirectory>();
    // The fallback policy grants nothing, so the runs below depend on the permissions that the run
    // helper puts on each request.
    const auto executor = DiduzAPI::makeExecutor(DiduzCommands::DiduzCommandRegistry::standard(), directory,
                                                 DiduzCommands::FileAccessPolicy::denyAll(), {},
                                                 DiduzCommands::DiduzPermissionPolicy::scopes({}));
    const std::string workbook = directory->create({std::string("Book"), {"Sheet1"}})->id().rawValue;
    const auto run = [&](const char* command, CommandJSON input, DiduzCommands::ExecutionMode mode) {
        auto request = DiduzCommands::CommandRequest::of(command, std::move(input), CommandActor::api("t"), mode, std::nullopt);
        request.permissions = ScopeSet{CommandScope::workbookRead, CommandScope::workbookWrite};
        return executor->run(std::move(request));
    };
    using DiduzCommands::ExecutionMode;
    // The braces evaluate left to right, so the write is committed before the read runs. The write
    // fills A1:C2 with two rows of three, including a formula in A2, and the read covers the same
    // block; the preview goes to B5, outside it.
    std::vector<DiduzCommands::DiduzCommandResult> results{
        run("range.write",
            CommandJSON::object({{"workbook", workbook}, {"range", "A1"},
                                 {"values", CommandJSON::array({CommandJSON::array({1, "t\u00E9xt", 2.5}),
                                                                CommandJSON::array({CommandJSON::object({{"formula", "=A1*2"}}),
                                                                                    true, CommandJSON()})})}}),
            ExecutionMode::commit),
        run("range.read", CommandJSON::object({{"workbook", workbook}, {"range", "A1:C2"}}), ExecutionMode::commit),
        run("range.write",
            CommandJSON::object({{"workbook", workbook}, {"range", "B5"}, {"values", CommandJSON::array({CommandJSON::array({9})})}}),
            ExecutionMode::preview),
    };
    // Without a change set in the first result, the comparison below would pass without covering
    // that part of the writer.
    ASSERT_TRUE(results[0].changes);
    DiduzCommands::DiduzCommandResult bare;
    bare.command = "x.y";
    bare.version = 3;
    bare.mode = ExecutionMode::preview;
    bare.warnings = {"first \"quoted\"", "line\nbreak\x7f"};
    results.push_back(bare);
    for (const auto& r : results) EXPECT_EQ(DiduzAPI::resultText(r), DiduzAPI::resultJSON(r).text()) << r.command;
}

TEST(Authorization, PlainTextsAreReadAsTheGeneralReaderReadsThemAndOthersAreLeftToIt) {
    // Only a decoding error becomes "no value"; any other exception escapes and fails the test.
    const auto general = [](std::string_view text) -> std::optional<CommandJSON> {
        try {
            return CommandJSON::parse(text);
        } catch (const DiduzCommands::JSONDecodingError&) {
            return std::nullopt;
        }
    };
    // Read by the plain reader, to the general reader's values.
    const std::vector<std::string> plainTexts{
        R"({"values":[[1]]})",
        R"({"values":[[1,"two",true],[false,null,-3]]})",
        R"({"a":[0,-0,-1,123456789012345,-999999999999999],"b":{"c":{},"d":[]},"s":"x y ~!"})",
        R"({"dup":1,"dup":[2]})",
        " \t\r\n{ \"ws\" : [ 1 , [ ] , { } ] }\n ",
        "[]",
        "\"\"",
        "7",
        std::string(64, '[') + std::string(64, ']'),
    };
    // These texts reach the plain reader's limits: integers of 15 digits and nesting of 64 levels
    // are still taken. One more digit or level puts a text in the second list.
    for (const std::string& text : plainTexts) {
        const auto plain = readPlainJSON(text);
        ASSERT_TRUE(plain) << text;
        ASSERT_TRUE(general(text)) << text;
        EXPECT_EQ(*plain, *general(text)) << text;
        EXPECT_EQ(plain->text(), general(text)->text()) << text;
    }
    // Checked apart because -0.0 == 0.0 holds, so an equality test could not see the sign.
    EXPECT_FALSE(std::signbit(*readPlainJSON("-0")->doubleValue()));
    // Left to the general reader, whether it takes them or refuses them.
    const std::vector<std::string> otherTexts{
        "", " ", "{", "}", "[1,]", R"({"a":1,})", R"({"a" 1})", R"({a:1})", "01", "-", "1.5", "1e3", "-1E2",
        "1234567890123456", R"("tab\there")", "\"caf\u00C3\u00A9\"", "\"del\x7F\"", "\"ctl\x01\"", "tru", "nul",
        "true false", "{} x", "\xEF\xBB\xBF{}", std::string(65, '[') + std::string(65, ']'), "[\"unterminated]",
    };
    // An empty answer means "not handled here", not "invalid": 1.5, 1e3, 1234567890123456 and a
    // string with an escape are all good JSON, yet belong to the general reader.
    for (const std::string& text : otherTexts) {
        EXPECT_FALSE(readPlainJSON(text)) << text;
    }
    // Random texts of JSON pieces: whatever the plain reader takes, the general reader takes to the same value.
    const std::vector<std::string> pieces{"{", "}", "[", "]", ",", ":", " ", "\"k\"", "\"v w\"", "1", "-2", "0", "00",
                                          "15", "1.5", "true", "null", "false", "\"\\n\"", "-", "e"};
    // The fixed seed, with % in place of a library distribution, gives the same texts on every run
    // and platform, so a failure can be repeated.
    std::mt19937 random(47);
    int plainCount = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 12);
        for (int j = 0; j < length; ++j) text += pieces[random() % pieces.size()];
        const auto plain = readPlainJSON(text);
        // Only accepted texts are compared. The plain reader may decline anything, but must not
        // take a text the general reader refuses or reads differently.
        if (!plain) continue;
        ++plainCount;
        const auto expected = general(text);
        ASSERT_TRUE(expected) << text;
        ASSERT_EQ(plain->text(), expected->text()) << text;
    }
    // Guards against an empty success: if the plain reader declined nearly everything, the loop
    // would have compared nothing.
    EXPECT_GT(plainCount, 100);
}

TEST(Authorization, RequestBodiesReachTheCommandAsTheHTTPReaderWouldGiveThem) {
    const auto context = [](std::string body, std::string type = "application/json") {
        AutomationHTTP::RequestContext c;
        c.request.headers.set("Content-Type", type);
        c.request.body.assign(body.begin(), body.end());
        return c;
    };
    // The reference path: the HTTP reader parses the body, commandJSON converts the tree, and its
    // object is taken. It fits only bodies that are valid objects.
    const auto viaHTTP = [](const AutomationHTTP::RequestContext& c) {
        return *commandJSON(c.jsonBody()).objectValue();
    };
    // 511 nested arrays. Inside an object they make 512 levels, which is accepted; the refusal
    // below adds one array more, 513 in all.
    const std::string deep = std::string(511, '[') + std::string(511, ']');
    for (const std::string& body : std::vector<std::string>{
             R"({"a":1,"b":[1.5,-0,-0.0,"x",null,true,{"c":{}}]})",
             R"({"dup":1,"dup":2})",
             R"({"big":18446744073709551615,"neg":-9223372036854775809,"exp":1E3,"tiny":5e-324})",
             " \r\n{\"ws\" : [ 1 , 2 ] }\n",
             "{\"s\":\"caf\\u00e9 \\ud83d\\ude00 \\\"\\\\/\\b\"}",
             "{\"deep\":" + deep + "}",
         }) {
        const auto c = context(body);
        EXPECT_EQ(DiduzAPI::bodyObject(c), viaHTTP(c)) << body;
    }
    // Flattens an error to "status code message" so that one comparison checks all three parts,
    // and returns "accepted" if nothing was thrown.
    const auto refusal = [&](std::string body, std::string type = "application/json") {
        try {
            DiduzAPI::bodyObject(context(std::move(body), std::move(type)));
        } catch (const APIError& e) {
            return std::to_string(e.status.code) + " " + e.code + " " + e.message;
        }
        return std::string("accepted");
    };
    EXPECT_EQ(refusal(R"({"a":1})", "text/plain"), "415 unsupported_media_type Content-Type must be application/json");
    EXPECT_EQ(refusal(R"({"a":1} x)"), "400 invalid_json Request body is not valid JSON");
    // 1e400 is well-formed but too large for a double, and the body is refused instead of yielding
    // infinity.
    EXPECT_EQ(refusal(R"({"huge":1e400})"), "400 invalid_json Request body is not valid JSON");
    // The byte 0xFF cannot occur in UTF-8, so the string is rejected as invalid JSON.
    EXPECT_EQ(refusal("{\"a\":\"\xff\"}"), "400 invalid_json Request body is not valid JSON");
    EXPECT_EQ(refusal("{\"deep\":[" + deep + "]}"), "400 invalid_json Request body is not valid JSON");
    // Valid JSON of the wrong shape gets a different code, invalid_input, from text that cannot be
    // parsed.
    EXPECT_EQ(refusal("[1]"), "400 invalid_input $: the request body must be a JSON object");
    EXPECT_EQ(refusal("\"text\""), "400 invalid_input $: the request body must be a JSON object");
}
