// The dialect of a CSV file, detected from its first lines: the delimiter and the decimal convention.

#include "DiduzIO/CSV/CSVReader.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "DiduzIO/CSV/Detail/Digits.hpp"

namespace DiduzIO {

using detail::isDigit;

// Counts each candidate per record, finds its commonest non-zero count and scores that by the
// share of records showing it. Blank lines are not recorded, and with no records at all the answer
// is a comma.
std::uint8_t CSVReader::sniffDelimiter(std::string_view bytes) {
    static constexpr std::uint8_t candidates[4] = {',', ';', '\t', '|'};
    const size_t n = bytes.size();
    const size_t limit = std::min<size_t>(n, 262'144);
    std::vector<std::array<int, 4>> lines;
    std::array<int, 4> counts{};
    bool content = false, quoted = false;
    size_t i = 0;
    auto record = [&] {
        if (content) lines.push_back(counts);
        counts = {};
        content = false;
    };
    while (i < limit && lines.size() < 100) {
        std::uint8_t c = static_cast<std::uint8_t>(bytes[i]);
        if (c == '"') {
            // A doubled quote inside a quoted field flips the state twice, so the field stays
            // open; delimiters and line breaks met while quoted are not counted.
            quoted = !quoted;
            ++i;
            continue;
        }
        if (quoted) {
            if (c != '\n' && c != '\r') content = true;
            ++i;
            continue;
        }
        if (c == '\n' || c == '\r') {
            record();
            if (c == '\r' && i + 1 < limit && bytes[i + 1] == '\n') ++i;
            ++i;
            continue;
        }
        for (int k = 0; k < 4; ++k)
            if (c == candidates[k]) ++counts[static_cast<size_t>(k)];
        content = true;
        ++i;
    }
    // The last line needs no line break, but it counts only when the input was read to its end: a
    // line cut by the limit would give too low a count.
    if (i >= n && lines.size() < 100) record();
    if (lines.empty()) return ',';
    double best = -1;
    std::uint8_t winner = ',';
    for (size_t k = 0; k < 4; ++k) {
        std::vector<int> values;
        for (const auto& l : lines)
            if (l[k] > 0) values.push_back(l[k]);
        if (values.empty()) continue;
        std::sort(values.begin(), values.end());
        int mode = 0;
        size_t modeCount = 0;
        for (size_t a = 0; a < values.size();) {
            size_t b = a;
            while (b < values.size() && values[b] == values[a]) ++b;
            if (b - a >= modeCount) {  // ascending: an equal count later means a larger value
                modeCount = b - a;
                mode = values[a];
            }
            a = b;
        }
        // With 10 records, a semicolon found 3 times in each scores 1.0 × 1.03 = 1.03, while a
        // comma found once in 4 of them scores 0.4 × 1.01 = 0.404. The count adds at most a fifth,
        // so regularity weighs more.
        double score = (static_cast<double>(modeCount) / static_cast<double>(lines.size())) *
                       (1.0 + static_cast<double>(std::min(mode, 20)) / 100.0);
        // Strictly greater, so a tie goes to the earlier candidate.
        if (score > best) {
            best = score;
            winner = candidates[k];
        }
    }
    return winner;
}

// Lets each number with a fraction vote for its separator; a tie means a decimal point. With a
// comma as delimiter the comma ends the field before it can be a separator, so the result is
// false.
bool CSVReader::sniffDecimalComma(std::string_view bytes, std::uint8_t delimiter) {
    const size_t limit = std::min<size_t>(bytes.size(), 131'072);
    if (limit == 0) return false;
    size_t i = 0;
    std::int64_t commaVotes = 0, pointVotes = 0;
    while (i < limit) {
        if (bytes[i] == '-') ++i;
        int intDigits = 0, fracDigits = 0;
        char separator = 0;
        bool numeric = true;
        while (i < limit) {
            std::uint8_t c = static_cast<std::uint8_t>(bytes[i]);
            if (c == delimiter || c == '\n' || c == '\r') {
                ++i;
                break;
            }
            ++i;
            if (c == '"') continue;
            if (isDigit(c)) {
                ++(separator ? fracDigits : intDigits);
            } else if (c == '.' || c == ',') {
                if (separator)
                    numeric = false;
                else
                    separator = static_cast<char>(c);
            } else {
                numeric = false;
            }
        }
        // With ";" as delimiter, "3,5" and "1234,567" vote for the comma, but "1,234" does not
        // vote: three digits after at most three could be a thousands group.
        if (numeric && intDigits >= 1 && fracDigits >= 1 && !(fracDigits == 3 && intDigits < 4))
            ++(separator == ',' ? commaVotes : pointVotes);
    }
    return commaVotes > pointVotes;
}

}  // namespace DiduzIO
