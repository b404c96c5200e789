#include <gtest/gtest.h>

#include "DiduzIO/CSV/CSVRewrite.hpp"

using DiduzIO::CSVRewrite::keepUnchanged;

// The file's own bytes stay wherever the writer's text did not change; where it did, the new text.
TEST(CSVRewriteTest, KeepsTheFileWhereNothingChanged) {
    const struct {
        const char* original;
        const char* before;  // as the writer gave the file before the change
        const char* after;   // ... and after it
        const char* expected;
    } cases[] = {
        // Nothing changed: the file as it is, its number texts, quotes and line ends included.
        {"a;b\r\n1.234,56;+1\r\n\"x\";1e3\r\n", "a;b\n1234,56;1\nx;1000\n", "a;b\n1234,56;1\nx;1000\n",
         "a;b\r\n1.234,56;+1\r\n\"x\";1e3\r\n"},
        // One field changed: the rest of its record keeps its own text, other records are untouched.
        {"a;b\r\n1.234,56;+1\r\n\"x\";1e3\r\n", "a;b\n1234,56;1\nx;1000\n", "a;b\n1234,56;2\nx;1000\n",
         "a;b\r\n1.234,56;2\r\n\"x\";1e3\r\n"},
        // A record and a field more (a spill into empty cells): written as new, with the file's line ends.
        {"=SEQUENCE(2)\r\n", "=SEQUENCE(2)\n", "=SEQUENCE(2),\n2,\n", "=SEQUENCE(2),\r\n2,\n"},
        // A quoted field with a line break inside is one field of one record.
        {"\"a\nb\",+1\n7,8", "\"a\nb\",1\n7,8\n", "\"a\nb\",1\n7,9\n", "\"a\nb\",+1\n7,9"},
        // Records of the file past the writer's (trailing empty lines) stay.
        {"1\n\n\n", "1\n", "1\n", "1\n\n\n"},
        // The last record without a line end keeps none; one that records follow gets one.
        {"x,+1", "x,1\n", "x,2\n", "x,2"},
        {"x,+1", "x,1\n", "x,2\ny,3\n", "x,2\ny,3\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(keepUnchanged(c.original, c.before, c.after, c.original[1] == ';' ? ';' : ','), c.expected) << c.original;
}

// With a line end given, every record ends in it, whatever the file's were; a line break inside a quoted
// field is the field's and stays, and a last record without a line end gets none.
TEST(CSVRewriteTest, GivesEveryRecordTheLineEndAsked) {
    const struct {
        const char* original;
        const char* before;
        const char* after;
        const char* expected;
    } cases[] = {
        {"a,b\r\n1,+2\r\n", "a,b\n1,2\n", "a,b\n1,2\n", "a,b\n1,+2\n"},
        {"a\rb\r", "a\nb\n", "a\nc\n", "a\nc\n"},
        {"\"x\r\ny\",+1\r\n7", "\"x\r\ny\",1\n7\n", "\"x\r\ny\",1\n7\n", "\"x\r\ny\",+1\n7"},
        {"1\r\n\r\n", "1\n", "1\n", "1\n\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keepUnchanged(c.original, c.before, c.after, ',', "\n"), c.expected) << c.original;
}
