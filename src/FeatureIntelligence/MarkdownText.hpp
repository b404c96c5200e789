#pragma once

// The small Markdown subset the on-device model answers in, read into blocks: headings (any number of
// "#", no space needed), paragraphs (consecutive plain lines joined by one space), bullets ("- ", "* ",
// "• ") and pipe tables (separator rows dropped, backticks removed from cells, cells never formatted).
// Everything else is paragraph text. The inline text of a block is read by the shared inline reader;
// only web links (http or https with a host) stay links: a link whose words differ from its address
// shows the words and then the address in parentheses, and an address written as itself becomes the
// link. Every other link is shown as its plain words. Pure functions, any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzUI/Markdown/InlineMarkdown.hpp"

namespace FeatureIntelligence::MarkdownText {

struct Block {
    enum class Kind { heading, paragraph, bullet, table };
    Kind kind = Kind::paragraph;
    std::int64_t level = 0;  // heading
    std::string text;        // heading, paragraph, bullet
    std::vector<std::vector<std::string>> rows;  // table
    friend bool operator==(const Block&, const Block&) = default;
};

std::vector<Block> parse(std::string_view text);
// The cells of one trimmed table line: "\|" is a literal pipe, the text before a leading pipe and after
// a trailing one is dropped.
std::vector<std::string> splitRow(std::string_view line);
// The runs shown for a block's text; runs carry no image mark, and only safe web links.
std::vector<DiduzUI::Markdown::InlineRun> inlineRuns(std::string_view text);
// http or https with a non-empty host.
bool isSafeLink(std::string_view url);

}  // namespace FeatureIntelligence::MarkdownText
