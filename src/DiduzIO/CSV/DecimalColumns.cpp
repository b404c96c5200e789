// The decimal convention of a file, from the votes of its fields.

#include "DiduzIO/CSV/Detail/DecimalColumns.hpp"

#include <algorithm>
#include <string>

#include "DiduzIO/CSV/Detail/Digits.hpp"
#include "DiduzIO/CSV/Detail/FieldSplitter.hpp"

namespace DiduzIO::detail {

DecimalVote decimalVote(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (!s.empty() && s.back() == '%') {
        s.remove_suffix(1);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    }
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
    // The runs of digits and the separators between them: runs[0] sep[0] runs[1] ... runs[n].
    constexpr int kMaxSeparators = 8;  // enough for any grouped number a double holds
    int runs[kMaxSeparators + 1] = {};
    char seps[kMaxSeparators];
    int n = 0;
    for (const char c : s) {
        if (isDigit(static_cast<std::uint8_t>(c))) {
            ++runs[n];
        } else if ((c == ',' || c == '.') && n < kMaxSeparators && runs[n] > 0) {
            seps[n++] = c;
        } else {
            return DecimalVote::none;
        }
    }
    if (n == 0 || runs[n] == 0) return DecimalVote::none;
    const char last = seps[n - 1];
    const auto voteFor = [](char separator) {
        return separator == ',' ? DecimalVote::comma : DecimalVote::point;
    };
    if (n == 1) return runs[1] == 3 && runs[0] < 4 ? DecimalVote::ambiguous : voteFor(last);
    // Grouping: a first group of one to three digits, then groups of exactly three.
    const auto grouped = [&](int groups) {
        if (runs[0] > 3) return false;
        for (int i = 1; i < groups; ++i)
            if (runs[i] != 3) return false;
        return true;
    };
    bool same = true;
    for (int i = 0; i < n - 1; ++i) same = same && seps[i] == seps[0];
    if (same && seps[0] == last)  // "1,234,567": every separator groups, so the other one is the decimal
        return grouped(n + 1) ? voteFor(last == ',' ? '.' : ',') : DecimalVote::none;
    if (same && grouped(n)) return voteFor(last);  // "1.234,5": the last separator is the decimal
    return DecimalVote::none;
}

bool DecimalColumns::decimalComma() const {
    std::int64_t comma = 0, point = 0;
    for (const auto& c : columns) comma += c.comma, point += c.point;
    return comma > point;
}

DecimalColumns decimalColumns(std::string_view text, char delimiter, size_t limit, std::int64_t columnLimit,
                              const LoadMeter& meter) {
    DecimalColumns result;
    const char* p = text.data();
    const char* const end = p + text.size();
    const char* const stop = p + std::min(limit, text.size());
    std::string scratch;
    std::int64_t col = 0, rows = 0;
    while (p < stop) {
        bool quoted;
        const std::string_view content = readField(p, end, delimiter, scratch, quoted);
        // Only a field that holds a digit and a separator can vote.
        if (content.size() >= 3 && col < columnLimit) {
            if (const DecimalVote vote = decimalVote(content); vote != DecimalVote::none) {
                if (static_cast<size_t>(col) >= result.columns.size())
                    result.columns.resize(static_cast<size_t>(col) + 1);
                ColumnDecimals& c = result.columns[static_cast<size_t>(col)];
                ++(vote == DecimalVote::comma ? c.comma : vote == DecimalVote::point ? c.point : c.ambiguous);
            }
        }
        if (p >= end) break;
        const char c = *p++;
        if (c == delimiter) {
            ++col;
            continue;
        }
        if (c == '\r' && p < end && *p == '\n') ++p;
        col = 0;
        if (++rows % 4096 == 0) meter.checkCancelled();
    }
    return result;
}

}  // namespace DiduzIO::detail
