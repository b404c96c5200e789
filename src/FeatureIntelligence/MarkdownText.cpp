/*
 * Turns a model's answer into blocks and a block's text into displayable runs. parse() walks the
 * text line by line, gathers table rows and paragraph lines in two buffers, and flushes them when
 * a line of another kind or the end arrives; splitRow() supplies the table cells. inlineRuns()
 * works separately on one block's text: it strips every link from the parsed runs and adds back,
 * as a visible address, those that isSafeLink() accepts.
 */
#include "FeatureIntelligence/MarkdownText.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace FeatureIntelligence::MarkdownText {

using DiduzUI::Markdown::InlineRun;

namespace {

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Passes for cells such as "---" or ":-:"; one empty cell makes it a data row. An empty list would
// pass too, so parse() tests for that first.
bool isSeparatorRow(const std::vector<std::string>& cells) {
    return std::all_of(cells.begin(), cells.end(), [](const std::string& c) {
        return !c.empty() && c.find_first_not_of("-:") == std::string::npos;
    });
}

}  // namespace

// A backslash is dropped and the next character taken literally, so "| a | b\|c |" splits into "",
// "a", "b|c", "" and returns "a", "b|c".
std::vector<std::string> splitRow(std::string_view line) {
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            if (i + 1 < line.size()) cell += line[++i];
        } else if (c == '|') {
            cells.emplace_back(trimSpaces(cell));
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells.emplace_back(trimSpaces(cell));
    // Removes at most one empty cell per end, so "|| x |" keeps its empty first column; a lone "|"
    // ends with no cells.
    if (!cells.empty() && cells.front().empty()) cells.erase(cells.begin());
    if (!cells.empty() && cells.back().empty()) cells.pop_back();
    return cells;
}

std::vector<Block> parse(std::string_view text) {
    std::vector<Block> out;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> lines;
    // At most one of the two buffers is filled at a time, because a table line flushes the
    // paragraph first and other lines flush the table; the order of the two parts therefore cannot
    // reorder blocks.
    auto flush = [&] {
        if (!rows.empty()) {
            Block t;
            t.kind = Block::Kind::table;
            t.rows = std::move(rows);
            out.push_back(std::move(t));
            rows.clear();
        }
        if (!lines.empty()) {
            Block p;
            for (std::size_t i = 0; i < lines.size(); ++i) p.text += (i ? " " : "") + lines[i];
            out.push_back(std::move(p));
            lines.clear();
        }
    };
    std::size_t start = 0;
    while (start <= text.size()) {
        // The min turns "no newline" into the text's end, which keeps end + 1 from wrapping and
        // lets the last line leave the loop below.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trimSpaces(text.substr(start, end - start));
        start = end + 1;
        if (line.starts_with("|")) {
            if (!lines.empty()) flush();
            auto cells = splitRow(line);
            // Skipping without a flush keeps the header above a separator and the rows below it in
            // one table.
            if (cells.empty() || isSeparatorRow(cells)) continue;
            for (auto& c : cells) std::erase(c, '`');
            rows.push_back(std::move(cells));
            continue;
        }
        if (!rows.empty()) flush();
        if (line.empty()) {
            flush();
        } else if (line.starts_with("#")) {
            flush();
            // "## Sums" gives level 2 and "Sums"; a line of "###" alone has no other character, so
            // its length 3 is the level and the text is empty.
            const std::size_t level = line.find_first_not_of('#');
            Block h;
            h.kind = Block::Kind::heading;
            h.level = static_cast<std::int64_t>(level == std::string_view::npos ? line.size() : level);
            h.text = std::string(trimSpaces(line.substr(static_cast<std::size_t>(h.level))));
            out.push_back(std::move(h));
        } else if (line.starts_with("- ") || line.starts_with("* ") || line.starts_with("\u2022 ")) {
            flush();
            Block b;
            b.kind = Block::Kind::bullet;
            // The bullet character takes three bytes in UTF-8, four with its space.
            b.text = std::string(line.substr(line.starts_with("\u2022 ") ? 4 : 2));
            out.push_back(std::move(b));
        } else {
            lines.emplace_back(line);
        }
        if (end == text.size()) break;
    }
    flush();
    return out;
}

bool isSafeLink(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "http" && scheme != "https") return false;
    const std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return false;
    // For "//u@h/x" the slash is found at 5, so 5 - 2 = 3 characters remain, "u@h", and the host
    // is "h". Without a delimiter the huge count is clamped to the end.
    const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    const std::string_view host = authority.substr(authority.find('@') == std::string_view::npos ? 0 : authority.find('@') + 1);
    return !host.empty() && host.front() != ':';
}

std::vector<InlineRun> inlineRuns(std::string_view text) {
    const auto parsed = DiduzUI::Markdown::parseInline(text, DiduzUI::Markdown::FailurePolicy::fail);
    if (!parsed) return {InlineRun::plain(std::string(text))};
    std::vector<InlineRun> out;
    std::optional<std::string> pendingURL;
    std::string pendingText;
    auto close = [&] {
        if (!pendingURL) return;
        InlineRun link;
        link.text = *pendingURL;
        link.link = *pendingURL;
        if (pendingText != *pendingURL) {
            out.push_back(InlineRun::plain(" ("));
            out.push_back(std::move(link));
            out.push_back(InlineRun::plain(")"));
        } else {
            // The address written as itself: the runs that spelled it become the one link.
            std::size_t drop = pendingText.size();
            // Takes back the link's own runs from the end: for an address spelled in runs of 10
            // and 9 bytes, drop goes from 19 to 10 to 0.
            while (drop > 0 && !out.empty()) {
                auto& last = out.back();
                if (last.text.size() <= drop) {
                    drop -= last.text.size();
                    out.pop_back();
                } else {
                    last.text.resize(last.text.size() - drop);
                    drop = 0;
                }
            }
            out.push_back(std::move(link));
        }
        pendingURL.reset();
        pendingText.clear();
    };
    for (const auto& run : *parsed) {
        std::optional<std::string> safe;
        if (run.link && isSafeLink(*run.link)) safe = run.link;
        // Neighbouring runs with the same address, such as a partly bold link, count as one link.
        // Closing before the next piece is added puts the address directly after the link's words.
        if (pendingURL != safe) close();
        InlineRun piece = run;
        piece.link.reset();
        piece.image = false;
        out.push_back(piece);
        if (safe) {
            pendingURL = safe;
            pendingText += piece.text;
        }
    }
    // A link that ends the text has no later run to close it.
    close();
    return out;
}

}  // namespace FeatureIntelligence::MarkdownText
