/*
 * Finds where any of several delimiters occurs in a text and returns the positions as UTF-16
 * ranges. The constructor prepares the text and the delimiters once in comparable form; both scans
 * then only read that state and test one position at a time through occursAt. The ranges are meant
 * for slicing text(), which keeps its original case.
 */
#include "FunctionsText/DelimiterMatcher.hpp"

#include "Platform/Text/Unicode.hpp"

namespace FunctionsText {

namespace {

std::u16string searchUnits(std::string_view s, const std::u16string& units, bool ignoreCase) {
    if (!ignoreCase) return units;
    std::u16string lower = Platform::toUTF16(Platform::toLower(s));
    return lower.size() == units.size() ? lower : units;
}

}  // namespace

DelimiterMatcher::DelimiterMatcher(std::string_view text, const std::vector<std::string>& delimiters,
                                   bool ignoreCase)
    : text_(Platform::toUTF16(text)) {
    search_ = searchUnits(text, text_, ignoreCase);
    delimiters_.reserve(delimiters.size());
    for (const std::string& d : delimiters)
        delimiters_.push_back(searchUnits(d, Platform::toUTF16(d), ignoreCase));
}

// An empty delimiter never matches, which guarantees that each match in the left scan moves
// forward.
bool DelimiterMatcher::occursAt(const std::u16string& delimiter, std::size_t position) const {
    if (delimiter.empty() || position + delimiter.size() > search_.size()) return false;
    return std::u16string_view(search_).substr(position, delimiter.size()) == delimiter;
}

std::vector<DelimiterMatcher::Match> DelimiterMatcher::matchesFromLeft() const {
    std::vector<Match> out;
    std::size_t pos = 0;
    while (pos < search_.size()) {
        bool found = false;
        for (const std::u16string& d : delimiters_) {
            if (occursAt(d, pos)) {
                out.emplace_back(pos, pos + d.size());
                pos += d.size();
                found = true;
                break;
            }
        }
        if (!found) ++pos;
    }
    return out;
}

std::vector<DelimiterMatcher::Match> DelimiterMatcher::matchesFromRight() const {
    std::vector<Match> out;
    std::size_t boundary = search_.size();
    for (std::size_t p = search_.size(); p-- > 0;) {
        for (const std::u16string& d : delimiters_) {
            if (!occursAt(d, p)) continue;
            // A match must end at or before the start of the previous one. For "aa" in "aaa" this
            // keeps [1, 3) and drops [0, 2), whereas the left scan finds [0, 2).
            if (p + d.size() <= boundary) {
                out.emplace_back(p, p + d.size());
                boundary = p;
            }
            break;
        }
    }
    return out;
}

}  // namespace FunctionsText
