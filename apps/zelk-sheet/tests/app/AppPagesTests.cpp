// The text of `app read` built page by page: pages that continue the text, pages of rows wider than a page,
// and pages that land elsewhere must give the text that placing every cell by its page's range gives.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AppPages.hpp"

namespace {

using namespace CLI;

// A body as answers are received: with spare room past its end for the decoder.
const std::string& padded(const std::string& body) {
    static std::string kept;
    kept.reserve(body.size() + 64);
    kept = body;
    return kept;
}

// The page the general reader makes of a body, or none when it would refuse the answer.
std::optional<TextPage> generalPage(const std::string& body, const char* member = "values") {
    const auto envelope = nlohmann::json::parse(body, nullptr, false);
    if (!envelope.is_object() || !envelope.contains("ok") || envelope["ok"] != true) return std::nullopt;
    nlohmann::json output = nlohmann::json::object();
    if (envelope.contains("result") && envelope["result"].is_object() && envelope["result"].contains("output") &&
        envelope["result"]["output"].is_object())
        output = envelope["result"]["output"];
    return textPageOf(output, member);
}

void expectSamePage(const TextPage& fast, const TextPage& general, const std::string& body) {
    EXPECT_EQ(fast.range, general.range) << body;
    EXPECT_EQ(fast.fullRange, general.fullRange) << body;
    EXPECT_EQ(fast.nextCursor, general.nextCursor) << body;
    EXPECT_EQ(fast.hasMore, general.hasMore) << body;
    ASSERT_EQ(fast.cells.has_value(), general.cells.has_value()) << body;
    if (fast.cells) {
        EXPECT_EQ(fast.cells->text, general.cells->text) << body;
        EXPECT_EQ(fast.cells->cells, general.cells->cells) << body;
    }
}

std::string envelope(const std::string& range, const std::string& values, const std::string& whole = "A1:D3") {
    return R"({"requestId":"req_1","ok":true,"result":{"output":{"range":")" + range + R"(","fullRange":")" + whole +
           R"(","hasMore":true,"nextCursor":"c","values":)" + values + "}}}";
}

// The text of a read of these pages, each decoded on its own and added (`lent` false) or written straight
// after the text so far (`lent` true), as the client does.
std::string readOf(const std::vector<std::string>& bodies, bool lent) {
    TextGrid grid;
    bool first = true;
    TextPage page;
    for (const auto& body : bodies) {
        bool matrix = false;
        const bool decoded =
            lent ? textPage(padded(body), "values", page, grid.lend(), matrix) : textPage(padded(body), "values", page);
        EXPECT_TRUE(decoded) << body;
        if (!decoded) return "";
        if (first && page.fullRange) grid.whole = DiduzCore::RangeRef::fromA1(*page.fullRange);
        first = false;
        if (lent) grid.takeBack(page.range, matrix);
        else if (page.cells) grid.add(page.range, *page.cells);
    }
    return grid.take();
}

