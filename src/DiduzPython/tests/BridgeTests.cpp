// The bridge between a running script and the application: the bytes of answers, the reading of what
// scripts send, and the requests' effect on the run's state, one request line at a time.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "DiduzPython/Bridge.hpp"
#include "DiduzPython/Wire.hpp"
#include "TestSupport/TempDir.hpp"

using namespace DiduzPython;
using nlohmann::json;

namespace {

// Checks the line feed that ends an answer, then parses. json::parse skips that trailing white
// space and throws on malformed text, which fails the test.
json parsed(const std::string& line) {
    EXPECT_TRUE(line.ends_with("\n"));
    return json::parse(line);
}

// The folder is declared before the bridge because the bridge's initialiser reads its path, and
// members are initialised in declaration order. The host is null, so this fixture suits requests
// that can be answered without one.
struct BridgeFixture {
    TestSupport::TempDir figures{"zelk-bridge"};
    Bridge bridge{nullptr, figures.path, PythonRunOptions{}};
    json ask(const json& request) { return parsed(bridge.handle(request.dump())); }
};

}  // namespace

TEST(BridgeWire, ReadsA1AnchorsAndCells) {
    // An empty optional marks a refused text: row 0, four letters, eight digits, a digit first, a
    // letter after the digits, or nothing at all. ZZZ is 26 * 676 + 26 * 26 + 26 = 18,278, so its
    // zero-based column is 18,277.
    struct Case {
        const char* text;
        std::optional<std::pair<std::int64_t, std::int64_t>> cell;
    } cases[] = {{"$B$3", {{2, 1}}}, {"b3", {{2, 1}}}, {"B$3", {{2, 1}}}, {"ZZZ1", {{0, 18'277}}}, {"A0", {}},
                 {"AAAA1", {}},      {"A12345678", {}}, {"1A", {}},        {"A1B", {}},            {"", {}}};
    for (auto& c : cases) EXPECT_EQ(Wire::parseA1(c.text), c.cell) << c.text;

    // The additional "x" does not stop the object from being read as an error cell.
    EXPECT_EQ(Wire::cell(json::parse(R"({"error":"#N/A","x":1})")), (PythonCell{PythonCell::Error{"#N/A"}}));
    EXPECT_FALSE(Wire::cell(json::parse(R"({"err":"x"})")));
    EXPECT_FALSE(Wire::cell(json::parse("[1]")));
    EXPECT_EQ(Wire::cell(json(2.5)), PythonCell{2.5});

    // Reads rows with a limit of 4 bytes of text per cell, small enough for "hello" to exceed it
    // below.
    auto rows = [](const char* text) {
        auto j = json::parse(text);
        return Wire::rows(&j, 4);
    };
    EXPECT_TRUE(rows("[]").rows.empty());
    // "ab" counts 2 bytes and "#N/A" counts 4; the null and the number add nothing.
    EXPECT_EQ(rows(R"([["ab", {"error":"#N/A"}], [null, 1]])").textBytes, 6);
    // One input for each exception in rows(). The message is compared in full because it is the
    // text the script sees.
    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {{"{}", "write: 'rows' must be a list of rows"},
               {"[1]", "write: every row must be a list"},
               {"[[1,2],[3]]", "write: rows have different lengths"},
               {"[[[1]]]", "write: unsupported cell value"},
               {R"([["hello"]])", "write: a cell holds 5 bytes of text; the limit is 4 bytes per cell"}};
    for (auto& b : bad) {
        try {
            rows(b.text);
            // Reached only when nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << b.text;
        } catch (const PythonHostError& e) {
            EXPECT_EQ(std::string(e.what()), b.message);
        }
    }
}

// A write block keeps every kind of cell as it came, across the parts a long write arrives in.
TEST(BridgeWire, WriteBlocksKeepEveryCellAcrossParts) {
    // Together the two parts hold numbers, texts, booleans, an empty cell and an error, along with
    // a negative zero, an empty string and a very large number.
    const std::vector<std::vector<PythonCell>> first = {
        {PythonCell{1.5}, PythonCell{std::string("caf\xC3\xA9")}, PythonCell{true}},
        {PythonCell{}, PythonCell{PythonCell::Error{"#N/A"}}, PythonCell{-0.0}}};
    const std::vector<std::vector<PythonCell>> second = {{PythonCell{false}, PythonCell{std::string()}, PythonCell{1e300}}};
    PythonCellBlock block(first);
    block.append(PythonCellBlock(second));
    auto expected = first;
    expected.push_back(second.front());
    EXPECT_EQ(block.size(), 3u);
    EXPECT_EQ(block.width(), 3u);
    EXPECT_EQ(block.toRows(), expected);
    // Row 2 is the first row of the appended part, so this checks indexing across the join.
    EXPECT_EQ(block[2][0], PythonCell{false});
    // The accented word takes 5 bytes, since its last letter needs two in UTF-8, "#N/A" takes 4
    // and the empty string none.
    EXPECT_EQ(block.textBytes(), 9u);
    // Equal as the cells are: a positive and a negative zero are one number, a different kind is not.
    EXPECT_EQ(block, PythonCellBlock(expected));
    expected[1][2] = PythonCell{0.0};
    EXPECT_EQ(block, PythonCellBlock(expected));
    expected[1][2] = PythonCell{false};
    EXPECT_NE(block, PythonCellBlock(expected));

    // A part one column wide cannot follow rows of three; append refuses it just as addRow refuses
    // a shorter row.
    EXPECT_THROW(block.append(PythonCellBlock({{PythonCell{1.0}}})), std::invalid_argument);
    PythonCellBlock ragged;
    ragged.addRow({PythonCell{1.0}, PythonCell{2.0}});
    EXPECT_THROW(ragged.addRow({PythonCell{1.0}}), std::invalid_argument);
}

TEST(BridgeWire, RangeAnswersAreWrittenByteForByte) {
    PythonRangeData data{"Data \"1\"", "A1:C2", true, {2}, {}};
    data.rows = {{PythonCell{1.0}, PythonCell{0.5}, PythonCell{1e15}},
                 {PythonCell{std::string("a\nb\x1f\xC3\xA9")}, PythonCell{PythonCell::Error{"#N/A"}}, PythonCell{-0.0}}};
    EXPECT_EQ(Wire::rangeAnswer(7, data),
              "{\"id\":7,\"ok\":true,\"result\":{\"diduz\":\"Data \\\"1\\\"\",\"a1\":\"A1:C2\",\"date1904\":true,\"errors\":true,"
              "\"date_columns\":[2],\"rows\":[[1.0,0.5,1e+15],[\"a\\nb\\u001f\xC3\xA9\",{\"error\":\"#N/A\"},0.0]]}}\n");
    // Without rows there is no first row to take a width from; the answer still has all its keys,
    // with empty lists.
    EXPECT_EQ(Wire::rangeAnswer(1, PythonRangeData{"S", "A1", false, {}, {}}),
              "{\"id\":1,\"ok\":true,\"result\":{\"diduz\":\"S\",\"a1\":\"A1\",\"date1904\":false,\"errors\":false,"
              "\"date_columns\":[],\"rows\":[]}}\n");
    std::string nan;
    Wire::appendNumber(std::nan(""), nan);
    EXPECT_EQ(nan, "null");
}

TEST(BridgeRequests, MalformedUnknownAndTooDeeplyNestedRequestsAreRefused) {
    BridgeFixture f;
    // Ten lists inside the request object make eleven levels, over the maxRequestNesting of 8.
    std::string deep = R"({"op":"table","data":)" + std::string(10, '[') + std::string(10, ']') + "}";
    // Empty text, a list instead of an object, an object without "op", and the deep one. All four
    // are answered with id 0, even the one that sent id 3.
    for (std::string line : {std::string(), std::string("[1]"), std::string(R"({"id":3})"), deep}) {
        auto a = parsed(f.bridge.handle(line));
        EXPECT_EQ(a, (json{{"id", 0}, {"ok", false}, {"error", "malformed request"}})) << line;
    }
    // An id that is not a number is answered as 0.
    EXPECT_EQ(f.ask({{"op", "launch"}, {"id", "x"}}), (json{{"id", 0}, {"ok", false}, {"error", "unknown request 'launch'"}}));
    EXPECT_EQ(f.ask({{"op", "read_range"}, {"id", 4}})["error"], "read_range: missing address");
    auto state = f.bridge.take();
    // Four malformed requests and one unknown one; the read without an address is answered with an
    // error but adds no warning.
    EXPECT_EQ(state.warnings.size(), 5u);
    EXPECT_EQ(state.warnings.back(), "Unknown request 'launch' from the script was refused.");
}

TEST(BridgeRequests, WritesAreBufferedContinuedAndRolledBackAsAWhole) {
    BridgeFixture f;
    auto write = [&](json members) {
        members["op"] = "write";
        members["id"] = 1;
        return f.ask(members);
    };
    // Of the three format hints only the first is kept. The second holds a 5, which lies outside a
    // block of one row and two columns, and the third lacks its format text. Neither makes the
    // write fail.
    EXPECT_EQ(write({{"anchor", "$B$3"}, {"rows", {{1, 2}}}, {"formats", {{0, 0, 0, 1, "0.00"}, {0, 0, 5, 0, "0"}, {0, 0, 0, 0}}}})["ok"], true);
    EXPECT_EQ(write({{"anchor", "A0"}, {"rows", {{1}}}})["error"], "write: invalid anchor");
    // Opens a write in parts: "more" keeps it open, and the following parts must say "continues"
    // and have the same width.
    EXPECT_EQ(write({{"anchor", "A1"}, {"rows", {{1, 2}}}, {"more", true}})["ok"], true);
    EXPECT_EQ(write({{"anchor", "A1"}, {"rows", {{3, 4}}}, {"continues", true}, {"more", true}})["ok"], true);
    // One column does not fit the two columns of the open write. The refusal discards the whole
    // write, including the parts already accepted, so the same request sent again finds nothing to
    // continue.
    EXPECT_EQ(write({{"anchor", "A1"}, {"rows", {{5}}}, {"continues", true}})["error"],
              "write: a continuation does not match the write it continues");
    EXPECT_EQ(write({{"anchor", "A1"}, {"rows", {{5}}}, {"continues", true}})["error"],
              "write: a continuation does not match the write it continues");
    // Row 1,048,576 is the last of the sheet, so a second row would fall outside it.
    EXPECT_EQ(write({{"anchor", "A1048576"}, {"rows", {{1}, {2}}}})["error"], "write: 2 \u00D7 1 values at A1048576 do not fit in the sheet");
    EXPECT_EQ(write({{"anchor", "A1"}, {"rows", {{1}}}, {"formulas", true}})["error"], "write_formula: formulas must be text");

    auto state = f.bridge.take();
    ASSERT_EQ(state.writes.size(), 1u);
    EXPECT_EQ(state.writes[0].anchorA1, "$B$3");
    EXPECT_EQ(state.writes[0].formats, (std::vector<PythonFormatHint>{{0, 0, 0, 1, "0.00"}}));
    // The 1 by 2 write at $B$3 is all that counts; the four cells of the discarded write have been
    // given back.
    EXPECT_EQ(state.bufferedCells, 2);
    EXPECT_FALSE(state.writeOpen);
}

// An anchor may name its sheet as read_range's address does; the sheet then goes with the write.
TEST(BridgeRequests, AWriteAnchorMayNameItsSheet) {
    // Blanks around the sheet name and the address are dropped, but those inside quotes belong to
    // the name, and a doubled quote stands for one. A separate sheet argument is accepted when it
    // agrees with the anchor and refused when it differs.
    struct Case {
        const char* anchor;
        std::optional<std::string> sheetArgument;
        std::optional<std::string> sheet;  // of the buffered write; nothing: the active sheet
        const char* address;
        const char* error;  // not empty: the write is refused with it
    } cases[] = {
        {"sales!N1", std::nullopt, "sales", "N1", ""},
        {"'Q1 ''North'''!$B$2", std::nullopt, "Q1 'North'", "$B$2", ""},
        {"sales!N1", "sales", "sales", "N1", ""},
        {"N1", "sales", "sales", "N1", ""},
        {" sales!N1", std::nullopt, "sales", "N1", ""},
        {" sales \t! N1 ", "sales", "sales", "N1", ""},
        {" ' padded '! $B$2", std::nullopt, " padded ", "$B$2", ""},
        {" N1 ", std::nullopt, std::nullopt, "N1", ""},
        {"sales!N1", "costs", std::nullopt, "", "write: \u201Csales!N1\u201D names another sheet than the one given, \u201Ccosts\u201D"},
        {" !N1", std::nullopt, std::nullopt, "", "write: \u201C !N1\u201D names no sheet before \u201C!\u201D"},
        {"!N1", std::nullopt, std::nullopt, "", "write: \u201C!N1\u201D names no sheet before \u201C!\u201D"},
        {"sales!N0", std::nullopt, std::nullopt, "", "write: invalid anchor"},
    };
    for (const auto& c : cases) {
        // A fresh bridge per case, so the state taken below holds the writes of this case alone.
        BridgeFixture f;
        json request{{"op", "write"}, {"id", 1}, {"anchor", c.anchor}, {"rows", {{1}}}};
        if (c.sheetArgument) request["diduz"] = *c.sheetArgument;
        const auto answer = f.ask(request);
        auto state = f.bridge.take();
        if (*c.error) {
            EXPECT_EQ(answer["error"], c.error) << c.anchor;
            // A refused write must not leave anything in the buffer.
            EXPECT_TRUE(state.writes.empty()) << c.anchor;
            continue;
        }
        EXPECT_EQ(answer["ok"], true) << c.anchor << ": " << answer.dump();
        ASSERT_EQ(state.writes.size(), 1u) << c.anchor;
        EXPECT_EQ(state.writes[0].sheet, c.sheet) << c.anchor;
        EXPECT_EQ(state.writes[0].anchorA1, c.address) << c.anchor;
    }
}

// read_range hands the host the sheet its address names, without the blanks around the name and the address.
TEST(BridgeRequests, AReadNamesTheSheetOfItsAddressWithoutTheBlanksAroundIt) {
    // Keeps the arguments of the last read for the checks below; the remaining overrides return
    // fixed values.
    struct RecordingHost final : PythonHost {
        std::optional<std::string> sheet;
        std::string a1;
        PythonRangeData readRange(const std::optional<std::string>& s, const std::string& a) override {
            sheet = s, a1 = a;
            PythonRangeData data;
            data.sheet = s.value_or("Active"), data.a1 = a;
            return data;
        }
        std::string activeSheetName() override { return "Active"; }
        std::vector<std::string> sheetNames() override { return {"Active", "Other"}; }
        std::string selectionA1() override { return "A1"; }
        std::string usedRange(const std::optional<std::string>&) override { return "A1"; }
    } host;
    TestSupport::TempDir figures("zelk-bridge");
    // The bridge gets a plain pointer to the host, which is declared earlier and therefore
    // destroyed later.
    Bridge bridge(&host, figures.path, PythonRunOptions{});
    const auto answer = parsed(bridge.handle(json{{"op", "read_range"}, {"id", 1}, {"a1", " Other ! B2:C3 "}}.dump()));
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    // The request has no sheet member, so this name can come only from the address.
    EXPECT_EQ(host.sheet, "Other");
    EXPECT_EQ(host.a1, "B2:C3");
}

TEST(BridgeRequests, TheBudgetsOfCellsTextAndTablesHold) {
    PythonRunOptions options;
    options.maxBufferedTextBytes = 8;
    TestSupport::TempDir figures("zelk-bridge");
    Bridge bridge(nullptr, figures.path, options);
    // The first write fills the budget of 4 cells exactly and is accepted; one more cell is
    // refused.
    bridge.limitBufferedCells(4);
    auto ask = [&](const json& j) { return parsed(bridge.handle(j.dump())); };
    EXPECT_EQ(ask({{"op", "write"}, {"anchor", "A1"}, {"rows", {{1, 2}, {3, 4}}}})["ok"], true);
    EXPECT_EQ(ask({{"op", "write"}, {"anchor", "A1"}, {"rows", {{5}}}})["error"], "write: more than 4 cells buffered in one run");
    Bridge texts(nullptr, figures.path, options);
    // The lists are spelled out with json::array because nlohmann reads a braced list of pairs
    // that start with a string as an object. The texts hold 5 and 4 bytes, 9 against a budget of
    // 8, which the message gives as 1 kB.
    EXPECT_EQ(parsed(texts.handle(json{{"op", "write"}, {"anchor", "A1"}, {"rows", json::array({json::array({"12345", "6789"})})}}.dump()))["error"],
              "write: more than 1 kB of text buffered in one run");

    std::string big(1000, 'x');
    json data = json::array();
    for (int i = 0; i < 5000; ++i) data.push_back(json::array({big, big}));
    EXPECT_EQ(ask({{"op", "table"}, {"data", data}})["ok"], true);  // about 10 MB
    json answer;
    // Repeats the table until the first refusal, at most ten times, so the test does not depend on
    // the exact cap. If none were refused, the last answer would have no error and the next check
    // would fail.
    for (int i = 0; i < 10 && (answer = ask({{"op", "table"}, {"data", data}, {"name", "T"}}))["ok"] == true; ++i) {
    }
    EXPECT_EQ(answer["error"], "show: too many or too large table previews in one run");
    auto held = bridge.take();
    EXPECT_LE(held.tableBytes, Bridge::maxTableBytes);
    // take() has emptied the held tables, so this one is at index 0. Its cells become preview
    // text: a boolean in Python's spelling, null as nothing, and nested values as placeholders.
    EXPECT_EQ(ask({{"op", "table"}, {"data", {{1.5, true, nullptr, {1, 2}, {{"a", 1}}}}}})["ok"], true);
    EXPECT_EQ(bridge.take().tables.at(0).rows.at(0), (std::vector<std::string>{"1.5", "True", "", "[list]", "{object}"}));
}

TEST(BridgeRequests, OnlyPlainPngFilesOfTheFigureFolderAreRegistered) {
    BridgeFixture f;
    TestSupport::TempDir other("zelk-bridge-other");
    TestSupport::writeText(f.figures / "plot.png", "x");
    TestSupport::writeText(f.figures / "plot.PNG", "x");
    TestSupport::writeText(other / "plot.png", "x");
    // The link has an acceptable name and lies in the right folder, but its target lies outside.
    ASSERT_EQ(::symlink((other / "plot.png").c_str(), (f.figures / "link.png").c_str()), 0);
    for (auto path : {other / "plot.png", f.figures / "plot.PNG", f.figures / "link.png", f.figures / "missing.png"})
        EXPECT_EQ(f.ask({{"op", "figure"}, {"path", path.string()}})["error"], "figure: not a file of this run") << path;
    EXPECT_EQ(f.ask({{"op", "figure"}, {"path", (f.figures / "plot.png").string()}, {"title", "Sales\nby month"}})["ok"], true);
    // Registering the same file again succeeds without adding a figure, and the title from the
    // first request stays.
    EXPECT_EQ(f.ask({{"op", "figure"}, {"path", (f.figures / "plot.png").string()}})["ok"], true);
    // The limit with the unknown name is left out of the recorded limits, while the request as a
    // whole succeeds.
    EXPECT_EQ(f.ask({{"op", "done"}, {"error", {{"type", "ValueError"}, {"message", "bad"}, {"line", 3}}},
                     {"limits", {{"RLIMIT_CPU", 5}, {"OTHER", 1}}}})["ok"],
              true);
    auto state = f.bridge.take();
    ASSERT_EQ(state.figures.size(), 1u);
    // The line break in the title has become a space.
    EXPECT_EQ(state.figures[0].title, "Sales by month");
    ASSERT_TRUE(state.error);
    EXPECT_EQ(state.error->line, 3);
    EXPECT_EQ(state.limits, (std::map<std::string, std::int64_t>{{"RLIMIT_CPU", 5}}));
}
