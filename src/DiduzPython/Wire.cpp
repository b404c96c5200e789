/*
 * Turns replies into newline-terminated JSON text, and the JSON a script sends into anchors, cells
 * and row blocks. Plain replies are built as a JSON tree and pass through line(); a range reply is
 * appended to one string by rangeAnswer, which hands its cells to appendCell and from there to
 * appendNumber or appendString. In the other direction rows() checks shape and text size while it
 * fills a block and refuses by throwing PythonHostError, whereas parseA1 and cell refuse by
 * returning an empty optional.
 */
#include "DiduzPython/Wire.hpp"

#include <charconv>
#include <cmath>

#include "Platform/Text/NumberText.hpp"

namespace DiduzPython::Wire {

// dump() without an indent writes no line breaks and escapes those inside strings, so the appended
// line feed is the only one and marks the end of the message. The fallback text carries no id.
std::string line(const nlohmann::json& object) {
    try {
        return object.dump() + "\n";
    } catch (const nlohmann::json::exception&) {
        return "{\"ok\":false}\n";
    }
}

std::string answer(std::int64_t id, const std::optional<nlohmann::json>& result) {
    nlohmann::json j = {{"id", id}, {"ok", true}};
    // An absent result leaves the key out, while an optional that holds a JSON null still writes
    // "result":null.
    if (result) j["result"] = *result;
    return line(j);
}

std::string failure(std::int64_t id, std::string_view message) {
    return line({{"id", id}, {"ok", false}, {"error", std::string(message)}});
}

void appendString(std::string_view text, std::string& out) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    // Read as unsigned: where char is signed, the bytes of a UTF-8 sequence would be negative,
    // fall below 0x20 and be escaped as control characters.
    for (unsigned char c : text) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

void appendNumber(double value, std::string& out) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Below 10^15 the cast to a 64-bit integer is exact and the digits fit the buffer easily. The
    // cast also drops the sign of a negative zero, which comes out as 0.0. The ".0" makes Python's
    // JSON reader return a float instead of an int.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        char buffer[32];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
        out.append(buffer, end);
        out += ".0";
        return;
    }
    out += Platform::shortestDouble(value);
}

namespace {

// Picks the JSON form by the type the variant holds. The last branch takes whatever is left, the
// error cell, and writes it as {"error":text}, the form cell() reads back. A new alternative would
// land there too and compile only if it had a fitting text member.
void appendCell(const PythonCell& cell, std::string& out) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, double>) {
                appendNumber(v, out);
            } else if constexpr (std::is_same_v<T, std::string>) {
                appendString(v, out);
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else {
                out += "{\"error\":";
                appendString(v.text, out);
                out.push_back('}');
            }
        },
        cell.value);
}

}  // namespace

std::string rangeAnswer(std::int64_t id, const PythonRangeData& data) {
    std::string out;
    const std::size_t columns = data.rows.empty() ? 0 : data.rows.front().size();
    // An estimate to avoid repeated growth, not a limit: 1000 rows of 3 columns reserve 24,064
    // bytes, and longer cells simply make the string grow. The first row's width stands for all
    // rows here; the writing loop below uses each row's own size.
    out.reserve(data.rows.size() * columns * 8 + 64);
    out += "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"result\":{\"diduz\":";
    appendString(data.sheet, out);
    out += ",\"a1\":";
    appendString(data.a1, out);
    out += data.date1904 ? ",\"date1904\":true" : ",\"date1904\":false";
    // The flag precedes the rows in the output, so the cells are scanned once before any of them
    // is written.
    bool errors = false;
    for (auto& row : data.rows)
        for (auto& c : row) errors = errors || std::holds_alternative<PythonCell::Error>(c.value);
    out += errors ? ",\"errors\":true" : ",\"errors\":false";
    out += ",\"date_columns\":[";
    for (std::size_t i = 0; i < data.dateColumns.size(); ++i) {
        if (i) out.push_back(',');
        out += std::to_string(data.dateColumns[i]);
    }
    out += "],\"rows\":[";
    for (std::size_t r = 0; r < data.rows.size(); ++r) {
        if (r) out.push_back(',');
        out.push_back('[');
        for (std::size_t c = 0; c < data.rows[r].size(); ++c) {
            if (c) out.push_back(',');
            appendCell(data.rows[r][c], out);
        }
        out.push_back(']');
    }
    out += "]}}\n";
    return out;
}

