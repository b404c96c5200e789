// Clean data: trims and re-cases text, converts number-like and date-like text, fills empty cells and
// removes empty and duplicate rows of one range, then writes back only what changed in one transaction.

#include <unicode/uchar.h>

#include <map>
#include <set>
#include <unordered_set>

#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Steps/Steps.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace DiduzAutomation::Steps {

using DiduzCore::RangeRef;
using DiduzCore::Value;

namespace {

// White space at both ends (the White_Space property), and the zero-width space and no-break space marks
// that pasted data often carries.
std::string trimAll(std::string_view s) {
    // Taking off a mark can expose white space, and the other way round, so passes repeat until
    // one removes nothing. A space, U+200B, a space and "x" lose the first space and the mark in
    // pass one and the second space in pass two; pass three finds the size unchanged and returns
    // "x".
    while (true) {
        std::string_view t = Platform::trimWhitespace(s);
        for (const std::string_view mark : {std::string_view("\u200B"), std::string_view("\uFEFF")}) {
            while (t.starts_with(mark)) t.remove_prefix(mark.size());
            while (t.ends_with(mark)) t.remove_suffix(mark.size());
        }
        if (t.size() == s.size()) return std::string(t);
        s = t;
    }
}

// Upper-cases a character that follows a non-word character and lower-cases the rest of the word:
// "o'neil mcDONALD" becomes "O'Neil Mcdonald". Digits count as part of a word, so "3rd" stays
// "3rd".
std::string titleCase(std::string_view s) {
    std::string out;
    bool inWord = false;
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = Platform::decodeUTF8(s, i);
        // Combining marks keep a word open; without them the letter after a decomposed accent
        // would be taken for the start of a new word.
        const bool wordy = u_isalnum(static_cast<UChar32>(c)) || u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GENERAL_CATEGORY_MASK) & U_GC_M_MASK;
        const UChar32 mapped = inWord ? u_tolower(static_cast<UChar32>(c)) : u_toupper(static_cast<UChar32>(c));
        Platform::appendUTF8(out, static_cast<char32_t>(mapped));
        inWord = wordy;
    }
    return out;
}

// One value of a duplicate key as text: its kind, then its exact content (a number by its bits).
std::string keyText(const Value& v) {
    // The kind letter keeps the number 1 apart from the text "1" when the parts are joined into
    // one row key.
    std::string out(1, v.isNumber() ? 'n' : v.isText() ? 't' : v.isBlank() ? 'b' : v.isError() ? 'e' : 'o');
    if (v.isNumber()) {
        const double d = *v.numberValue();
        out.append(reinterpret_cast<const char*>(&d), sizeof d);
    } else {
        // The length in front keeps neighbouring columns from running together: "ab" and "c" give
        // "t2:abt1:c", while "a" and "bc" give "t1:at2:bc". Numbers need no length, since their
        // bytes have a fixed size.
        const std::string text = v.isText() ? v.textValue()->str() : v.description();
        out += std::to_string(text.size()) + ":" + text;
    }
    return out;
}

// The format is set only when text was converted to a number or date; otherwise the cell's number
// format is left alone.
struct Cleaned {
    Value value;
    std::optional<std::string> format;
};

// The order matters: trimming and re-casing come first, so the parsers see the cleaned text.
Cleaned cleanText(const std::string& original, const Settings& s, const DiduzCore::InputParser& parser) {
    std::string t = s.flag("trim") ? trimAll(original) : original;
    const std::string mode = s.text("changeCase");
    if (mode == "upper") t = Platform::toUpper(t);
    else if (mode == "lower") t = Platform::toLower(t);
    else if (mode == "title") t = titleCase(t);
    // Text with nothing left becomes a blank cell, which the later fill and empty-row steps then
    // treat like any other blank.
    if (t.empty()) return {Value(), std::nullopt};
    // Numbers are tried before dates, so text that both parsers accept becomes a plain number.
    if (s.flag("parseNumbers"))
        if (const auto n = parser.number(t)) return {Value::num(n->first), n->second};
    if (s.flag("parseDates"))
        if (const auto d = parser.dateTime(t)) return {Value::num(d->first), d->second};
    return {Value::text(t), std::nullopt};
}

using Grid = std::vector<std::vector<Value>>;

