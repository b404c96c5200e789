// The field splitter finds delimiters, line ends and quotes sixteen bytes at a time with SSE2 and a
// byte at a time elsewhere. Both paths must give the same marks and run ends for every input and
// every starting point, so that a file reads the same on every target.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DiduzIO/CSV/Detail/FieldSplitter.hpp"

using namespace DiduzIO::detail;

namespace {

// Texts with the bytes the splitter looks for, among them each such byte alone at every offset of
// 80 bytes (so on both sides of every 16-byte step and of the 64-byte window) and bytes from 0x80 on,
// which the vector path compares as signed bytes.
std::vector<std::string> inputs() {
    std::vector<std::string> cases = {
        "",
        "a",
        "a,b,c\n",
        "\"quoted, with comma\",x\r\n",
        "\"a\"\"b\",c\n",
        "1;2;3\r4;5;6\r",
        "tab\tseparated\tvalues\n",
        "pipe|separated|values\r\n",
        "caf\xC3\xA9,\xE2\x82\xAC;\xFF\x80\t\x7F|\n",
        std::string("nul\0byte,x\n\0", 13),
    };
    for (const char c : {',', ';', '\t', '|', '\n', '\r', '"', '\xAC'}) {
        for (size_t at = 0; at < 80; ++at) {
            std::string s(80, 'x');
            s[at] = c;
            cases.push_back(s);
        }
    }
    // Every kind of mark at once, at the last and first byte of each 16-byte step.
    std::string edges(130, 'y');
    const char marks[] = {',', '\n', '\r', '"', ';', '\t', '|', ','};
    size_t k = 0;
    for (size_t at : {15, 16, 31, 32, 47, 48, 63, 64, 79, 80, 127, 128}) edges[at] = marks[k++ % 8];
    cases.push_back(edges);
    return cases;
}

TEST(CSVSplitterPaths, VectorAndScalarPathsAgree) {
    const std::vector<std::string> texts = inputs();
    for (const char delimiter : {',', ';', '\t', '|'}) {
        for (size_t t = 0; t < texts.size(); ++t) {
            const std::string& s = texts[t];
            const char* const end = s.data() + s.size();
            // Every starting point, so every length of a short tail too.
            for (size_t from = 0; from <= s.size(); ++from) {
                const char* const q = s.data() + from;
                const Marks vector = marks(q, end, delimiter), scalar = scalarMarks(q, end, delimiter);
                ASSERT_EQ(vector.any, scalar.any)
                    << "text " << t << " from " << from << " delimiter " << delimiter;
                ASSERT_EQ(vector.quotes, scalar.quotes) << "text " << t << " from " << from;
                ASSERT_EQ(runEnd(q, end, delimiter) - q, scalarRunEnd(q, end, delimiter) - q)
                    << "text " << t << " from " << from << " delimiter " << delimiter;
            }
        }
    }
}

TEST(CSVSplitterPaths, ScalarMarksAndRunEnds) {
    struct Case {
        std::string text;
        char delimiter;
        std::uint64_t any, quotes;  // of the marks from the first byte
        long runEnd;                // from the first byte
    };
    const Case cases[] = {
        {"", ',', 0, 0, 0},
        {"abc", ',', 0, 0, 3},
        {"a,\"b\"\n", ',', 0b110110, 0b010100, 1},
        {"a;b,c\r\n", ';', 0b1100010, 0, 1},
        {"x\ty", ',', 0, 0, 3},
        {"x\ty", '\t', 0b10, 0, 1},
        {std::string(63, 'a') + ",", ',', std::uint64_t{1} << 63, 0, 63},
        {std::string(64, 'a') + ",", ',', 0, 0, 64},
        {std::string(17, 'a') + "\r", ',', std::uint64_t{1} << 17, 0, 17},
    };
    for (const auto& c : cases) {
        const char* const q = c.text.data();
        const char* const end = q + c.text.size();
        const Marks m = scalarMarks(q, end, c.delimiter);
        EXPECT_EQ(m.any, c.any) << c.text;
        EXPECT_EQ(m.quotes, c.quotes) << c.text;
        EXPECT_EQ(scalarRunEnd(q, end, c.delimiter) - q, c.runEnd) << c.text;
    }
}

}  // namespace
