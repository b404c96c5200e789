#pragma once

// CommonMark's inline syntax, read into runs of text with their attributes: emphasis and strong emphasis
// (asterisks or underscores, with the flanking rules and the rule of three), strikethrough (one or two
// tildes), code spans (backtick runs of equal length), inline links and images with balanced parentheses
// in the destination and an optional title, autolinks (URI and e-mail) and backslash escapes. Whitespace
// and line feeds are kept as written. Block syntax, raw HTML, entities and reference links are not read:
// their characters stay text. Unmatched delimiters stay literal.
//
// Nothing here renders: a caller turns runs into its own display, and decides which links it trusts (the
// parser keeps any destination as written). Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DiduzUI::Markdown {

struct InlineRun {
    std::string text;
    bool emphasis = false;
    bool strong = false;
    bool code = false;
    bool strikethrough = false;
    std::optional<std::string> link;  // the destination of the link or image the run belongs to
    bool image = false;               // the run is (part of) an image's alternative text
    static InlineRun plain(std::string text) {
        InlineRun r;
        r.text = std::move(text);
        return r;
    }
    friend bool operator==(const InlineRun&, const InlineRun&) = default;
};

enum class FailurePolicy {
    // Malformed input (text that is not UTF-8) gives no runs at all.
    fail,
    // Malformed input gives one plain run of the text as it stands.
    plainText,
};

// The runs of the text, adjacent runs with equal attributes merged. Empty text gives no runs.
std::optional<std::vector<InlineRun>> parseInline(std::string_view text, FailurePolicy policy = FailurePolicy::plainText);

// The concatenated text of the runs (what a reader sees).
std::string plainText(const std::vector<InlineRun>& runs);

}  // namespace DiduzUI::Markdown
