#pragma once

// Finds the numbers written in a model's answer and checks them against the numbers the grounded context
// held, within their written precision and with percent readings; small whole numbers may be let through.
// `format` writes numbers in the canonical form the context shows them in. Stateless.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DiduzIntelligence::NumberVerifier {

struct Reading {
    double value = 0;
    int decimals = 0;
};

struct Token {
    std::string text;  // as written, "-" in front when negative; the percent sign is not part of it
    std::vector<Reading> readings;
    bool isPercent = false;
    friend bool operator==(const Token& a, const Token& b) { return a.text == b.text && a.isPercent == b.isPercent; }
};

struct Result {
    std::vector<std::string> unverified;  // without repeats, in order of first appearance; percents with "%"
    std::int64_t verifiedCount = 0;
};

// The numbers of the text, in order. Digits inside the `ignoring` texts (matched ignoring case, longest
// first) are not numbers.
std::vector<Token> tokens(std::string_view text, const std::vector<std::string>& ignoring = {});
Result check(std::string_view text, const std::vector<double>& allowed, const std::vector<std::string>& ignoring = {},
             std::int64_t smallIntegerLimit = 0);
// "n/a" for non-finite values; whole values below 1e15 as integers; otherwise 4 decimals below 100 and 2
// above, trailing zeros and point removed.
std::string format(double value);

}  // namespace DiduzIntelligence::NumberVerifier
