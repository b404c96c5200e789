// The command routes over HTTP with real tokens: binding of path, query and body, the request controls,
// answers and their errors.

#include <gtest/gtest.h>

#include "APIFixture.hpp"

using namespace DiduzAutomationServer;
using namespace DiduzAutomationServer::Testing;

namespace {

// Use it on error answers only: it dereferences the error object and its code without checking
// that they are there.
std::string errorCode(const Response& r) { return *APIFixture::json(r)["error"]->operator[]("code")->stringValue(); }
std::string errorMessage(const Response& r) { return *APIFixture::json(r)["error"]->operator[]("message")->stringValue(); }

}  // namespace

// The revision from the first write is kept in `after` and reused to the end, so nothing between
// that write and the last one may advance the workbook.
TEST(CommandRoutes, WriteThenReadARangeWithRevisionsAndETags) {
    APIFixture f;
    const auto rw = f.token({TokenScope::workbookRead, TokenScope::workbookWrite});
    const std::string base = "/v1/workbooks/" + f.workbook;
    // %21 is an encoded "!", so the target is Sheet1!B2. Only the top-left cell is named; the
    // two-by-two array decides the extent and fills B2:C3, with the formula landing in C3.
    auto put = f.send("PUT", base + "/ranges/Sheet1%21B2", rw, R"({"values":[[1,"two"],[3,{"formula":"=B2+B3"}]]})");
    ASSERT_TRUE(put);
    ASSERT_EQ(put->status, 200) << put->body;
    const auto written = APIFixture::json(*put);
    EXPECT_EQ(*written["ok"], HTTPJSON(true));
    // One number is reported in three places: in the result, in the envelope and, within quotes,
    // in the ETag. A client can send any of them back as its expected revision.
    const auto after = *(*written["result"])["revisionAfter"]->intValue();
    EXPECT_EQ(*written["revision"], HTTPJSON(after));
    EXPECT_EQ(put->header("ETag"), "\"" + std::to_string(after) + "\"");
    EXPECT_EQ(*(*written["result"])["mode"], HTTPJSON("commit"));
    // Members in the envelope's fixed order, result members sorted.
    EXPECT_EQ(put->body.rfind("{\"requestId\":\"req_", 0), 0u) << put->body;
    // Four cells are two rows of two; the formula counts like a constant.
    EXPECT_NE(put->body.find("\"ok\":true,\"result\":{\"changes\":{\"cellCount\":4,"), std::string::npos);

    auto read = f.send("GET", base + "/ranges/Sheet1%21B2:C3?limit=10&formulas=true", rw);
    ASSERT_EQ(read->status, 200) << read->body;
    const auto output = *(*APIFixture::json(*read)["result"])["output"];
    // C3 holds =B2+B3, which is 1 + 3, hence the 4. The values show the computed result, while the
    // formulas grid has null for each cell that holds a constant.
    EXPECT_EQ(output["values"]->text(), R"([[1,"two"],[3,4]])");
    EXPECT_EQ(output["formulas"]->text(), R"([[null,null],[null,"=B2+B3"]])");

    // A preview reports the change and leaves no trace.
    auto preview = f.send("PUT", base + "/ranges/B2?preview=true", rw, R"({"values":[[99]]})");
    ASSERT_EQ(preview->status, 200) << preview->body;
    EXPECT_EQ(*(*APIFixture::json(*preview)["result"])["mode"], HTTPJSON("preview"));
    // Reads B2 back after the preview of 99: it must still be the 1 from the first write.
    auto again = f.send("GET", base + "/ranges/B2", rw);
    EXPECT_EQ((*(*APIFixture::json(*again)["result"])["output"])["values"]->text(), "[[1]]");

    // A stale revision is refused; the current one runs.
    auto stale = f.send("PUT", base + "/ranges/B2", rw, R"({"values":[[5]]})", "If-Match: \"" + std::to_string(after - 1) + "\"\r\n");
    // The request names `after` minus one. The preview must not have advanced the revision either,
    // or the next request, which names `after`, would be refused as well.
    EXPECT_EQ(stale->status, 409);
    EXPECT_EQ(errorCode(*stale), "revision_conflict");
    // Gives the revision both in the query and in the header. That is accepted because the two
    // agree, and the weak W/ form of the tag counts like the plain one.
    auto fresh = f.send("PUT", base + "/ranges/B2?expectedRevision=" + std::to_string(after), rw, R"({"values":[[5]]})",
                        "If-Match: W/\"" + std::to_string(after) + "\"\r\n");
    EXPECT_EQ(fresh->status, 200) << fresh->body;
}

