#pragma once

// The CSV codec of the data transform tool: quoted fields with doubled quotes, a delimiter of the
// caller's choice, LF, CR LF and a lone CR as record ends, a leading byte order mark dropped and blank
// lines skipped. Characters are user-perceived characters, so a delimiter or quote followed by a
// combining mark is ordinary text; text of ASCII bytes only takes a byte path with the same results.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace HalyxAgents::CSV {

using Record = std::vector<std::string>;

// Hands each record to the sink as soon as it is complete (the sink may move its fields away), so that a
// reader that converts records needs no second copy of the whole text; throws as parse does, at the point
// of the fault.
using RecordSink = std::function<void(Record&)>;
void parseEach(std::string_view text, std::string_view delimiter, std::size_t maxRows, const RecordSink& sink);
void parseEachByCharacters(std::string_view text, std::string_view delimiter, std::size_t maxRows,
                           const RecordSink& sink);

// At most maxRows + 1 records (a header and maxRows data records). Throws ToolError naming the line.
std::vector<Record> parse(std::string_view text, std::string_view delimiter, std::size_t maxRows);
// The same through grapheme iteration whatever the text (the reference for the byte path).
std::vector<Record> parseByCharacters(std::string_view text, std::string_view delimiter, std::size_t maxRows);

std::string escape(std::string_view field, std::string_view delimiter);
// Records joined by CR LF, with no line break after the last.
std::string write(const std::vector<Record>& records, std::string_view delimiter);

}  // namespace HalyxAgents::CSV
