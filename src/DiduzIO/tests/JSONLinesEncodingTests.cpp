// JSON Lines bytes in every encoding the loader detects read to the same cells, and a bad line is
// reported at its line with offsets that do not count a byte-order mark.

#include <gtest/gtest.h>

#include <string>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/JSON/JSONIO.hpp"

using namespace DiduzIO;

namespace {

// Reads the bytes as JSON Lines into a sheet named "Data" with default options. The span only
// refers to the string, which has to outlive the call.
LoadResult load(const std::string& bytes) {
    return JSONIO::load(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), true, "Data",
                        {});
}

std::string textAt(const LoadResult& r, std::int64_t row, std::int64_t col) {
    const auto cell = r.workbook->sheets[0]->cells().find(row, col);
    return cell && cell->value.isText() ? std::string(cell->value.textView()) : std::string("<none>");
}

// Puts a zero byte after each character, which is right for ASCII only: "{" becomes 7B 00 after
// the mark FF FE.
std::string utf16LE(const std::string& ascii) {
    std::string out("\xFF\xFE", 2);
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

}  // namespace

// The key lands in row 0 as the header, and the two records follow in rows 1 and 2.
TEST(JSONLinesEncodingTest, EveryDetectedEncodingReadsTheSameCells) {
    const std::string plain = "{\"k\":\"v\"}\n{\"k\":\"w\"}\n";
    for (const std::string& bytes : {plain, "\xEF\xBB\xBF" + plain, utf16LE(plain)}) {
        const LoadResult r = load(bytes);
        EXPECT_EQ(textAt(r, 0, 0), "k");
        EXPECT_EQ(textAt(r, 1, 0), "v");
        EXPECT_EQ(textAt(r, 2, 0), "w");
    }
    // Not UTF-8: read as Windows-1252 ("\xE9" is e with an acute accent), and said so.
    const LoadResult latin = load("{\"k\":\"caf\xE9\"}\n");
    EXPECT_EQ(textAt(latin, 1, 0), "caf\xC3\xA9");
    ASSERT_EQ(latin.issues.size(), 1u);
    EXPECT_EQ(latin.issues[0].severity, CompatibilityIssue::Severity::info);
    EXPECT_EQ(latin.issues[0].feature, "Encoding");
    EXPECT_EQ(latin.issues[0].detail, "The file is not valid UTF-8; it was read as Windows-1252.");
    for (const std::string& bytes : {plain, "\xEF\xBB\xBF" + plain, utf16LE(plain)})
        EXPECT_TRUE(load(bytes).issues.empty());
    // The same fallback and notice apply to a whole JSON document, not only to lines.
    const std::string document = "[\"caf\xE9\"]";
    const LoadResult json = JSONIO::load(
        std::span(reinterpret_cast<const uint8_t*>(document.data()), document.size()), false, "Data", {});
    ASSERT_EQ(json.issues.size(), 1u);
    EXPECT_EQ(json.issues[0].feature, "Encoding");
}

// The first line and its newline take bytes 0 to 7, so the brace that stands where a value should
// be is at byte 13. The expected offset is the same with the three-byte mark in front.
TEST(JSONLinesEncodingTest, BadLineIsReportedAtItsLine) {
    for (const std::string& prefix : {std::string(), std::string("\xEF\xBB\xBF")}) {
        try {
            load(prefix + "{\"a\":1}\n{\"a\":}\n");
            ADD_FAILURE() << "expected a failure";
        } catch (const DiduzIOError& e) {
            EXPECT_EQ(e.kind(), DiduzIOError::Kind::corrupted);
            EXPECT_NE(e.text().find("line 2: "), std::string::npos) << e.text();
            EXPECT_NE(e.text().find("at byte 13"), std::string::npos) << e.text();
        }
    }
}
