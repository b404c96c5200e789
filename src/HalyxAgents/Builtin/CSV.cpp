/*
 * Splits delimited text into records of string fields and writes records back as text. Two
 * scanners implement the same quoting rules: one walks grapheme clusters, the other walks ASCII
 * bytes and copies whole runs at a time, and parseEach chooses between them. Both push finished
 * records into a caller's sink, and the functions that return a vector wrap them with a sink that
 * collects. A change to the dialect has to be made in both scanners, or the result would depend on
 * whether the text is pure ASCII.
 */
#include "HalyxAgents/Builtin/CSV.hpp"

#include <fmt/format.h>

#include "HalyxAgents/Tools/ToolRuntime.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxAgents::CSV {

namespace {

// Walks characters handed out by Next (a byte or a grapheme cluster each time).
template <class Next>
void parseWith(Next next, std::string_view delimiter, std::size_t maxRows, const RecordSink& sink) {
    std::size_t count = 0;
    Record record;
    std::string field;
    std::size_t line = 1;
    // inQuotes holds between the opening and closing quote, and afterQuote from the closing quote
    // to the next delimiter or break. quoted remembers that the field had quotes, so that ""
    // counts as a real empty field.
    bool inQuotes = false, afterQuote = false, quoted = false;
    const auto isBreak = [](std::string_view c) { return c == "\n" || c == "\r\n" || c == "\r"; };
    const auto addRecord = [&] {
        // The counter is compared before it grows, which leaves room for a header: with maxRows 2,
        // records one to three see 0, 1 and 2 and pass, and the fourth sees 3 and throws.
        if (count++ > maxRows)
            throw ToolError(fmt::format("The CSV has more than {} rows; reduce the input.", maxRows));
        sink(record);
        // The sink may have moved the fields out, so the record is emptied before it is filled
        // again.
        record.clear();
    };
    // One character of pushback: whether a quote closes the field or stands for a literal quote
    // depends on the character after it.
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
                // The field "a""b" yields a"b. When the input ends right after the quote, nothing
                // is pushed back and the field simply closes.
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
                // A break inside quotes is part of the field, but it still counts towards the line
                // number in error messages.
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
            // A line with no field, no characters and no quotes is blank and is skipped. A line
            // holding just "" passes the test and gives a record with one empty field.
            if (!(record.empty() && field.empty() && !quoted)) {
                record.push_back(std::move(field));
                addRecord();
            }
            field.clear();
            record.clear();
            afterQuote = quoted = false;
            ++line;
        } else if (afterQuote) {
            // Delimiters and breaks were handled above, so whatever arrives here is stray text
            // such as the b in "a"b.
            throw ToolError(fmt::format("CSV error on line {}: unexpected \u201C{}\u201D after a closing quote. Quotes "
                                        "inside a quoted field must be doubled.",
                                        line, c));
        } else if (c == "\"" && field.empty()) {
            // A quote opens a quoted field only as its first character; in 5"x it is ordinary
            // text.
            inQuotes = quoted = true;
        } else {
            field.append(c);
        }
    }
    if (inQuotes)
        throw ToolError(fmt::format("CSV error: a quoted field that starts on or before line {} is never closed.", line));
    // Delivers a last record that has no line break after it. For "a," the record already holds
    // one field, so the empty second field is kept; after a final break all three conditions are
    // false and nothing is added.
    if (!record.empty() || !field.empty() || quoted) {
        record.push_back(std::move(field));
        addRecord();
    }
}

