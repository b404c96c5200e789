#pragma once

// Readable text of a web page for a model: a forgiving one-pass scanner (not a parser) that keeps the
// text between tags, drops scripts, styles and similar elements, turns blocks into line breaks and list
// items into bullets, decodes a fixed set of character references and tidies white space.

#include <optional>
#include <string>
#include <string_view>

namespace HalyxAgents::HTMLText {

std::string extract(std::string_view html);
std::optional<std::string> title(std::string_view html);
std::string decodeEntities(std::string_view text);
std::string collapse(std::string_view text);

}  // namespace HalyxAgents::HTMLText
