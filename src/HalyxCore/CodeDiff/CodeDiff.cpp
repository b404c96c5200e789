/*
 * Compares two texts line by line and returns rows marked same, removed or added. Each text is cut
 * into lines, each line is reduced to a comparison key, and the keys decide what matches while the
 * rows carry the original text. The equal start and end are set aside first, and a
 * longest-common-subsequence table orders the middle. The summary only counts the finished rows.
 */
#include "HalyxCore/CodeDiff/CodeDiff.hpp"

#include <algorithm>
#include <cstdint>

#include "Platform/Text/Unicode.hpp"

namespace HalyxCore::CodeDiff {

namespace {

// "\r\n" counts as "\n", but a lone "\r" stays in its line. A closing newline adds no empty last
// line: "a\n\nb\n" gives "a", "" and "b", and an empty text gives no lines.
std::vector<std::string> split(std::string_view text) {
    std::string t;
    t.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        t += text[i];
    }
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto nl = t.find('\n', start);
        if (nl == std::string::npos) {
            if (start < t.size()) out.push_back(t.substr(start));
            break;
        }
        out.push_back(t.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// Trailing spaces and tabs do not count, and canonically equivalent texts match.
std::string key(const std::string& line) {
    const auto end = line.find_last_not_of(" \t");
    const std::string trimmed = end == std::string::npos ? std::string() : line.substr(0, end + 1);
    return Platform::isASCII(trimmed) ? trimmed : Platform::toNFC(trimmed);
}

}  // namespace

std::string_view rawValue(Kind k) noexcept {
    switch (k) {
        case Kind::same: return "same";
        case Kind::removed: return "removed";
        case Kind::added: return "added";
    }
    return "same";
}

std::string Summary::label() const {
    if (isIdentical()) return "No differences";
    return "+" + std::to_string(added) + " \u2212" + std::to_string(removed) + " \u00B7 " + std::to_string(unchanged) +
           " unchanged";
}

std::vector<Line> lines(std::string_view oldText, std::string_view newText) {
    // Numbers in the rows are 1-based and the id is the row's position. Unchanged rows show the
    // new text's wording, which may differ from the old in trailing blanks or Unicode form.
    const auto a = split(oldText), b = split(newText);
    std::vector<Line> out;
    const auto push = [&](Kind k, const std::string& text, std::optional<std::int64_t> o, std::optional<std::int64_t> n) {
        out.push_back({static_cast<std::int64_t>(out.size()), k, text, o, n});
    };
    if (a.size() > lineLimit || b.size() > lineLimit) {
        for (std::size_t i = 0; i < a.size(); ++i) push(Kind::removed, a[i], static_cast<std::int64_t>(i + 1), std::nullopt);
        for (std::size_t j = 0; j < b.size(); ++j) push(Kind::added, b[j], std::nullopt, static_cast<std::int64_t>(j + 1));
        return out;
    }
    std::vector<std::string> ka, kb;
    for (const auto& l : a) ka.push_back(key(l));
    for (const auto& l : b) kb.push_back(key(l));
    std::size_t p = 0;
    while (p < a.size() && p < b.size() && ka[p] == kb[p]) ++p;
    // The suffix scan stops at p so that no line is counted in both the prefix and the suffix. Old
    // "a" against new "a", "a" gives p = 1, and the second "a" is left over as added.
    std::size_t eo = a.size(), en = b.size();
    while (eo > p && en > p && ka[eo - 1] == kb[en - 1]) --eo, --en;
    const std::size_t m = eo - p, n = en - p;
    // L(i, j) is the length of the longest common subsequence of the old middle from i and the new
    // middle from j. The extra row and column stay 0 as the base, so filling runs backwards. At
    // the line limit this is 2001 x 2001 entries, about 16 MB.
    std::vector<std::uint32_t> table((m + 1) * (n + 1), 0);
    const auto L = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * (n + 1) + j]; };
    if (m > 0 && n > 0)
        for (std::size_t i = m; i-- > 0;)
            for (std::size_t j = n; j-- > 0;)
                L(i, j) = ka[p + i] == kb[p + j] ? L(i + 1, j + 1) + 1 : std::max(L(i + 1, j), L(i, j + 1));
    for (std::size_t k = 0; k < p; ++k) push(Kind::same, b[k], static_cast<std::int64_t>(k + 1), static_cast<std::int64_t>(k + 1));
    std::size_t i = 0, j = 0;
    // On a tie the removal goes first, so a replaced line reads old, then new: "a b c" to "a x c",
    // one letter a line, gives a, -b, +x, c.
    while (i < m && j < n) {
        if (ka[p + i] == kb[p + j]) {
            push(Kind::same, b[p + j], static_cast<std::int64_t>(p + i + 1), static_cast<std::int64_t>(p + j + 1));
            ++i, ++j;
        } else if (L(i + 1, j) >= L(i, j + 1)) {
            push(Kind::removed, a[p + i], static_cast<std::int64_t>(p + i + 1), std::nullopt);
            ++i;
        } else {
            push(Kind::added, b[p + j], std::nullopt, static_cast<std::int64_t>(p + j + 1));
            ++j;
        }
    }
    for (; i < m; ++i) push(Kind::removed, a[p + i], static_cast<std::int64_t>(p + i + 1), std::nullopt);
    for (; j < n; ++j) push(Kind::added, b[p + j], std::nullopt, static_cast<std::int64_t>(p + j + 1));
    for (std::size_t k = 0; eo + k < a.size(); ++k)
        push(Kind::same, b[en + k], static_cast<std::int64_t>(eo + k + 1), static_cast<std::int64_t>(en + k + 1));
    return out;
}

Summary summary(const std::vector<Line>& rows) {
    Summary s;
    for (const auto& r : rows) {
        if (r.kind == Kind::added) ++s.added;
        else if (r.kind == Kind::removed) ++s.removed;
        else ++s.unchanged;
    }
    return s;
}

}  // namespace HalyxCore::CodeDiff
