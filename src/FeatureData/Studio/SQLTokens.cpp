/*
 * Splits SQL text into coloured ranges for highlighting, in one pass from left to right. Each step
 * looks at the current character, finds where its token ends and continues from there, so ranges
 * come out in order and never overlap. Quotes and comments are consumed whole, which keeps
 * keywords inside them uncoloured. Plain names, operators and white space yield no range. Offsets
 * and lengths count UTF-16 units.
 */
#include "FeatureData/Studio/SQLTokens.hpp"

#include <string>
#include <unordered_set>

namespace FeatureData::SQLHighlighter {

namespace {

const std::unordered_set<std::u16string>& keywords() {
    // Built on the first call and shared by all later ones.
    static const std::unordered_set<std::u16string> set = [] {
        static constexpr const char* words[] = {
            "SELECT", "FROM", "WHERE", "GROUP", "BY", "ORDER", "HAVING", "LIMIT", "OFFSET", "AS", "ON", "JOIN",
            "INNER", "LEFT", "RIGHT", "FULL", "OUTER", "CROSS", "UNION", "ALL", "DISTINCT", "AND", "OR", "NOT",
            "IN", "IS", "NULL", "LIKE", "ILIKE", "BETWEEN", "CASE", "WHEN", "THEN", "ELSE", "END", "WITH",
            "CREATE", "TABLE", "VIEW", "REPLACE", "DROP", "ALTER", "INSERT", "INTO", "VALUES", "UPDATE", "SET",
            "DELETE", "ASC", "DESC", "NULLS", "FIRST", "LAST", "OVER", "PARTITION", "WINDOW", "QUALIFY", "USING",
            "EXISTS", "CAST", "TRY_CAST", "TRUE", "FALSE", "DESCRIBE", "SHOW", "EXPLAIN", "PIVOT", "UNPIVOT",
            "SEMI", "ANTI", "EXCEPT", "INTERSECT", "RECURSIVE", "FILTER", "SAMPLE", "IF", "TEMP", "TEMPORARY",
            "RENAME", "TO", "COLUMN", "ADD", "DATE", "TIMESTAMP", "INTERVAL"};
        std::unordered_set<std::u16string> s;
        // The words are plain ASCII, so widening each char gives the right UTF-16 unit.
        for (const char* w : words) s.insert(std::u16string(w, w + std::char_traits<char>::length(w)));
        return s;
    }();
    return set;
}

bool digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

// The caller must pass upper case: "SELECT" is found, "select" is not.
bool isKeyword(std::u16string_view upper) { return keywords().contains(std::u16string(upper)); }

std::vector<SQLTokenRange> tokens(std::u16string_view s) {
    std::vector<SQLTokenRange> out;
    const std::size_t n = s.size();
    std::size_t i = 0;
    // Takes a half-open range and stores it as start and length.
    const auto add = [&](std::size_t from, std::size_t to, SQLToken t) {
        out.push_back({static_cast<std::int64_t>(from), static_cast<std::int64_t>(to - from), t});
    };
    while (i < n) {
        const char16_t c = s[i];
        if (c == u'\'' || c == u'"') {
            std::size_t j = i + 1;
            while (j < n) {
                if (s[j] != c) {
                    ++j;
                } else if (j + 1 < n && s[j + 1] == c) {
                    // A doubled quote stays inside the token: 'it''s' jumps from 3 to 5, closes at
                    // 6 and gives one string of length 7. Without a closing quote the token runs
                    // to the end of the text, as happens while the user is typing.
                    j += 2;  // an escaped quote
                } else {
                    ++j;
                    break;
                }
            }
            add(i, std::min(j, n), c == u'\'' ? SQLToken::string : SQLToken::identifier);
            i = std::min(j, n);
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            // The line end is not part of the comment.
            std::size_t j = i + 2;
            while (j < n && s[j] != u'\n') ++j;
            add(i, j, SQLToken::comment);
            i = j;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            // A comment with no end colours everything up to the end of the text.
            std::size_t j = n;
            if (n - i >= 4)
                for (std::size_t k = i + 2; k + 1 < n; ++k)
                    if (s[k] == u'*' && s[k + 1] == u'/') {
                        j = k + 2;
                        break;
                    }
            add(i, j, SQLToken::comment);
            i = j;
        } else if (digit(c)) {
            std::size_t j = i + 1;
            while (j < n && (digit(s[j]) || s[j] == u'.' || s[j] == u'_' || s[j] == u'e' || s[j] == u'E')) ++j;
            add(i, j, SQLToken::number);
            i = j;
        } else if (letter(c) || c == u'_' || c >= 0x80) {
            // Units from 0x80 up count as letters, which keeps accented names and surrogate pairs
            // in one piece.
            std::size_t j = i + 1;
            while (j < n && (letter(s[j]) || digit(s[j]) || s[j] == u'_' || s[j] >= 0x80)) ++j;
            std::u16string upper(s.substr(i, j - i));
            for (auto& ch : upper)
                if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - u'a' + u'A');
            // The whole word is compared, so "order" is coloured but "order2" is not.
            if (isKeyword(upper)) add(i, j, SQLToken::keyword);
            i = j;
        } else {
            ++i;
        }
    }
    return out;
}

}  // namespace FeatureData::SQLHighlighter
