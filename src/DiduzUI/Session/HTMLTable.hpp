#pragma once

// Cells as other programs put them on the clipboard and take them from it: an HTML table, each cell with
// its text and whether it is a text that must stay a text ("00456", a code, is no number 456). Reading
// takes the first table of any HTML (a spreadsheet's, a browser's); spanned cells take the first cell of
// their span. Writing marks text cells in the two ways spreadsheets read: the number-format attribute that
// office suites write for a text cell, and the style that marks a cell's format as text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DiduzUI::HTMLTable {

struct Cell {
    std::string text;
    bool isText = false;  // marked as a text by the program that wrote it
    friend bool operator==(const Cell&, const Cell&) = default;
};
using Rows = std::vector<std::vector<Cell>>;

// The first table of the document, row by row; nothing when the document holds no table with a cell.
// A cell is a text when its number format is the text format, or when the table comes from a program that
// marks every number it writes (with its value) and the cell has no such mark.
std::optional<Rows> read(std::string_view html);

// The table of the rows; a cell whose `isText` is set is marked as a text.
std::string write(const Rows& rows);

}  // namespace DiduzUI::HTMLTable