// All cases run against one workbook and aim their writes at cells, so a single read of A1 at the
// end can show that none of the refused range writes got through.
TEST(CommandRoutes, InputErrorsNameTheirJSONPathAndChangeNothing) {
    APIFixture f;
    const auto rw = f.token({TokenScope::workbookRead, TokenScope::workbookWrite});
    const std::string base = "/v1/workbooks/" + f.workbook;
    // An empty `message` means the text is not compared; status and code always are.
    struct Case {
        std::string method, target, body, extra;
        int status;
        std::string code, message;
    };
    // Several inputs sit on a limit. The 600 nested brackets are balanced, so it is their depth
    // that is refused, and the byte \xff is not valid UTF-8. 18446744073709551617 is 2^64 + 1,
    // which would wrap round to 1 in unchecked 64-bit arithmetic and pass for a real revision. The
    // unquoted If-Match of 12 is itself readable: the complaint there is that it disagrees with
    // the 13 in the query.
    const std::vector<Case> cases = {
        {"GET", base + "/ranges/A1?foo=1", "", "", 400, "invalid_input",
         "$query.foo: is not a known query parameter (known: async, cursor, diduz, display, "
         "expectedRevision, formulas, "
         "limit, preview, styles, values)"},
        {"GET", base + "/ranges/A1?limit=ten", "", "", 400, "invalid_input",
         "$query.limit: must be an integer; got \u201Cten\u201D"},
        {"GET", base + "/ranges/A1", "x", "", 400, "invalid_input", "$: this route takes no request body"},
        {"PUT", base + "/ranges/A1", R"({"workbook":"other","values":[[1]]})", "", 400, "invalid_input",
         "$.workbook: differs from the path parameter {id}"},
        {"PUT", base + "/ranges/A1", "[1]", "", 400, "invalid_input",
         "$: the request body must be a JSON object"},
        {"PUT", base + "/ranges/A1", "{\"values\":", "", 400, "invalid_json",
         "Request body is not valid JSON"},
        {"PUT", base + "/ranges/A1", std::string(600, '[') + std::string(600, ']'), "", 400, "invalid_json",
         "Request body is not valid JSON"},
        {"PUT", base + "/ranges/A1", "{\"values\":[[\"\xff\"]]}", "", 400, "invalid_json",
         "Request body is not valid JSON"},
        {"PUT", base + "/ranges/A1?expectedRevision=-1", R"({"values":[[1]]})", "", 400, "invalid_input",
         "$query.expectedRevision: must be a revision number; got \u201C-1\u201D"},
        {"PUT", base + "/ranges/A1?expectedRevision=99999999999999999999", R"({"values":[[1]]})", "", 400,
         "invalid_input",
         "$query.expectedRevision: must be a revision number; got \u201C99999999999999999999\u201D"},
        {"PUT", base + "/ranges/A1", R"({"values":[[1]]})", "If-Match: \"\"\r\n", 400, "invalid_if_match",
         "If-Match must carry a workbook revision, e.g. \"12\""},
        {"PUT", base + "/ranges/A1", R"({"values":[[1]]})", "If-Match: \"18446744073709551617\"\r\n", 400,
         "invalid_if_match", "If-Match must carry a workbook revision, e.g. \"12\""},
        {"PUT", base + "/ranges/A1?expectedRevision=13", R"({"values":[[1]]})", "If-Match: 12\r\n", 400,
         "invalid_if_match", "If-Match and expectedRevision disagree"},
        {"PUT", base + "/ranges/A1?preview=maybe", R"({"values":[[1]]})", "", 400, "invalid_input",
         "$query.preview: must be true or false; got \u201Cmaybe\u201D"},
        {"PUT", "/v1/workbooks/nope/ranges/A1", R"({"values":[[1]]})", "", 404, "workbook_not_found", ""},
        {"POST", base + "/ranges/format", R"({"range":"A1","style":null})", "", 400, "invalid_input",
         "$: give \u201Cstyle\u201D, \u201CcolumnWidth\u201D or \u201CrowHeight\u201D"},
        // A name whose refersTo is a formula is defined whatever "diduz" says; a bare range needs its sheet.
        {"POST", "/v1/commands/name.define",
         R"({"workbook":")" + f.workbook + R"(","name":"Block","refersTo":"B2","diduz":"Nope"})", "", 404,
         "diduz_not_found", ""},
        {"GET", "/v1/nowhere", "", "", 404, "route_not_found", ""},
        // An encoded slash is part of the one identifier it sits in.
        {"GET", "/v1/workbooks/a%2Fb", "", "", 404, "workbook_not_found", ""},
        {"POST", "/v1/commands/a%20b%2Fc", "", "", 404, "unknown_command",
         "There is no command named \u201Ca b/c\u201D."},
        {"GET", "/v1/workbooks%2F" + f.workbook, "", "", 404, "route_not_found", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        auto r = f.send(c.method, c.target, rw, c.body, c.extra);
        // The checks below dereference the answer, so a missing one has to end the test here.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        EXPECT_EQ(errorCode(*r), c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(errorMessage(*r), c.message);
        }
    }
    // Counterpart of the "Block" case in the table: the same unknown "diduz" value, but refersTo
    // starts with "=", so that value is not needed to resolve it and the definition succeeds. It
    // adds a name and leaves A1 alone.
    auto formula =
        f.send("POST", "/v1/commands/name.define", rw,
               R"({"workbook":")" + f.workbook + R"(","name":"F","refersTo":"=1+1","diduz":"Nope"})");
    EXPECT_EQ(formula->status, 200) << formula->body;
    // Nothing was written by any of them, and the server still answers.
    auto read = f.send("GET", base + "/ranges/A1", rw);
    ASSERT_EQ(read->status, 200);
    // An empty cell reads as null, still wrapped in a one-by-one grid.
    EXPECT_EQ((*(*APIFixture::json(*read)["result"])["output"])["values"]->text(), "[[null]]");
}