// Reads letters as a base-26 number with A as 1 and digits as a decimal row, then takes 1 from
// both: "$B$3" gives col 2 and row 3, so {2, 1}. The caps on letters and digits keep both values
// far from overflow, but the result is not compared with the size of a sheet.
std::optional<std::pair<std::int64_t, std::int64_t>> parseA1(std::string_view text) {
    std::int64_t col = 0, row = 0;
    int letters = 0, digits = 0;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '$') continue;
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // A letter after a digit fails this test and the next one, so "A1B" ends in the refusal
        // below.
        if (letter && digits == 0) {
            if (++letters > 3) return std::nullopt;
            col = col * 26 + ((c | 0x20) - 'a' + 1);
        } else if (c >= '0' && c <= '9' && letters > 0) {
            if (++digits > 7) return std::nullopt;
            row = row * 10 + (c - '0');
        } else {
            return std::nullopt;
        }
    }
    if (letters == 0 || digits == 0 || row < 1) return std::nullopt;
    return std::pair{row - 1, col - 1};
}

// An empty cell and an empty optional mean different things: null and non-finite numbers are valid
// and give an empty cell, while an unsupported value gives no cell at all. Further keys beside
// "error" are ignored.
std::optional<PythonCell> cell(const nlohmann::json& value) {
    if (value.is_null()) return PythonCell{};
    if (value.is_boolean()) return PythonCell{value.get<bool>()};
    if (value.is_number()) {
        double d = value.get<double>();
        return std::isfinite(d) ? PythonCell{d} : PythonCell{};
    }
    if (value.is_string()) return PythonCell{value.get<std::string>()};
    if (value.is_object())
        if (auto it = value.find("error"); it != value.end() && it->is_string())
            return PythonCell{PythonCell::Error{it->get<std::string>()}};
    return std::nullopt;
}

Rows rows(const nlohmann::json* value, std::int64_t maxCellTextBytes) {
    if (!value || !value->is_array()) throw PythonHostError("write: 'rows' must be a list of rows");
    Rows out;
    std::size_t width = 0;
    for (auto& row : *value) {
        if (!row.is_array()) throw PythonHostError("write: every row must be a list");
        // The first row decides how many cells are reserved, as if all rows were as long: 3 cells
        // in the first of 1000 rows reserve 3000.
        if (out.rows.empty() && width == 0) {
            width = row.size();
            out.rows.reserve(width * value->size());
        }
        if (!out.rows.empty() && row.size() != out.rows.width()) throw PythonHostError("write: rows have different lengths");
        for (auto& v : row) {
            // Counts bytes, not characters, and throws before the text enters the block. Text and
            // error cells both pass through it, so textBytes covers the two kinds.
            auto add = [&](std::string_view text) {
                const auto bytes = static_cast<std::int64_t>(text.size());
                if (bytes > maxCellTextBytes)
                    throw PythonHostError("write: a cell holds " + std::to_string(bytes) + " bytes of text; the limit is " +
                                          std::to_string(maxCellTextBytes) + " bytes per cell");
                out.textBytes += bytes;
            };
            // The forms cell() reads, added straight into the block.
            if (v.is_number()) {
                const double d = v.get<double>();
                if (std::isfinite(d))
                    out.rows.addNumber(d);
                else
                    out.rows.addEmpty();
            } else if (v.is_null()) {
                out.rows.addEmpty();
            } else if (v.is_boolean()) {
                out.rows.addBoolean(v.get<bool>());
            } else if (v.is_string()) {
                const auto& s = v.get_ref<const std::string&>();
                add(s);
                out.rows.addText(s);
            } else if (auto c = cell(v); c && std::holds_alternative<PythonCell::Error>(c->value)) {
                const auto& e = std::get<PythonCell::Error>(c->value).text;
                add(e);
                out.rows.addError(e);
            } else {
                throw PythonHostError("write: unsupported cell value");
            }
        }
        out.rows.endRow();
    }
    return out;
}

}  // namespace DiduzPython::Wire
