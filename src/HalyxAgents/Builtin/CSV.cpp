#include "HalyxAgents/Builtin/CSV.hpp"

#include <fmt/format.h>

#include "HalyxAgents/Tools/ToolRuntime.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxAgents::CSV {

namespace {

// Walks characters handed out by Next (a byte or a grapheme cluster each time).
template <class Next>
std::vector<Record> parseWith(Next next, std::string_view delimiter, std::size_t maxRows) {
    std::vector<Record> records;
    Record record;
    std::string field;
    std::size_t line = 1;
    bool inQuotes = false, afterQuote = false, quoted = false;
    const auto isBreak = [](std::string_view c) { return c == "\n" || c == "\r\n" || c == "\r"; };
    const auto addRecord = [&] {
        if (records.size() > maxRows)
            throw ToolError(fmt::format("The CSV has more than {} rows; reduce the input.", maxRows));
        records.push_back(std::move(record));
        record.clear();
    };
    std::string_view c, lookahead;
    bool haveLookahead = false;
    const auto take = [&](std::string_view& out) {
        if (haveLookahead) {
            out = lookahead;
            haveLookahead = false;
            return true;
        }
        return next(out);
    };
    while (take(c)) {
        if (inQuotes) {
            if (c == "\"") {
                std::string_view following;
                if (take(following)) {
                    if (following == "\"") {
                        field += '"';
                        continue;
                    }
                    lookahead = following;
                    haveLookahead = true;
                }
                inQuotes = false;
                afterQuote = true;
            } else {
                if (isBreak(c)) ++line;
                field.append(c);
            }
            continue;
        }
        if (c == delimiter) {
            record.push_back(std::move(field));
            field.clear();
            afterQuote = quoted = false;
        } else if (isBreak(c)) {
            if (!(record.empty() && field.empty() && !quoted)) {
                record.push_back(std::move(field));
                addRecord();
            }
            field.clear();
            record.clear();
            afterQuote = quoted = false;
            ++line;
        } else if (afterQuote) {
            throw ToolError(fmt::format("CSV error on line {}: unexpected \u201C{}\u201D after a closing quote. Quotes "
                                        "inside a quoted field must be doubled.",
                                        line, c));
        } else if (c == "\"" && field.empty()) {
            inQuotes = quoted = true;
        } else {
            field.append(c);
        }
    }
    if (inQuotes)
        throw ToolError(fmt::format("CSV error: a quoted field that starts on or before line {} is never closed.", line));
    if (!record.empty() || !field.empty() || quoted) {
        record.push_back(std::move(field));
        addRecord();
    }
    return records;
}

std::string_view withoutBOM(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

}  // namespace

std::vector<Record> parse(std::string_view text, std::string_view delimiter, std::size_t maxRows) {
    text = withoutBOM(text);
    if (!Platform::isASCII(text) || !Platform::isASCII(delimiter)) return parseByCharacters(text, delimiter, maxRows);
    // Every ASCII byte is one character except CR LF, which the byte walk joins.
    std::size_t i = 0;
    return parseWith(
        [&](std::string_view& out) {
            if (i >= text.size()) return false;
            const std::size_t n = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            out = text.substr(i, n);
            i += n;
            return true;
        },
        delimiter, maxRows);
}

std::vector<Record> parseByCharacters(std::string_view text, std::string_view delimiter, std::size_t maxRows) {
    text = withoutBOM(text);
    const auto bounds = Platform::graphemeBoundaries(text);
    std::size_t k = 0;
    return parseWith(
        [&](std::string_view& out) {
            if (k + 1 >= bounds.size()) return false;
            out = text.substr(bounds[k], bounds[k + 1] - bounds[k]);
            ++k;
            return true;
        },
        delimiter, maxRows);
}

std::string escape(std::string_view field, std::string_view delimiter) {
    const bool must = (!delimiter.empty() && field.find(delimiter) != std::string_view::npos) ||
                      field.find_first_of("\"\n\r") != std::string_view::npos ||
                      (!field.empty() && (field.front() == ' ' || field.back() == ' '));
    if (!must) return std::string(field);
    std::string out = "\"";
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string write(const std::vector<Record>& records, std::string_view delimiter) {
    std::string out;
    for (std::size_t r = 0; r < records.size(); ++r) {
        if (r > 0) out += "\r\n";
        for (std::size_t f = 0; f < records[r].size(); ++f) {
            if (f > 0) out.append(delimiter);
            out += escape(records[r][f], delimiter);
        }
    }
    return out;
}

}  // namespace HalyxAgents::CSV
