/*
 * Converts values in both directions of the bridge. ScriptValues shapes a script's arguments for
 * the engine and the engine's values for the script; IntentText turns values into plain text, with
 * table() building on cell(). Both share errorText() to recognise a cell error, and no function
 * keeps state or changes its argument.
 */
#include "Scripting/ScriptValues.hpp"

#include <algorithm>
#include <cmath>

#include <unicode/uchar.h>

#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace ZelkVedur::Scripting {

namespace {

// The pointer refers into `value` and is valid only as long as that is. Null means that this is
// not an error object.
const std::string* errorText(const JSONValue& value) {
    return value.isObject() ? value["error"].stringValue() : nullptr;
}

}  // namespace

// 5 becomes [[5]], [1,2] becomes [[1,2]], and [1,[2,3]] becomes [[1],[2,3]]. The whole array is
// scanned first, because a single nested array changes how the plain elements beside it are read.
JSONValue ScriptValues::matrix(const JSONValue& value) {
    const JSONValue::Array* items = value.arrayValue();
    if (!items) return JSONValue(JSONValue::Array{JSONValue(JSONValue::Array{value})});
    const bool hasRows =
        std::any_of(items->begin(), items->end(), [](const JSONValue& v) { return v.isArray(); });
    if (!hasRows) return JSONValue(JSONValue::Array{value});
    JSONValue::Array rows;
    rows.reserve(items->size());
    for (const JSONValue& item : *items)
        rows.push_back(item.isArray() ? item : JSONValue(JSONValue::Array{item}));
    return JSONValue(std::move(rows));
}

// Recurses through nested arrays, so the matrix [[{"error":"#N/A"},3]] arrives as [["#N/A",3]]
// with its shape kept.
JSONValue ScriptValues::reply(const JSONValue& value) {
    if (const JSONValue::Array* items = value.arrayValue()) {
        JSONValue::Array out;
        out.reserve(items->size());
        for (const JSONValue& item : *items) out.push_back(reply(item));
        return JSONValue(std::move(out));
    }
    if (!value.isObject()) return value;
    if (const std::string* error = errorText(value)) return JSONValue(*error);
    return JSONValue(value.text(false));
}

std::optional<std::string> ScriptValues::text(const JSONValue& arguments, std::string_view key) {
    const std::string* s = arguments[key].stringValue();
    if (!s || s->empty()) return std::nullopt;
    return *s;
}

// Text is never read as a flag: "true" in quotes gives false.
bool ScriptValues::flag(const JSONValue& arguments, std::string_view key) {
    const JSONValue& v = arguments[key];
    if (auto b = v.boolValue()) return *b;
    if (auto x = v.doubleValue()) return *x != 0;
    return false;
}

std::string IntentText::cell(const JSONValue& value) {
    switch (value.kind()) {
        case JSONValue::Kind::boolean:
            return *value.boolValue() ? "TRUE" : "FALSE";
        case JSONValue::Kind::number: {
            const double x = *value.doubleValue();
            // The bound keeps the cast within std::int64_t and the integer exact. 3.0 gives "3"
            // and minus zero gives "0", while 2.5 and 1e15 go on to shortestDouble.
            if (std::isfinite(x) && x == std::round(x) && std::fabs(x) < 1e15) {
                return Platform::formatInt(static_cast<std::int64_t>(x));
            }
            return Platform::shortestDouble(x);
        }
        case JSONValue::Kind::string:
            return *value.stringValue();
        case JSONValue::Kind::object:
            if (const std::string* error = errorText(value)) return *error;
            return value.text(false);
        case JSONValue::Kind::array:
            return value.text(false);
        case JSONValue::Kind::null:
            return {};
    }
    return {};
}

// [[1,true],["a"]] gives "1", a tab, "TRUE", a line feed and "a"; shorter rows are not padded.
std::string IntentText::table(const JSONValue& value) {
    const JSONValue::Array* rows = value.arrayValue();
    if (!rows) return {};
    std::string out;
    for (std::size_t r = 0; r < rows->size(); ++r) {
        if (r > 0) out += '\n';
        const JSONValue& row = (*rows)[r];
        if (const JSONValue::Array* cells = row.arrayValue()) {
            for (std::size_t c = 0; c < cells->size(); ++c) {
                if (c > 0) out += '\t';
                out += cell((*cells)[c]);
            }
        } else {
            out += cell(row);
        }
    }
    return out;
}

std::optional<std::string> IntentText::optional(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view s = *text;
    // The loop has no step of its own: decodeUTF8 moves `i` past the character it reads. The first
    // character that is not blank settles the answer.
    for (std::size_t i = 0; i < s.size();) {
        // u_isblank: the tab and the space separators (Zs), which leaves out line and paragraph breaks.
        if (!u_isblank(static_cast<UChar32>(Platform::decodeUTF8(s, i)))) return text;
    }
    return std::nullopt;
}

}  // namespace ZelkVedur::Scripting