// Blank cells of each column take the last value above them, or the constant; formula cells neither take
// nor give a value.
template <class IsFormula>
void fillBlanks(Grid& grid, const Settings& s, const DiduzCore::InputParser& parser, IsFormula&& isFormula) {
    const std::string fill = s.text("fillMissing");
    if (fill == "none" || fill.empty() || grid.empty()) return;
    Value constant;
    if (fill == "constant") {
        // The constant is parsed like typed input, so it can become a number rather than text.
        // Input that is neither a value nor blank is kept as its literal text.
        const auto parsed = parser.parse(s.text("fillValue"));
        if (const Value* pv = parsed.input.valueIf()) constant = *pv;
        else if (!parsed.input.isBlank()) constant = Value::text(s.text("fillValue"));
    }
    for (std::size_t j = 0; j < grid.front().size(); ++j) {
        // Starts blank again for each column, so nothing is carried from one column to the next
        // and blanks above the first value stay blank. With "previous", a column of blank, 5,
        // blank, 7, blank becomes blank, 5, 5, 7, 7.
        Value carried;
        for (std::size_t i = 0; i < grid.size(); ++i) {
            if (isFormula(i, j)) continue;
            if (!grid[i][j].isBlank()) carried = grid[i][j];
            else grid[i][j] = fill == "previous" ? carried : constant;
        }
    }
}

// Keeps the first of the rows whose key columns hold equal values; returns how many were dropped.
std::int64_t dropDuplicates(const Grid& grid, const std::vector<std::int64_t>& keyColumns, std::vector<std::size_t>& keep) {
    // The keep list holds row indexes into the grid, and its order is preserved. If rows 0, 1, 2
    // and 3 have keys A, B, A and C, it becomes 0, 1, 3 and the result is 1. Key columns are
    // offsets from the range's first column, not sheet columns.
    std::unordered_set<std::string> seen;
    std::vector<std::size_t> unique;
    std::int64_t dropped = 0;
    for (const std::size_t i : keep) {
        std::string key;
        for (const auto j : keyColumns) key += keyText(grid[i][static_cast<std::size_t>(j)]);
        if (!seen.insert(std::move(key)).second) {
            ++dropped;
            continue;
        }
        unique.push_back(i);
    }
    keep = std::move(unique);
    return dropped;
}

}  // namespace