// A row inserted below all data moves nothing: its change set reports no reshaped sheet. One inserted
// above the data does, in the words of a reshaping.
TEST(CommandRoutes, ARowInsertedBelowAllDataReshapesNothing) {
    // The data fills B2:C3, so row 50 lies well below the last used row, while the two rows
    // inserted at row 1 push the whole block down by two.
    APIFixture f;
    const auto rw = f.token({TokenScope::workbookRead, TokenScope::workbookWrite});
    const std::string base = "/v1/workbooks/" + f.workbook;
    ASSERT_EQ(f.send("PUT", base + "/ranges/B2:C3", rw, R"({"values":[[1,2],[3,4]]})")->status, 200);
    auto below = f.send("POST", base + "/rows/insert", rw, R"({"row":50})");
    ASSERT_EQ(below->status, 200) << below->body;
    // The insert itself succeeds; only the kind of change it reports is in question.
    EXPECT_EQ(below->body.find("diduzReshaped"), std::string::npos) << below->body;
    auto above = f.send("POST", base + "/rows/insert", rw, R"({"row":1,"count":2})");
    ASSERT_EQ(above->status, 200) << above->body;
    EXPECT_NE(above->body.find(R"("kind":"diduzReshaped")"), std::string::npos) << above->body;
    EXPECT_NE(above->body.find("Cells of Sheet1 moved, were inserted or deleted."), std::string::npos) << above->body;
}