TEST(AppReadText, PagesInOrderWideRowsAndPagesElsewhereGiveTheGridsText) {
    struct Case {
        const char* name;
        std::vector<std::string> bodies;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"rows in order", {envelope("A1:D1", "[[1,2,3,4]]"), envelope("A2:D3", "[[5,6,7,8],[9,10,11,12]]")},
         "1\t2\t3\t4\n5\t6\t7\t8\n9\t10\t11\t12"},
        {"rows wider than a page", {envelope("A1:B2", "[[1,2],[3,4]]"), envelope("C1:D2", "[[5,6],[7,8]]")},
         "1\t2\t5\t6\n3\t4\t7\t8"},
        {"a page above the one before", {envelope("A2:D2", "[[5,6,7,8]]"), envelope("A1:D1", "[[1,2,3,4]]")},
         "1\t2\t3\t4\n5\t6\t7\t8"},
        {"a gap and a page that overwrites",
         {envelope("A1:B1", "[[1,2]]"), envelope("A3:B3", "[[5,6]]"), envelope("B1:B1", "[[\"x\"]]")},
         "1\tx\n\n5\t6"},
        {"an empty row, then cells placed right of it",
         {envelope("A1:D2", "[[],[1]]"), envelope("C1:D1", "[[\"\",2]]")}, "\t\t\t2\n1"},
        {"every kind of cell",
         {envelope(
             "A1:D1",
             R"([[null,true,false,-3,18446744073709551615,2.5,1e3,"a\tb\nc\\d",{"error":"#N/A"},[1,2]]])")},
         "\tTRUE\tFALSE\t-3\t1.8446744073709552e+19\t2.5\t1000\ta\\tb\\nc\\\\d\t#N/A\t[1,2]"},
        {"whole numbers from 10^15 on, in the form of any other number of that size",
         {envelope("A1:D1", "[[999999999999999,1000000000000000,-1000000000000000,123456789012345678]]")},
         "999999999999999\t1e+15\t-1e+15\t1.2345678901234568e+17"},
        {"numbers of more than 19 significant digits, read from their text",
         {envelope("A1:D1", "[[123456789012345680.0,0.1234567890123456789012,-1234567890123456789012.5,2.50000000000000000000]]")},
         "1.2345678901234568e+17\t0.12345678901234568\t-1.2345678901234568e+21\t2.5"},
        {"pages whose member is not a matrix, or holds no rows, between rows in order",
         {envelope("A1:B1", "[[1,2]]"), envelope("A2:B2", "[1,2]"), envelope("A2:B2", "[]"), envelope("A2:B2", "[[3,4]]")},
         "1\t2\n3\t4"},
        {"a matrix that turns out not to be one after rows",
         {envelope("A1:B1", "[[1,2]]"), envelope("A2:B3", "[[5,6],7]"), envelope("A2:B2", "[[3,4]]")}, "1\t2\n3\t4"},
        {"empty rows in order", {envelope("A1:B1", "[[]]"), envelope("A2:B2", "[[]]"), envelope("A3:B3", "[[1]]")},
         "\n\n1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readOf(c.bodies, false), c.text) << c.name;
        EXPECT_EQ(readOf(c.bodies, true), c.text) << c.name << " (written after the text so far)";
    }
}

// Every kind of cell an answer holds, with the text the client printed for it before pages were decoded in
// one pass: numbers (negative zero, the ends of 64 bits, large and small exponents, whole doubles),
// texts with escapes and non-ASCII, booleans, errors, other objects and arrays, empty cells and rows.
TEST(AppReadText, MixedCellsKeepTheirPrintedText) {
    const std::string body = R"({"requestId":"req_1","ok":true,"result":{"changes":null,"command":"range.read","output":{"columns":11,"fullRange":"A1:K5","hasMore":false,"nextCursor":null,"range":"A1:K5","values":[
[0,-0,7,-42,123456789012345678,1234567890123456789,-9223372036854775808,18446744073709551615,-0.0,2.5],
[1e3,1E-7,1e300,5e-324,-1.5e15,123456789012345.0,999999999999999.0,1000000000000000.0,0.1,-2.25e-5,1.7976931348623157e308],
["plain","tab\there","line\nbreak\r\n","back\\slash","q\"uote \/slash","\u00e9t\u00e9 caf\u00e9","日本語 ü","\ud83d\ude00","", "  spaced  ","\u0000nul"],
[true,false,null,{"error":"#DIV/0!"},{"error":"#N/A","detail":1},{"a":[1,2.0,"x"]},[1,[2,"t\tab"]],[],{},null,"end"],
[]
]}}})";
    const std::string text =
        "0\t0\t7\t-42\t1.2345678901234568e+17\t1.2345678901234568e+18\t-9.223372036854776e+18\t1."
        "8446744073709552e+19\t0\t2.5\n"
        "1000\t1e-07\t1e+300\t5e-324\t-1.5e+15\t123456789012345\t999999999999999\t1e+15\t0.1\t-2.25e-05\t"
        "1.7976931348623157e+308\n"
        "plain\ttab\\there\tline\\nbreak\\r\\n\tback\\\\slash\tq\"uote /slash\t\u00e9t\u00e9 caf\u00e9\t"
        "\u65e5\u672c\u8a9e \u00fc\t\U0001F600\t\t  spaced  \t" + std::string(1, '\0') + "nul\n"
        "TRUE\tFALSE\t\t#DIV/0!\t#N/A\t{\\n  \"a\": [\\n    1,\\n    2.0,\\n    \"x\"\\n  ]\\n}\t[1,[2,\"t\\\\tab\"]]\t[]\t{}\t\tend\n";
    TextPage page;
    ASSERT_TRUE(textPage(padded(body), "values", page));
    ASSERT_TRUE(page.cells.has_value());
    EXPECT_EQ(page.cells->text, text);
    EXPECT_EQ(page.cells->cells, (std::vector<std::uint32_t>{10, 11, 11, 11, 0}));
    EXPECT_EQ(page.range, "A1:K5");
    EXPECT_EQ(page.nextCursor, std::nullopt);  // null is no cursor
    expectSamePage(page, *generalPage(body), body);

    // Whole numbers of every length that 64 bits hold, either sign, each as the general reader prints it.
    std::string row = "[0,-0";
    for (int length = 1; length <= 19; ++length) {
        std::string digits;
        for (int i = 0; i < length; ++i) digits += static_cast<char>('1' + (i * 7 + length) % 9);
        row += "," + digits + ", " + digits + " " + (length < 19 ? ",-" + digits : "");
    }
    const std::string numbers = envelope("A1:A1", "[" + row + "]]");
    ASSERT_TRUE(textPage(padded(numbers), "values", page)) << numbers;
    expectSamePage(page, *generalPage(numbers), numbers);

    // The same in rows of nothing but integers without blanks, as pages of numbers come: one row per
    // length, then rows with negative zero, a number past 18 digits, and a single cell.
    std::string rows;
    for (int length = 1; length <= 18; ++length) {
        std::string digits;
        for (int i = 0; i < length; ++i) digits += static_cast<char>('1' + (i * 5 + length) % 9);
        rows += "[" + digits + ",-" + digits + ",0," + digits + "0],";
    }
    rows += "[1,-0,2],[3,1234567890123456789],[-9223372036854775808,4],[7],[0],";
    // Long rows.
    std::string longRow = "[-123456789012345678";
    for (int i = 0; i < 8; ++i) longRow += "," + std::to_string(98765432109876543LL + i);
    rows += longRow + "],[0," + longRow.substr(1) + "]";
    const std::string integers = envelope("A1:A1", "[" + rows + "]");
    ASSERT_TRUE(textPage(padded(integers), "values", page)) << integers;
    expectSamePage(page, *generalPage(integers), integers);
}