std::string_view withoutBOM(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

// The same dialect over ASCII text, a run of plain bytes at a time: in ASCII every character is one byte
// except CR LF, which counts as one line break.
void parseASCII(std::string_view text, char delimiter, std::size_t maxRows, const RecordSink& sink) {
    std::size_t count = 0;
    Record record;
    std::string field;
    std::size_t line = 1;
    bool inQuotes = false, afterQuote = false, quoted = false;
    const std::size_t n = text.size();
    // Marks the bytes that end a plain run. The cast to unsigned char keeps a byte with its high
    // bit set from becoming a negative index.
    bool stops[256] = {};
    stops[static_cast<unsigned char>(delimiter)] = stops['\n'] = stops['\r'] = true;
    // A CR followed by LF is passed over and counted at the LF, so the pair adds one line. The
    // look-ahead uses the whole text, not the end of the range.
    const auto countBreaks = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k)
            if (text[k] == '\n' || (text[k] == '\r' && (k + 1 >= n || text[k + 1] != '\n'))) ++line;
    };
    const auto addRecord = [&] {
        if (count++ > maxRows)
            throw ToolError(fmt::format("The CSV has more than {} rows; reduce the input.", maxRows));
        sink(record);
        record.clear();  // keeps its capacity: the records of one file are mostly alike
    };
    std::size_t i = 0;
    while (i < n) {
        if (inQuotes) {
            const std::size_t quote = text.find('"', i);
            const std::size_t end = quote == std::string_view::npos ? n : quote;
            countBreaks(i, end);
            field.append(text, i, end - i);
            if (quote == std::string_view::npos) {
                // inQuotes stays true here, which triggers the unclosed field error after the
                // loop.
                i = n;
                break;
            }
            if (quote + 1 < n && text[quote + 1] == '"') {
                field += '"';
                i = quote + 2;
            } else {
                inQuotes = false;
                afterQuote = true;
                i = quote + 1;
            }
            continue;
        }
        const char c = text[i];
        if (c == delimiter) {
            record.push_back(std::move(field));
            field.clear();
            afterQuote = quoted = false;
            ++i;
        } else if (c == '\n' || c == '\r') {
            if (!(record.empty() && field.empty() && !quoted)) {
                record.push_back(std::move(field));
                addRecord();
            }
            field.clear();
            record.clear();
            afterQuote = quoted = false;
            ++line;
            i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
        } else if (afterQuote) {
            throw ToolError(fmt::format("CSV error on line {}: unexpected \u201C{}\u201D after a closing quote. Quotes "
                                        "inside a quoted field must be doubled.",
                                        line, c));
        } else if (c == '"' && field.empty()) {
            inQuotes = quoted = true;
            ++i;
        } else {
            // A plain run: once the field has a character, a double quote in it is ordinary text.
            std::size_t j = i + 1;
            while (j < n && !stops[static_cast<unsigned char>(text[j])]) ++j;
            if (field.empty() && j < n && text[j] == delimiter) {
                // The usual case, a whole unquoted field: straight into the record.
                record.emplace_back(text.substr(i, j - i));
                // The delimiter is consumed together with the field. The quote flags need no
                // reset, since a run starts only while both are false.
                i = j + 1;
                continue;
            }
            field.append(text, i, j - i);
            i = j;
        }
    }
    if (inQuotes)
        throw ToolError(fmt::format("CSV error: a quoted field that starts on or before line {} is never closed.", line));
    if (!record.empty() || !field.empty() || quoted) {
        record.push_back(std::move(field));
        addRecord();
    }
}

void eachByCharacters(std::string_view text, std::string_view delimiter, std::size_t maxRows, const RecordSink& sink) {
    // The boundaries include both ends of the text, so n clusters have n + 1 offsets. CR LF forms
    // one cluster in Unicode segmentation, which lets the scanner see it as a single break.
    const auto bounds = Platform::graphemeBoundaries(text);
    std::size_t k = 0;
    parseWith(
        [&](std::string_view& out) {
            if (k + 1 >= bounds.size()) return false;
            out = text.substr(bounds[k], bounds[k + 1] - bounds[k]);
            ++k;
            return true;
        },
        delimiter, maxRows, sink);
}

std::vector<Record> collect(const std::function<void(const RecordSink&)>& run) {
    std::vector<Record> records;
    std::size_t width = 0;
    run([&](Record& r) {
        width = r.size();
        records.push_back(std::move(r));
        // Moving the record out took its storage along, so space for the same number of fields is
        // reserved for the next one.
        r.reserve(width);
    });
    return records;
}

}  // namespace

void parseEachByCharacters(std::string_view text, std::string_view delimiter, std::size_t maxRows,
                           const RecordSink& sink) {
    eachByCharacters(withoutBOM(text), delimiter, maxRows, sink);
}

void parseEach(std::string_view text, std::string_view delimiter, std::size_t maxRows, const RecordSink& sink) {
    text = withoutBOM(text);
    // A delimiter that is empty or longer than one byte goes to the cluster scanner even when the
    // text is ASCII.
    if (delimiter.size() == 1 && Platform::isASCII(text)) return parseASCII(text, delimiter[0], maxRows, sink);
    eachByCharacters(text, delimiter, maxRows, sink);
}

std::vector<Record> parse(std::string_view text, std::string_view delimiter, std::size_t maxRows) {
    return collect([&](const RecordSink& sink) { parseEach(text, delimiter, maxRows, sink); });
}

std::vector<Record> parseByCharacters(std::string_view text, std::string_view delimiter, std::size_t maxRows) {
    text = withoutBOM(text);
    return collect([&](const RecordSink& sink) { eachByCharacters(text, delimiter, maxRows, sink); });
}

// Quotes a field that contains the delimiter, a quote or a line break, or that starts or ends with
// a space. For example, say "hi" becomes "say ""hi""". An empty delimiter is excluded first
// because searching for it succeeds at offset 0 and would quote every field.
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
        // Separators go in front of every item except the first, so an empty list gives an empty
        // string.
        if (r > 0) out += "\r\n";
        for (std::size_t f = 0; f < records[r].size(); ++f) {
            if (f > 0) out.append(delimiter);
            out += escape(records[r][f], delimiter);
        }
    }
    return out;
}

}  // namespace HalyxAgents::CSV
