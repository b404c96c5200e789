// Random sequences of edits through the standard commands, over a workbook holding stored arrays, a computed
// dynamic array, legacy array formulas, a table, merges, names, validations, notes and styles: undoing every
// step gives back the workbook exactly as it was, and redoing every step the workbook exactly as the edits
// left it (cells with their values, formulas, array areas and spill cells, styles, layout records and names).

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/Support/WorkbookDiff.hpp"
#include "StandardFixture.hpp"
#include "TestSupport/ArrayBook.hpp"

namespace {

using namespace DiduzCore;
using namespace StandardFixture;

// Draws a row from 1 to rows and a column from 0 to cols - 1; row 3 and column 1 give B3. The
// column is a single letter, so cols may be at most 26.
std::string cellName(std::mt19937& rng, int rows, int cols) {
    const int r = std::uniform_int_distribution<int>(1, rows)(rng),
              c = std::uniform_int_distribution<int>(0, cols - 1)(rng);
    return std::string(1, static_cast<char>('A' + c)) + std::to_string(r);
}

// Starts within A1:K10 and grows by the drawn size, cut off at row 12 and column L. From row 10
// with a height of 6 the last row would be 15 and becomes 12. The start lies inside these bounds,
// so the end cannot come before it.
std::string rangeName(std::mt19937& rng, int maxRows, int maxCols) {
    std::uniform_int_distribution<int> row(1, 10), col(0, 10), h(1, maxRows), w(1, maxCols);
    const int r = row(rng), c = col(rng), r1 = std::min(12, r + h(rng) - 1),
              c1 = std::min(11, c + w(rng) - 1);
    return std::string(1, static_cast<char>('A' + c)) + std::to_string(r) + ":" +
           std::string(1, static_cast<char>('A' + c1)) + std::to_string(r1);
}

// One random edit as the command and its input.
std::pair<std::string, std::string> randomEdit(std::mt19937& rng, int& names) {
    // Gives a number from 0 to n - 1, so pick(4) == 0 is true about one time in four.
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // About a quarter of the edits go to the Data sheet. Commands that take a range carry the
    // prefix in its text; those that take a row or column test whether the prefix is empty and
    // name the sheet in a member of its own.
    const std::string sheet = pick(4) == 0 ? "Data!" : "";
    // These are finished JSON values, with quotes where needed, and are inserted as they are. The
    // entries of typed are bare text and get their quotes where they are used.
    const char* inputs[] = {"5", "\"text\"", "null", "2.5"};
    // Chosen to involve what the array book holds: a spill range, a name and a table column.
    // SEQUENCE(2,2) fills four cells from one formula and so adds a new spill.
    const char* formulas[] = {"=A1*2", "=SUM(B1#)", "=SEQUENCE(2,2)", "=Top+1", "=COUNT(Sales[Amount])"};
    const char* typed[] = {"7", "12%", "=A2+1", "x", "TRUE"};
    // Sixteen equally likely outcomes. Two of them share the first branch, so plain cell changes
    // come up twice as often as any other kind of edit, and 15 falls to the default.
    switch (pick(16)) {
        case 0:
        case 1: {
            std::string changes;
            // Makes one to three changes in a single command. They may hit the same cell, and
            // about a third of them are formulas.
            for (int i = 0, n = 1 + pick(3); i < n; ++i) {
                if (i) changes += ", ";
                changes += "{\"cell\": \"" + sheet + cellName(rng, 12, 11) + "\", ";
                changes += pick(3) == 0 ? std::string("\"formula\": \"") + formulas[pick(5)] + "\"}"
                                        : std::string("\"value\": ") + inputs[pick(4)] + "}";
            }
            return {"range.write", "{\"changes\": [" + changes + "]}"};
        }
        case 2:
            return {"range.write", std::string("{\"changes\": [{\"cell\": \"") + sheet + cellName(rng, 8, 8) +
                                       "\", \"value\": \"" + typed[pick(5)] + "\"}], \"parseInput\": true}"};
        case 3:
            return {"range.write", "{\"range\": \"" + sheet + cellName(rng, 10, 10) +
                                       "\", \"values\": [[1, \"a\"], [null, 4]]}"};
        case 4: {
            const char* what[] = {"contents", "formats", "all"};
            return {"range.clear", "{\"range\": \"" + sheet + rangeName(rng, 3, 3) + "\", \"what\": \"" +
                                       what[pick(3)] + "\"}"};
        }
        // Fills from one cell, either three rows down or two columns to the right, with the source
        // as the first cell of the destination. From B4 that is B4:B7 or B4:D4.
        case 5: {
            const int c = pick(8), r = 1 + pick(6);
            const std::string col(1, static_cast<char>('A' + c));
            if (pick(2) == 0)
                return {"range.fill", "{\"source\": \"" + sheet + col + std::to_string(r) +
                                          "\", \"destination\": \"" + sheet + col + std::to_string(r) + ":" +
                                          col + std::to_string(r + 3) + "\"}"};
            const std::string last(1, static_cast<char>('A' + c + 2));
            return {"range.fill", "{\"source\": \"" + sheet + col + std::to_string(r) +
                                      "\", \"destination\": \"" + sheet + col + std::to_string(r) + ":" +
                                      last + std::to_string(r) + "\"}"};
        }
        case 6:
            return {"range.sort", "{\"range\": \"" + sheet + rangeName(rng, 6, 3) +
                                      "\", \"keys\": [{\"column\": 1, \"ascending\": " +
                                      (pick(2) ? "true" : "false") + "}]}"};
        case 7:
            return {pick(2) ? "range.insertRows" : "range.deleteRows",
                    "{\"row\": " + std::to_string(1 + pick(10)) + ", \"count\": " +
                        std::to_string(1 + pick(2)) + (sheet.empty() ? "" : ", \"diduz\": \"Data\"") + "}"};
        case 8:
            return {pick(2) ? "range.insertColumns" : "range.deleteColumns",
                    std::string("{\"column\": \"") + static_cast<char>('A' + pick(10)) + "\"" +
                        (sheet.empty() ? "" : ", \"diduz\": \"Data\"") + "}"};
        case 9:
            return {"range.merge", "{\"range\": \"" + sheet + rangeName(rng, 2, 3) + "\"}"};
        case 10:
            return {"range.unmerge", "{\"range\": \"" + sheet + rangeName(rng, 4, 4) + "\"}"};
        case 11:
            return {"range.format",
                    "{\"range\": \"" + sheet + rangeName(rng, 3, 3) + "\", \"style\": {\"italic\": true}}"};
        case 12:
            return {"table.create",
                    "{\"range\": \"" + sheet + rangeName(rng, 4, 3) + "\", \"hasHeader\": true}"};
        case 13:
            // The counter goes up even if the command is then refused, so a name is not used twice
            // within a sequence.
            return {"name.define", "{\"name\": \"N" + std::to_string(names++) + "\", \"refersTo\": \"" +
                                       sheet + rangeName(rng, 3, 2) + "\"}"};
        case 14: {
            // Top is the one deleted with the scope Data. N0 and N1 exist only if an earlier edit
            // defined them; otherwise the deletion is refused, which the sequence allows for.
            const char* which[] = {"Amounts", "Top", "N0", "N1"};
            const int k = pick(4);
            return {"name.delete", std::string("{\"name\": \"") + which[k] + "\"" +
                                       (k == 1 ? ", \"scope\": \"Data\"" : "") + "}"};
        }
        default:
            // Once the sheet is called Figures, later edits addressed to Data no longer find it
            // and are refused.
            return {"diduz.rename", std::string("{\"diduz\": \"Data\", \"name\": \"") +
                                        (pick(2) ? "Figures" : "Data") + "\"}"};
    }
}

// Everything a user can see of the workbook and of its arrays, compared exactly (style ids as the styles
// they stand for: the style table only grows).
std::vector<std::string> differences(const Workbook& expected, const Workbook& actual) {
    DiduzIO::WorkbookCompareOptions options = DiduzIO::WorkbookCompareOptions::exact();
    // Undoing an edit may leave a style in the table that was not there before, so ids can differ
    // while the cells look the same.
    options.exactStyleIDs = false;
    std::vector<std::string> out = DiduzIO::WorkbookDiff::differences(expected, actual, options);
    // Arrays are compared separately and their lines added to the same list, so one empty list
    // stands for no difference of either kind.
    for (std::string& line : TestSupport::keptArrayDifferences(expected, actual))
        out.push_back(std::move(line));
    return out;
}

// The standard commands over the array book alone.
struct ArrayBookCommands : Standard {
    // The id of the first book is kept before the member is replaced, as it is needed to close
    // that book afterwards. With a single workbook left in the directory, the edits need not say
    // which one they mean.
    void openArrayBook() {
        const WorkbookID first = book->id();
        book = directory->adopt(TestSupport::arrayBook(), "Arrays", std::nullopt, true);
        directory->close(first, true);
    }
};

// The areas the engine reports as spilled and as blocked. They are read from the engine beside the
// copy of the workbook, so they need a comparison of their own.
struct Arrays {
    std::map<std::uint64_t, RangeRef> spills;
    std::map<std::uint64_t, RangeRef> blocked;
    friend bool operator==(const Arrays&, const Arrays&) = default;
};

// Puts each line on a row of its own, indented, so that a failure message lists the edits in a
// readable way.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "\n  " + l;
    return out;
}