std::string validPage() {
    return envelope("A1:D2", R"([[1,-2.5,"a\tb",true],[null,{"error":"#REF!"},[3],"\u00e9"]])");
}

// Answers that are not valid JSON, that are valid but not a page of cells, or that the general reader
// reads differently are all left to the general reader, which refuses or reads them as before.
TEST(AppReadText, AnswersThatAreNotValidOrNotAPageGoTheGeneralWay) {
    const std::string good = validPage();
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string body = good;
        const auto at = body.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return body.replace(at, from.size(), to);
    };
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"bad token in a cell", with("true", "tru")},
        {"bad null", with("null", "nul")},
        {"leading zero", with("[[1,", "[[01,")},
        {"a number without digits", with("[[1,", "[[-,")},
        {"a fraction without digits", with("-2.5", "-2.")},
        {"an exponent without digits", with("-2.5", "-2e")},
        {"a plus sign", with("[[1,", "[[+1,")},
        {"not a number", with("[[1,", "[[NaN,")},
        {"digits then a letter", with("[[1,", "[[1x,")},
        {"two numbers", with("[[1,", "[[1 2,")},
        {"missing comma between cells", with("-2.5,", "-2.5 ")},
        {"missing comma between rows", with("],[", "][")},
        {"missing comma between members", with(",\"fullRange\"", " \"fullRange\"")},
        {"missing colon", with("\"range\":", "\"range\" ")},
        {"trailing comma in a row", with("true]", "true,]")},
        {"trailing comma in an object", with("\"#REF!\"}", "\"#REF!\",}")},
        {"a bad escape", with("a\\tb", "a\\xb")},
        {"a raw control character", with("a\\tb", "a\tb")},
        {"invalid UTF-8", with("a\\tb", "a\xC3(b")},
        {"an unquoted key", with("\"ok\"", "ok")},
        {"content after the envelope", good + " {}"},
        {"a second envelope", good + good},
        {"an error cell that is not JSON", with("{\"error\":\"#REF!\"}", "{\"error\" \"#REF!\"}")},
        {"an array cell that is not JSON", with("[3]", "[3,]")},
        {"a cell nested too deep to print here", with("[3]", std::string(300, '[') + std::string(300, ']'))},
        {"an unused member that is not JSON", with("\"requestId\":\"req_1\"", "\"requestId\":[1 2]")},
        {"ok as text", with("\"ok\":true", "\"ok\":\"true\"")},
        {"ok false", with("\"ok\":true", "\"ok\":false")},
        {"no output", with("\"output\"", "\"outcome\"")},
        {"a result that is not an object", R"({"ok":true,"result":[1]})"},
        {"a member given twice", with("\"hasMore\":true", "\"hasMore\":true,\"hasMore\":false")},
        {"a number past 64 bits", with("[[1,", "[[123456789012345678901234567890,")},
        {"not JSON at all", "not json"},
    };
    // The same faults in rows of nothing but integers, which are taken from their text at once.
    const std::string integers = envelope("A1:C2", "[[1,-22,333],[4,0,-6]]");
    const auto inIntegers = [&](const std::string& from, const std::string& to) {
        std::string body = integers;
        const auto at = body.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return body.replace(at, from.size(), to);
    };
    std::string longStart;  // a long row's first cells
    for (int i = 0; i < 8; ++i) longStart += "12345678901234567,";
    const std::vector<std::pair<const char*, std::string>> refusedIntegers = {
        {"leading zero", inIntegers(",0,", ",00,")},
        {"a sign alone", inIntegers("-22", "-")},
        {"two signs", inIntegers("-22", "--22")},
        {"digits then a letter", inIntegers("-22", "-22x")},
        {"a missing comma", inIntegers("1,-22", "1 -22")},
        {"two commas", inIntegers("1,-22", "1,,-22")},
        {"a leading comma", inIntegers("[4,", "[,4,")},
        {"a trailing comma", inIntegers("333]", "333,]")},
        {"a row closed by a brace", inIntegers("333]", "333}")},
        {"a fraction without digits", inIntegers("333]", "333.]")},
        {"a number past 64 bits", inIntegers("333]", "123456789012345678901234567890]")},
        {"a leading zero in a long row", inIntegers("[4,", "[" + longStart + "011,")},
        {"a missing comma in a long row", inIntegers("[4,", "[" + longStart + "1 2,")},
        {"a sign inside an integer in a long row", inIntegers("[4,", "[" + longStart + "1-2,")},
    };
    for (const auto& [name, body] : refusedIntegers) {
        TextPage page;
        EXPECT_FALSE(textPage(padded(body), "values", page)) << name << " (in a row of integers)";
    }
    for (const auto& [name, body] : refused) {
        TextPage page;
        EXPECT_FALSE(textPage(padded(body), "values", page)) << name;
    }
    // Every shorter prefix of a page is a truncated answer.
    for (const auto& whole : {good, integers})
        for (std::size_t n = 0; n < whole.size(); ++n) {
            TextPage page;
            EXPECT_FALSE(textPage(padded(whole.substr(0, n)), "values", page)) << n;
        }
    // The general reader reads a repeated member as its last value and a long number as a double.
    const auto twice = generalPage(with("\"hasMore\":true", "\"hasMore\":true,\"hasMore\":false"));
    ASSERT_TRUE(twice.has_value());
    EXPECT_FALSE(twice->hasMore);
    EXPECT_EQ(generalPage(envelope("A1:A1", "[[123456789012345678901234567890]]"))->cells->text, "1.2345678901234568e+29");

    // A page whose member is not a matrix has no cells, and the read goes on.
    TextPage page;
    ASSERT_TRUE(textPage(padded(envelope("A1:A1", "[1,2]")), "values", page));
    EXPECT_FALSE(page.cells.has_value());
    EXPECT_TRUE(page.hasMore);
    EXPECT_EQ(page.nextCursor, "c");
    ASSERT_TRUE(textPage(padded(envelope("A1:A1", "[[1],2,[3]]")), "values", page));
    EXPECT_FALSE(page.cells.has_value());
    EXPECT_FALSE(textPage(padded(envelope("A1:A1", "[[1],2 [3]]")), "values", page));
}

