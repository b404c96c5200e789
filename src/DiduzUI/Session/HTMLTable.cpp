#include "DiduzUI/Session/HTMLTable.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include "Platform/Text/NumberText.hpp"

namespace DiduzUI::HTMLTable {

namespace {

// At most a sheet's rows and columns; a span beyond that is cut there.
constexpr std::size_t maxRows = 1'048'576;
constexpr std::size_t maxColumns = 16'384;

bool named(const xmlNode* n, const char* name) {
    return n->type == XML_ELEMENT_NODE && xmlStrcasecmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

std::optional<std::string> attribute(const xmlNode* n, const char* name) {
    for (const xmlAttr* a = n->properties; a; a = a->next) {
        if (xmlStrcasecmp(a->name, reinterpret_cast<const xmlChar*>(name)) != 0) continue;
        xmlChar* value = xmlNodeListGetString(n->doc, a->children, 1);
        std::string out = value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
        xmlFree(value);
        return out;
    }
    return std::nullopt;
}

std::string lower(std::string s) {
    std::ranges::transform(
        s, s.begin(), [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return s;
}

const xmlNode* firstTable(const xmlNode* n) {
    for (; n; n = n->next) {
        if (named(n, "table")) return n;
        if (const xmlNode* inner = firstTable(n->children)) return inner;
    }
    return nullptr;
}

// The rows of the table itself, not those of a table nested in one of its cells.
void collectRows(const xmlNode* n, std::vector<const xmlNode*>& out) {
    for (; n; n = n->next) {
        if (named(n, "tr"))
            out.push_back(n);
        else if (named(n, "thead") || named(n, "tbody") || named(n, "tfoot"))
            collectRows(n->children, out);
    }
}

bool isBlock(const xmlNode* n) {
    for (const char* name : {"p", "div", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6"})
        if (named(n, name)) return true;
    return false;
}

// The cell's text as it reads: white space runs as one space, a line break or a new paragraph as a line
// feed, no blank room at the ends of a line. A no-break space is a space.
void gather(const xmlNode* n, std::string& out) {
    for (; n; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            const std::string_view text(reinterpret_cast<const char*>(n->content));
            for (std::size_t i = 0; i < text.size(); ++i) {
                const char c = text[i];
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                    if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
                } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
                    out += ' ';
                    ++i;
                } else {
                    out += c;
                }
            }
        } else if (named(n, "br")) {
            while (!out.empty() && out.back() == ' ') out.pop_back();
            out += '\n';
        } else if (n->type == XML_ELEMENT_NODE && !named(n, "style") && !named(n, "script") &&
                   !named(n, "comment")) {
            const bool block = isBlock(n);
            if (block && !out.empty() && out.back() != '\n') {
                while (!out.empty() && out.back() == ' ') out.pop_back();
                out += '\n';
            }
            gather(n->children, out);
            if (block && !out.empty() && out.back() != '\n') out += '\n';
        }
    }
}

std::string cellText(const xmlNode* cell) {
    std::string raw;
    gather(cell->children, raw);
    // Trim every line, and drop the line feeds that a closing paragraph leaves at the end.
    std::string out;
    std::size_t start = 0;
    while (start <= raw.size()) {
        const std::size_t end = std::min(raw.find('\n', start), raw.size());
        std::string_view line(raw.data() + start, end - start);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        if (start) out += '\n';
        out += line;
        start = end + 1;
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The text format: "@" as the format of an office suite's number-format attribute (language;
// system;format), or as the spreadsheet style's number format.
bool markedText(const xmlNode* cell) {
    if (auto sdnum = attribute(cell, "sdnum"))
        if (const auto first = sdnum->find(';'); first != std::string::npos)
            if (const auto second = sdnum->find(';', first + 1);
                second != std::string::npos && sdnum->substr(second + 1) == "@")
                return true;
    if (auto style = attribute(cell, "style")) {
        std::string s = lower(*style);
        std::erase_if(s, [](char c) { return c == ' ' || c == '"' || c == '\'' || c == '\\'; });
        if (s.find("mso-number-format:@") != std::string::npos) return true;
    }
    return attribute(cell, "x:str").has_value();
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A language id of the English family (1033 en-US, 2057 en-GB, …): a format code written in it reads as
// this program's codes do (a full stop for the decimal point, "D", "M" and "Y" for dates).
bool english(std::string_view id) {
    const auto n = Platform::parseInt64(trimmed(id));
    return n && (*n & 0x3FF) == 0x09;
}

// The value a spreadsheet gave the cell (an office suite's `sdval`, else `x:num`), and with `sdval` the
// format code of its `sdnum` ("language;format language;code", the format language 0 when it is the
// number's own). A code in another language's words is left out: its keywords differ ("TT.MM.JJJJ").
void readValue(const xmlNode* cell, Cell& out) {
    if (auto sdval = attribute(cell, "sdval")) {
        if (auto x = Platform::parseDouble(trimmed(*sdval)); x && std::isfinite(*x)) {
            out.value = *x;
            if (auto sdnum = attribute(cell, "sdnum")) {
                const auto first = sdnum->find(';');
                const auto second = first == std::string::npos ? first : sdnum->find(';', first + 1);
                if (second != std::string::npos && second + 1 < sdnum->size()) {
                    const std::string_view all(*sdnum);
                    const std::string_view numberLanguage = all.substr(0, first);
                    const std::string_view formatLanguage = all.substr(first + 1, second - first - 1);
                    const bool own = trimmed(formatLanguage) == "0" || trimmed(formatLanguage).empty();
                    if (english(own ? numberLanguage : formatLanguage)) out.format = std::string(all.substr(second + 1));
                }
            }
        }
        return;
    }
    if (auto num = attribute(cell, "x:num"))
        if (auto x = Platform::parseDouble(trimmed(*num)); x && std::isfinite(*x)) out.value = *x;
}

std::size_t span(const xmlNode* cell, const char* name, std::size_t limit) {
    const auto text = attribute(cell, name);
    if (!text) return 1;
    const long n = std::strtol(text->c_str(), nullptr, 10);
    return n < 1 ? 1 : std::min(static_cast<std::size_t>(n), limit);
}

bool fromNumberMarkingProgram(const xmlDoc* doc, const std::vector<const xmlNode*>& rows) {
    for (const xmlNode* row : rows)
        for (const xmlNode* c = row->children; c; c = c->next)
            if ((named(c, "td") || named(c, "th")) && attribute(c, "sdval")) return true;
    // An office suite's table of texts only carries no value mark at all; its generator says who wrote it.
    std::vector<const xmlNode*> pending{xmlDocGetRootElement(doc)};
    while (!pending.empty()) {
        const xmlNode* n = pending.back();
        pending.pop_back();
        for (; n; n = n->next) {
            if (named(n, "body") || named(n, "table")) continue;
            if (named(n, "meta") && lower(attribute(n, "name").value_or("")) == "generator") {
                const std::string who = lower(attribute(n, "content").value_or(""));
                return who.find("libreoffice") != std::string::npos ||
                       who.find("openoffice") != std::string::npos;
            }
            if (n->children) pending.push_back(n->children);
        }
    }
    return false;
}

void escape(std::string_view text, std::string& out) {
    for (const char ch : text) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\n':
                out += "<br>";
                break;
            default:
                out += ch;
        }
    }
}

}  // namespace

std::optional<Rows> read(std::string_view html) {
    if (html.empty() || html.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET),
        xmlFreeDoc);
    if (!doc) return std::nullopt;
    const xmlNode* table = firstTable(xmlDocGetRootElement(doc.get()));
    if (!table) return std::nullopt;
    std::vector<const xmlNode*> rows;
    collectRows(table->children, rows);
    const bool numbersMarked = fromNumberMarkingProgram(doc.get(), rows);

    Rows out;
    // Cells still covered by a span from a row above: (row, column).
    std::vector<std::vector<bool>> covered;
    bool anyCell = false;
    for (std::size_t r = 0; r < rows.size() && r < maxRows; ++r) {
        if (out.size() <= r) out.resize(r + 1);
        if (covered.size() <= r) covered.resize(r + 1);
        std::size_t col = 0;
        for (const xmlNode* c = rows[r]->children; c; c = c->next) {
            if (!named(c, "td") && !named(c, "th")) continue;
            anyCell = true;
            while (col < covered[r].size() && covered[r][col]) ++col;
            if (col >= maxColumns) break;
            Cell cell{cellText(c), false, std::nullopt, {}};
            cell.isText = !cell.text.empty() && (markedText(c) || (numbersMarked && !attribute(c, "sdval")));
            if (!cell.isText) readValue(c, cell);
            const std::size_t width = span(c, "colspan", maxColumns - col);
            const std::size_t height = span(c, "rowspan", std::min(maxRows - r, rows.size() - r));
            for (std::size_t dr = 0; dr < height; ++dr) {
                const std::size_t row = r + dr;
                if (covered.size() <= row) covered.resize(row + 1);
                if (covered[row].size() < col + width) covered[row].resize(col + width, false);
                for (std::size_t dc = 0; dc < width; ++dc) covered[row][col + dc] = true;
            }
            auto& line = out[r];
            if (line.size() < col + 1) line.resize(col + 1);
            line[col] = std::move(cell);
            col += width;
        }
    }
    if (!anyCell) return std::nullopt;
    return out;
}

std::string write(const Rows& rows) {
    std::string out = "<table>";
    for (const auto& row : rows) {
        out += "<tr>";
        for (const auto& cell : row) {
            if (cell.isText) {
                out += "<td sdnum=\"1033;0;@\" style=\"mso-number-format:'\\@'\">";
            } else if (cell.value && std::isfinite(*cell.value)) {
                // The value in full, as office suites write it (a full stop for the decimal point), and the
                // format code in English words; the standard format is the language alone.
                const std::string value = Platform::shortestDouble(*cell.value);
                out += "<td sdval=\"" + value + "\" sdnum=\"1033;";
                if (!cell.format.empty() && cell.format != "General") {
                    out += "0;";
                    escape(cell.format, out);
                }
                out += "\" x:num=\"" + value + "\">";
            } else {
                out += "<td>";
            }
            escape(cell.text, out);
            out += "</td>";
        }
        out += "</tr>";
    }
    return out + "</table>";
}

}  // namespace DiduzUI::HTMLTable