// Fixed seeds, so that a failure comes back on every run.
constexpr unsigned seeds[] = {1,   2,   3,   5,   8,   13,   21,   34,   55,   89,
                              144, 233, 377, 610, 987, 1597, 2584, 4181, 6765, 10946};

TEST(UndoSequences, UndoingEveryEditGivesBackTheWorkbookAndRedoingItTheEditedOne) {
    std::size_t appliedEdits = 0;
    for (const unsigned seed : seeds) {
        ArrayBookCommands s;
        s.openArrayBook();
        // Calculates before the first snapshot is taken; otherwise values filled in by a later
        // recalculation would look like traces of an edit.
        s.book->recalculate(true, {});
        const auto state = [&] {
            return s.book->read([&](const WorkbookAccess& a) {
                // The workbook is cloned because the edits go on changing the live one, and a mere
                // reference would end up comparing it with itself.
                return std::pair{a.workbook.clone(), Arrays{a.engine.spills(), a.engine.blocked()}};
            });
        };
        const auto [start, startArrays] = state();

        std::mt19937 rng(seed);
        int names = 0;
        std::vector<std::string> applied;
        // Gives between 6 and 15 attempts, since the remainder lies between 0 and 9.
        for (int i = 0, n = 6 + static_cast<int>(rng() % 10); i < n; ++i) {
            const auto [command, input] = randomEdit(rng, names);
            try {
                s.run(command, json(input));
                // Reached only when the command did not throw, so the trail of a failure lists
                // just the edits that took effect.
                applied.push_back(command + " " + input);
            } catch (const DiduzCommandError&) {
                // Refused (a rule, a range off the sheet, a name that does not exist): nothing changed.
            }
        }
        appliedEdits += applied.size();
        s.book->recalculate(false, {});
        // This is the state that redoing has to restore, so it is taken before the first undo.
        const auto [edited, editedArrays] = state();
        const std::string trail = "seed " + std::to_string(seed) + ", edits:" + joined(applied);

        while (s.trace().undoDepth > 0) s.run("edit.undo", JSONValue::object());
        // Recalculated before the comparison, as was done before the other snapshots, so that
        // calculated states are compared with calculated states.
        s.book->recalculate(false, {});
        const auto [undone, undoneArrays] = state();
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the lines that differ.
        EXPECT_EQ(differences(*start, *undone), std::vector<std::string>{}) << trail;
        EXPECT_EQ(undoneArrays, startArrays) << trail;

        while (s.trace().redoDepth > 0) s.run("edit.redo", JSONValue::object());
        s.book->recalculate(false, {});
        const auto [redone, redoneArrays] = state();
        EXPECT_EQ(differences(*edited, *redone), std::vector<std::string>{}) << trail;
        EXPECT_EQ(redoneArrays, editedArrays) << trail;
        // Checked after the full round of undo and redo, because cells can hold the right values
        // while the links between their formulas are out of date.
        s.book->read([&](const WorkbookAccess& a) { EXPECT_TRUE(a.engine.graphMatchesRebuild()) << trail; });
    }
    // Most random edits apply (the others are refused as a user's would be).
    EXPECT_GT(appliedEdits, std::size(seeds) * 4);
}