// Random damage to a valid page: whatever the decoder takes, the general reader takes too and reads as the
// same page.
TEST(AppReadText, DamagedPagesAreTakenOnlyAsTheGeneralReaderTakesThem) {
    // A page of mixed cells, and one of rows of integers only, which are taken from their text at once.
    const std::string goods[] = {
        envelope("A1:C2", R"([[1,-0,12.5e-3,"x\"y"],[false,null,{"error":"#N/A"},[1,{"a":[]}]]])"),
        envelope("A1:C3", "[[1,-22,333,4444],[50,0,-7,98765],[12,-3,0,456]]")};
    const std::string alphabet = "{}[],:\"\\ 0123456789-+.eEtrufalsn\t\nx\x01\xC3\xA9";
    std::mt19937 random(48);
    int taken = 0;
    for (int i = 0; i < 40000; ++i) {
        std::string body = goods[i % 2];
        for (int edits = 1 + static_cast<int>(random() % 2); edits > 0; --edits) {
            const std::size_t at = random() % body.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
                case 0: body.erase(at, 1); break;
                case 1: body.insert(at, 1, c); break;
                default: body[at] = c; break;
            }
        }
        // Written after text of its own, which the decoder keeps whatever the page holds.
        PageText after{"earlier rows\n", {}, 13};
        TextPage lentPage;
        bool matrix = false;
        const bool lentTaken = textPage(padded(body), "values", lentPage, after, matrix);
        ASSERT_EQ(after.text.substr(0, 13), "earlier rows\n") << body;
        TextPage page;
        ASSERT_EQ(textPage(padded(body), "values", page), lentTaken) << body;
        if (!lentTaken) continue;
        ++taken;
        const auto general = generalPage(body);
        ASSERT_TRUE(general.has_value()) << body;
        expectSamePage(page, *general, body);
        ASSERT_EQ(matrix, page.cells.has_value()) << body;
        if (matrix) {
            EXPECT_EQ(after.text.substr(13), page.cells->text) << body;
        }
    }
    EXPECT_GT(taken, 2000);  // damage the decoder takes (inside texts, other digits) was tried too
}

}  // namespace