// Works on a copy of the cells in memory: clean text, fill blanks, drop empty rows, drop
// duplicates, and only then write. Filling comes before the removals, so a row that was empty but
// got filled is kept, and duplicates are compared by their final values.
StepOutcome cleanRange(const Settings& s, RunContext& ctx) {
    const auto [sheet, range] = ctx.boundedRange(s.text("range"));
    ctx.requireWorkbook();
    ctx.settle();
    const bool header = s.flag("hasHeader");
    const std::int64_t first = range.r0 + (header ? 1 : 0);
    // A range that is only its header row ends here: with r0 and r1 both 4, the first data row
    // would be 5.
    if (range.r1 < first) return {ctx.describe(sheet, range) + " has no data rows.", {}, {}};
    const DiduzCore::Sheet& v = *ctx.workbook->sheets[static_cast<std::size_t>(sheet)];
    const RangeRef data(first, range.c0, range.r1, range.c1);
    const bool removing = s.flag("removeEmptyRows") || s.flag("removeDuplicates");
    const std::int64_t rows = data.rows(), cols = data.cols();
    std::vector<std::vector<Value>> grid(static_cast<std::size_t>(rows), std::vector<Value>(static_cast<std::size_t>(cols)));
    // Indexed by the row a value came from, like the grid, so the write step must look it up
    // through the keep list.
    std::vector<std::vector<std::optional<std::string>>> formats(grid.size(), std::vector<std::optional<std::string>>(static_cast<std::size_t>(cols)));
    std::set<std::pair<std::int64_t, std::int64_t>> formulaCells;  // (row offset, column offset)
    // Stored cells only, column by column: a huge range over a few cells costs what the cells cost.
    v.cells().forEach(data, [&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& view) {
        // Formula and spill cells are never put in the grid, so shifting rows up could not carry
        // them along. The error is thrown while reading, before the transaction has changed
        // anything.
        if (view.formula || view.isSpill) {
            if (removing)
                throw WorkflowError::step(ctx.describe(sheet, range) +
                                          " contains formulas: rows cannot be removed without breaking them. Clean the source data, "
                                          "or turn off \u201CRemove empty rows\u201D and \u201CRemove duplicate rows\u201D.");
            formulaCells.insert({row - first, col - range.c0});
            return;
        }
        grid[static_cast<std::size_t>(row - first)][static_cast<std::size_t>(col - range.c0)] = view.value.scalar();
    });
    // The cells as they were read, before any cleaning; the write step compares against this to
    // skip unchanged cells.
    const auto snapshot = grid;
    const auto isFormula = [&](std::size_t i, std::size_t j) { return formulaCells.contains({static_cast<std::int64_t>(i), static_cast<std::int64_t>(j)}); };
    for (std::size_t i = 0; i < grid.size(); ++i)
        for (std::size_t j = 0; j < grid[i].size(); ++j) {
            if (isFormula(i, j) || !grid[i][j].isText()) continue;
            Cleaned c = cleanText(grid[i][j].textValue()->str(), s, ctx.parser());
            grid[i][j] = c.value;
            formats[i][j] = c.format;
        }
    fillBlanks(grid, s, ctx.parser(), isFormula);
    std::vector<std::size_t> keep;
    std::int64_t emptyRemoved = 0, duplicatesRemoved = 0;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        // Formula cells are blank in the grid, but with this flag on a range holding one has
        // already been refused, so no row is dropped because of a hidden formula.
        if (s.flag("removeEmptyRows") && std::all_of(grid[i].begin(), grid[i].end(), [](const Value& x) { return x.isBlank(); })) {
            ++emptyRemoved;
            continue;
        }
        keep.push_back(i);
    }
    if (s.flag("removeDuplicates")) {
        std::vector<std::int64_t> keyColumns;
        // Column names resolve to sheet columns; taking off the range's first column turns them
        // into grid offsets. With no names given, all columns form the key.
        for (const auto& name : s.list("duplicateColumns")) keyColumns.push_back(ctx.column(name, range, sheet, header) - range.c0);
        if (keyColumns.empty())
            for (std::int64_t j = 0; j < cols; ++j) keyColumns.push_back(j);
        duplicatesRemoved = dropDuplicates(grid, keyColumns, keep);
    }
    std::int64_t changed = 0;
    ctx.calc->transaction("Clean Data", [&] {
        for (std::size_t i = 0; i < grid.size(); ++i)
            for (std::size_t j = 0; j < static_cast<std::size_t>(cols); ++j) {
                if (isFormula(i, j)) continue;
                // Target row i receives the kept row at position i, and target rows past the last
                // kept one are cleared. With four rows and keep 0, 2, 3, row 1 takes the values of
                // row 2, row 2 those of row 3, and row 3 is blanked. Only the range's own columns
                // move.
                const bool survives = i < keep.size();
                const Value next = survives ? grid[keep[i]][j] : Value();
                const std::int64_t row = first + static_cast<std::int64_t>(i), col = range.c0 + static_cast<std::int64_t>(j);
                // Compared with what stood at the target place, not at the source row, so moved
                // and cleared cells count as changed too.
                if (!(next == snapshot[i][j])) {
                    ctx.calc->set(sheet, row, col, next.isBlank() ? DiduzCore::CellInput::blank() : DiduzCore::CellInput::value(next));
                    ++changed;
                }
                // The parser's format is applied only over "General", so a number format already
                // chosen for the cell is kept.
                if (survives && formats[keep[i]][j] && ctx.workbook->styles[v.styleID(row, col)].numberFormat == "General") {
                    const std::string code = *formats[keep[i]][j];
                    ctx.calc->setStyle(sheet, RangeRef(row, col, row, col), [&](DiduzCore::CellStyle& st) { st.numberFormat = code; });
                }
            }
    });
    const auto surviving = static_cast<std::int64_t>(keep.size());
    // Covers the header and the surviving rows. If none survive, the maximum keeps the range at
    // one row instead of letting it end above its start.
    const RangeRef result(range.r0, range.c0, std::max(range.r0, first + surviving - 1), range.c1);
    std::string message = std::to_string(changed) + " cell" + plural(changed) + " changed";
    if (s.flag("removeEmptyRows")) message += ", " + std::to_string(emptyRemoved) + " empty row" + plural(emptyRemoved) + " removed";
    if (s.flag("removeDuplicates"))
        message += ", " + std::to_string(duplicatesRemoved) + " duplicate" + plural(duplicatesRemoved) + " removed";
    StepOutcome out{message + ".", {}, {}};
    out.outputs.push_back(ctx.publish(result, sheet));
    out.outputs.push_back({StepOutput::Kind::count, "Rows", std::to_string(surviving)});
    return out;
}

}  // namespace DiduzAutomation::Steps