// An insertion inside a stored array, or a deletion of part of it, is refused with the array named: the array
// cannot take a value nothing computed nor lose some of the values the file stored. Around the array, or
// through all of it, the edit goes ahead.
TEST(UndoSequences, RowsAndColumnsCannotSplitAStoredArray) {
    struct Case {
        const char* command;
        const char* input;
        const char* refusedRange;  // none: allowed
    };
    // Two stored arrays are involved, B1:B3 and D1:E2. Inserting at row 2 would part B1:B3,
    // whereas row 1 lies before it and row 4 after it. Deleting rows 1 to 3 removes both arrays
    // whole and is allowed; deleting rows 3 and 4 would take just the last cell of B1:B3.
    // Likewise, inserting at column E parts D1:E2 and inserting at D moves it along.
    const Case cases[] = {
        {"range.insertRows", R"({"row": 2})", "B1:B3"},
        {"range.insertRows", R"({"row": 3, "count": 4})", "B1:B3"},
        {"range.insertRows", R"({"row": 1})", nullptr},
        {"range.insertRows", R"({"row": 4})", nullptr},
        {"range.deleteRows", R"({"row": 2})", "B1:B3"},
        {"range.deleteRows", R"({"row": 3, "count": 2})", "B1:B3"},
        {"range.deleteRows", R"({"row": 1, "count": 3})", nullptr},
        {"range.insertColumns", R"({"column": "E"})", "D1:E2"},
        {"range.insertColumns", R"({"column": "D"})", nullptr},
        {"range.deleteColumns", R"({"column": "E"})", "D1:E2"},
        {"range.deleteColumns", R"({"column": "B"})", nullptr},
    };
    for (const Case& c : cases) {
        // A new book for each case, since the allowed edits move or remove the arrays that later
        // cases refer to.
        ArrayBookCommands s;
        s.openArrayBook();
        if (!c.refusedRange) {
            EXPECT_NO_THROW(s.run(c.command, json(c.input))) << c.command << " " << c.input;
            continue;
        }
        const DiduzCommandError e = s.error(c.command, json(c.input));
        EXPECT_EQ(e.code(), DiduzCommandError::Code::conflict) << c.command << " " << c.input;
        // The colon after the range makes sure that the whole reference is matched: B1:B3 would
        // otherwise also be found inside B1:B30.
        EXPECT_NE(e.message().find(std::string("the array ") + c.refusedRange + ":"), std::string::npos)
            << e.message();
        // The book was opened just before and has no edits yet, so a depth of zero means that the
        // refusal left no step behind.
        EXPECT_EQ(s.trace().undoDepth, 0u) << c.command << " " << c.input;
    }
}

}  // namespace
