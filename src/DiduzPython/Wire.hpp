#pragma once

// The bytes of the bridge between a running script and the application: one JSON text per line in each
// direction. Answers are built here (range answers byte by byte, without a JSON tree, since they may hold
// millions of cells), and the cells, rows and A1 anchors that scripts send are read here. Stateless.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzPython/PythonHost.hpp"

namespace DiduzPython::Wire {

// {"id":id,"ok":true[,"result":result]} and a line feed.
std::string answer(std::int64_t id, const std::optional<nlohmann::json>& result = std::nullopt);
// {"id":id,"ok":false,"error":message} and a line feed.
std::string failure(std::int64_t id, std::string_view message);
// The object as one line; a value that cannot be written (invalid UTF-8) gives {"ok":false}.
std::string line(const nlohmann::json& object);
// The answer to a range read: id, ok, then result with sheet, a1, date1904, errors, date_columns, rows.
std::string rangeAnswer(std::int64_t id, const PythonRangeData& data);

// Appends the text as a JSON string literal; bytes of 0x7F and above pass unchanged.
void appendString(std::string_view text, std::string& out);
// A number as the bridge writes it: whole numbers below 10^15 with ".0", others in their shortest form,
// infinities and NaN as null.
void appendNumber(double value, std::string& out);

// Zero-based (row, column) of an A1 cell text ($ allowed anywhere; 1 to 3 letters, 1 to 7 digits).
std::optional<std::pair<std::int64_t, std::int64_t>> parseA1(std::string_view text);

// One cell from its JSON form; absent for a value that is no cell (a list, an object without "error").
std::optional<PythonCell> cell(const nlohmann::json& value);

struct Rows {
    PythonCellBlock rows;
    std::int64_t textBytes = 0;  // UTF-8 bytes of text and error cells
};
// The rows of a write: a list of equally long lists of cells, no cell text over the limit. Throws
// PythonHostError with the message the script sees.
Rows rows(const nlohmann::json* value, std::int64_t maxCellTextBytes);

// The deepest nesting of arrays and objects a request line may have.
inline constexpr std::int64_t maxRequestNesting = 8;

}  // namespace DiduzPython::Wire
