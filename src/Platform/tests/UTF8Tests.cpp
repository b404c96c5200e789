// The UTF-8 validator skips ASCII thirty-two bytes at a time with SSE2 and eight at a time
// elsewhere. Both paths must give the RFC 3629 answer wherever a sequence falls relative to those
// steps, and at the end of the text.

#include <gtest/gtest.h>

#include <string>

#include "Platform/Text/UTF8.hpp"

using namespace Platform;

namespace {

TEST(UTF8, VectorAndScalarValidationAgree) {
    struct Case {
        std::string sequence;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\x80", false},             // a continuation byte alone
        {"\xC0\x80", false},         // overlong
        {"\xC1\xBF", false},
        {"\xE0\x9F\xBF", false},      // overlong
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", false},
        {"\xFF", false},
        {"\xE2\x82", false},  // cut short
        {"\xC3\x28", false},  // a continuation byte missing
    };
    for (const auto& c : cases) {
        // Before the sequence: ASCII of every length up to two 32-byte steps and a bit; after it:
        // nothing (the sequence ends the text) or ASCII, of every length a short tail can have.
        for (size_t before = 0; before <= 70; ++before) {
            for (const size_t after : {0, 1, 2, 3, 4, 5, 6, 7, 8, 31, 40}) {
                const std::string text = std::string(before, 'a') + c.sequence + std::string(after, 'b');
                EXPECT_EQ(UTF8::isValid(text), c.valid) << before << " " << after;
                EXPECT_EQ(UTF8::detail::isValidScalar(text), c.valid) << before << " " << after;
            }
        }
    }
}

}  // namespace