// Two layers can refuse with 403, and the code tells them apart: insufficient_scope comes from the
// route, permission_denied from the executor. The same write is tried through both paths with a
// token that can only read.
TEST(CommandRoutes, ScopesAreCheckedByTheRouteAndByTheCommand) {
    APIFixture f;
    const auto reader = f.token({TokenScope::workbookRead});
    auto put = f.send("PUT", "/v1/workbooks/" + f.workbook + "/ranges/A1", reader, R"({"values":[[1]]})");
    EXPECT_EQ(put->status, 403);
    EXPECT_EQ(errorCode(*put), "insufficient_scope");
    // The generic run is open to any token; the executor refuses what the token lacks.
    auto run = f.send("POST", "/v1/commands/range.write", reader, R"({"workbook":")" + f.workbook + R"(","range":"A1","values":[[1]]})");
    EXPECT_EQ(run->status, 403);
    EXPECT_EQ(errorCode(*run), "permission_denied");
    // front() is the reader's token because it is the only one made so far. Read it before the AI
    // token below is created.
    const auto token = f.tokens->list().front().id;
    // The actor is named by the token's id and not by its label "tester", so the message tells
    // apart tokens that share a label.
    EXPECT_EQ(errorMessage(*run), "api:" + token + " lacks workbook:write for range.write.");
    // An AI-only token holds no command scope at all.
    auto ai = f.send("POST", "/v1/commands/workbook.list", f.token({TokenScope::aiRun}), "");
    // Listing workbooks changes nothing, yet it too needs a scope that this token does not have.
    EXPECT_EQ(ai->status, 403);
}

TEST(CommandRoutes, CreatedResourcesAnswer201WithLocation) {
    APIFixture f;
    const auto rw = f.token({TokenScope::workbookRead, TokenScope::workbookWrite});
    auto created = f.send("POST", "/v1/workbooks", rw, R"({"name":"wb 1"})");
    ASSERT_EQ(created->status, 201) << created->body;
    // The new id is known only from the output, and the Location must lead to that same id.
    const auto id = *(*(*APIFixture::json(*created)["result"])["output"])["workbook"]->stringValue();
    EXPECT_EQ(created->header("Location"), "/v1/workbooks/" + id);
    auto sheet = f.send("POST", "/v1/workbooks/" + id + "/sheets", rw, R"({"name":"Second"})");
    ASSERT_EQ(sheet->status, 201) << sheet->body;
    // Only the prefix is compared, as the last segment is chosen by the server.
    EXPECT_TRUE(sheet->header("Location")->starts_with("/v1/workbooks/" + id + "/sheets/"));
    auto preview = f.send("POST", "/v1/workbooks/" + id + "/sheets?preview=true", rw, R"({"name":"Third"})");
    // A preview creates no sheet, so it answers 200 instead of 201 and has no Location to point
    // to.
    EXPECT_EQ(preview->status, 200) << preview->body;
    EXPECT_FALSE(preview->header("Location"));
}

// The name is legal for a sheet but is also a path's parent segment. If it were resolved as one,
// DELETE on /sheets/.. would address the workbook itself.
TEST(CommandRoutes, ASheetNamedDotDotReachesNoOtherRoute) {
    APIFixture f;
    const auto rw = f.token({TokenScope::workbookRead, TokenScope::workbookWrite});
    const std::string base = "/v1/workbooks/" + f.workbook;
    ASSERT_EQ(f.send("POST", base + "/sheets", rw, R"({"name":".."})")->status, 201);
    // The targets spell the segment plainly, with both dots encoded, with one encoded, and inside
    // a longer segment next to an encoded slash or backslash. Decoding has to come before the
    // check, or the encoded forms would slip past it. An encoded slash alone is no reason for
    // refusal, as a%2Fb in the table above shows.
    for (const std::string& target : {base + "/sheets/..", base + "/sheets/%2E%2E", base + "/sheets/%2e.",
                                     base + "/sheets/..%2F..%2Fx", base + "/sheets/a%5C.."}) {
        auto r = f.send("DELETE", target, rw);
        EXPECT_EQ(r->status, 400) << target;
        EXPECT_EQ(errorCode(*r), "invalid_target") << target;
    }
    // The sheet is still there, and the "name:" prefix reaches it without a dot segment.
    auto sheets = f.send("GET", base + "/sheets", rw);
    // The search includes the JSON quotes, so it matches the exact name and not two dots inside
    // some other text.
    EXPECT_NE(sheets->body.find("\"..\""), std::string::npos) << sheets->body;
    auto byName = f.send("DELETE", base + "/sheets/name:..", rw);
    EXPECT_EQ(byName->status, 200) << byName->body;
    // The listing no longer holds the name, so the prefixed request deleted this very sheet.
    EXPECT_EQ(f.send("GET", base + "/sheets", rw)->body.find("\"..\""), std::string::npos);
}
