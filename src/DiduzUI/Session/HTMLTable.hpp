#pragma once

// Cells as other programs put them on the clipboard and take them from it: an HTML table, each cell with
// its text and whether it is a text that must stay a text ("00456", a code, is no number 456). Reading
// takes the first table of any HTML (a spreadsheet's, a browser's); spanned cells take the first cell of
// their span. Writing marks text cells in the two ways spreadsheets read: the number-format attribute that
// office suites write for a text cell, and the style that marks a cell's format as text. A number carries
// its value beside its text, in both forms spreadsheets write and read (`sdval` with its format in `sdnum`,
// and `x:num`), so that a date, an amount or a percentage arrives as a number however it is shown.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DiduzUI::HTMLTable {

struct Cell {
    std::string text;
    bool isText = false;          // marked as a text by the program that wrote it
    std::optional<double> value;  // a number's value, where the table gives one
    std::string format;           // the number's format code as the table gives it, empty when none
    friend bool operator==(const Cell&, const Cell&) = default;
};
using Rows = std::vector<std::vector<Cell>>;

// The first table of the document, row by row; nothing when the document holds no table with a cell.
// A cell is a text when its number format is the text format, or when the table comes from a program that
// marks every number it writes (with its value) and the cell has no such mark. A cell's value is read
// from `sdval` (its format from `sdnum`, when written in English or the system's language) or `x:num`.
std::optional<Rows> read(std::string_view html);

// The table of the rows; a cell whose `isText` is set is marked as a text, one with a value carries it
// (and its format, "General" written as the office suites' standard format).
std::string write(const Rows& rows);

}  // namespace DiduzUI::HTMLTable
