#pragma once

// The values that cross the system-automation bridge. Script commands take their keyed arguments as one
// JSON object and answer one JSON value; workbook actions answer one text. These pure functions turn a
// script's arguments into the rows of a write, the engine's values into what a script receives, and cell
// values into the text an action hands back. None of them fails.

#include <optional>
#include <string>
#include <string_view>

#include "DiduzCommands/Core/JSONValue.hpp"

namespace ZelkVedur::Scripting {

using DiduzCommands::JSONValue;

namespace ScriptValues {

// Rows for writing a rectangle: an array with at least one array element gives one row per element (an
// array element is the row, any other element a row of that one value); an array without array elements
// (also an empty one) is a single row of all its elements; any other value is a single row of one value.
JSONValue matrix(const JSONValue& value);

// What a script receives for an engine value: arrays element by element; an object whose "error" member
// is text (the engine's form of a cell error such as #N/A) becomes that text; any other object becomes
// its compact JSON text; booleans, numbers, texts and null stay.
JSONValue reply(const JSONValue& value);

// A keyed argument: text when it is non-empty text; nothing for any other value or kind.
std::optional<std::string> text(const JSONValue& arguments, std::string_view key);
// A keyed argument as a flag: a boolean's value, a number other than 0 as true; anything else false.
bool flag(const JSONValue& arguments, std::string_view key);

}  // namespace ScriptValues

namespace IntentText {

// One cell value as text: TRUE/FALSE; a whole number below 1e15 in magnitude in plain digits (minus zero
// as 0), other numbers in their shortest round-trip text; text unchanged; an object whose "error" member
// is text gives that text; other objects and arrays their compact JSON text; null the empty text.
std::string cell(const JSONValue& value);

// A matrix as text: rows joined by line feeds, cells by tabs, no final line feed. A row that is not an
// array is a row of that one value; a value that is not an array gives the empty text.
std::string table(const JSONValue& value);

// Nothing for nothing, the empty text, or text of horizontal white space only (spaces, tabs and the
// other space separators; line breaks are not white space here). Other text unchanged, not trimmed.
std::optional<std::string> optional(const std::optional<std::string>& text);

}  // namespace IntentText

}  // namespace ZelkVedur::Scripting
