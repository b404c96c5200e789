// An open edit while another caller (the API, a script) changes the workbook's structure: the edit
// follows its cell as a reference to it would, stays on its sheet whatever index that sheet gets, and
// ends without writing when its cell or its sheet is deleted.

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "SessionTestSupport.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using DiduzUITest::SessionFixture;

namespace {

std::string cellGone(const std::string& entry) {
    return "The cell being edited was deleted, so \u201C" + entry + "\u201D was not stored; typing is held until Escape.";
}
std::string sheetGone(const std::string& entry) {
    return "The sheet being edited was deleted, so \u201C" + entry + "\u201D was not stored; typing is held until Escape.";
}
std::optional<std::string> lostMessage(const WorkbookSession& s) {
    if (const auto& lost = s.lostEntry.get()) return lost->message;
    return std::nullopt;
}

// Sheets sales, data, notes; data!G1:G10 hold g1 ... g10, and "abc" is being typed over data!G5.
struct Editing : SessionFixture {
    Editing() : SessionFixture({"sales", "data", "notes"}) {
        session->activateSheet(1);
        for (int i = 1; i <= 10; ++i) put("G" + std::to_string(i), "g" + std::to_string(i));
        session->select(range("G5"));
        session->beginEdit(std::string("abc"), true);
    }
    // A change made by another caller, as the command hub makes it.
    void byClient(const std::function<void(CalcEngine&)>& change) {
        session->perform("Client", MutationOrigin::command, change);
    }
    // The texts of a sheet, row by row ("g1 g2 ..."), each followed by a space.
    std::string texts(std::int64_t sheet) const {
        std::string out;
        session->workbook().sheets[static_cast<std::size_t>(sheet)]->cells().forEach(
            RangeRef::fromA1("A1:Z40").value(), [&](std::int64_t, std::int64_t, const CellView& v) {
                if (v.hasContent()) out += v.value.description() + " ";
                return true;
            });
        return out;
    }
    std::string sheetName() const {
        return session->workbook().sheets[static_cast<std::size_t>(session->editSheet.get())]->name();
    }
};

TEST(SessionEditFollows, StructuralChangesMoveOrEndTheEdit) {
    struct Case {
        const char* what;
        std::function<void(CalcEngine&)> change;
        std::optional<const char*> lands;  // none: the edit ends with `cellGone`
        const char* sheet = "data";
    };
    const Case cases[] = {
        {"a row inserted above", [](CalcEngine& e) { e.insertRows(1, 1, 1); }, "G6"},
        {"three rows inserted at the edited row", [](CalcEngine& e) { e.insertRows(1, 4, 3); }, "G8"},
        {"a row inserted below", [](CalcEngine& e) { e.insertRows(1, 5, 1); }, "G5"},
        {"a row deleted above", [](CalcEngine& e) { e.deleteRows(1, 1, 1); }, "G4"},
        {"the edited row deleted", [](CalcEngine& e) { e.deleteRows(1, 3, 3); }, std::nullopt},
        {"two columns inserted before", [](CalcEngine& e) { e.insertCols(1, 1, 2); }, "I5"},
        {"columns deleted before", [](CalcEngine& e) { e.deleteCols(1, 0, 2); }, "E5"},
        {"the edited column deleted", [](CalcEngine& e) { e.deleteCols(1, 6, 1); }, std::nullopt},
        {"rows inserted on another sheet", [](CalcEngine& e) { e.insertRows(0, 0, 4); }, "G5"},
        {"the edited block moved", [](CalcEngine& e) { e.move(1, RangeRef::fromA1("G1:G10").value(), {0, 8}); }, "I5"},
        {"a block moved onto the cell", [](CalcEngine& e) { e.move(1, RangeRef::fromA1("A1:A2").value(), {4, 6}); },
         std::nullopt},
        {"the sheet moved to the front", [](CalcEngine& e) { e.moveSheet(1, 0, CalcEngine::Activation::keepActive); },
         "G5"},
        {"an earlier sheet deleted", [](CalcEngine& e) { e.removeSheet(0); }, "G5"},
        {"the sheet renamed", [](CalcEngine& e) { (void)e.renameSheet(1, "api"); }, "G5", "api"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editing f;
        f.byClient(c.change);
        if (!c.lands) {
            EXPECT_FALSE(f.session->isEditing.get());
            EXPECT_EQ(lostMessage(*f.session), cellGone("abc"));
            EXPECT_EQ(f.beeps, 1);
            EXPECT_TRUE(f.session->commitEdit(MoveDirection::down));  // nothing left to commit
            EXPECT_EQ(f.texts(1).find("abc"), std::string::npos) << f.texts(1);
            continue;
        }
        ASSERT_TRUE(f.session->isEditing.get());
        EXPECT_EQ(f.sheetName(), c.sheet);
        const std::int64_t sheet = f.session->editSheet.get();
        EXPECT_EQ(f.session->editCell.get(), f.cell(*c.lands));
        EXPECT_EQ(sheet, f.session->sheetIndex());                    // the in-cell editor's sheet is shown
        EXPECT_EQ(f.session->selection().active, f.cell(*c.lands));  // the cell cursor went along
        EXPECT_EQ(f.input(*c.lands, sheet), "g5");                    // the cell the user is replacing
        const std::string before = f.texts(sheet);
        ASSERT_TRUE(f.session->commitEdit(MoveDirection::down));
        EXPECT_EQ(f.input(*c.lands, sheet), "abc");
        std::string expected = before;
        expected.replace(expected.find("g5 "), 3, "abc ");
        EXPECT_EQ(f.texts(sheet), expected);  // nothing else was written over
        const CellRef landed = f.cell(*c.lands);
        EXPECT_EQ(f.session->selection().active, (CellRef{landed.row + 1, landed.col}));
    }
}

TEST(SessionEditFollows, TheEditedSheetDeletedEndsTheEdit) {
    Editing f;
    f.byClient([](CalcEngine& e) { e.removeSheet(1); });
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_EQ(lostMessage(*f.session), sheetGone("abc"));
    EXPECT_EQ(f.beeps, 1);
    EXPECT_TRUE(f.session->commitEdit());
    for (std::int64_t s = 0; s < 2; ++s) EXPECT_EQ(f.texts(s), "") << s;
    // The client's undo brings the sheet back as it was, and no edit reopens by itself.
    f.session->dismissLostEntry();
    f.session->undo(MutationOrigin::command);
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_EQ(f.input("G5", 1), "g5");
}

TEST(SessionEditFollows, ARefusedChangeLeavesTheEditWhereItIs) {
    Editing f;
    f.put("A1048576", "last", 1);  // an insertion would push it off the sheet
    EXPECT_THROW(f.byClient([](CalcEngine& e) { e.insertRows(1, 0, 1); }), std::invalid_argument);
    ASSERT_TRUE(f.session->isEditing.get());
    EXPECT_EQ(f.session->editCell.get(), f.cell("G5"));
    EXPECT_EQ(f.beeps, 0);
}

TEST(SessionEditFollows, SeveralChangesInOneStepAddUp) {
    Editing f;
    f.byClient([](CalcEngine& e) {
        e.insertRows(1, 0, 2);
        e.deleteCols(1, 0, 1);
        e.moveSheet(1, 2, CalcEngine::Activation::keepActive);
    });
    EXPECT_EQ(f.sheetName(), "data");
    EXPECT_EQ(f.session->editCell.get(), f.cell("F7"));
    ASSERT_TRUE(f.session->commitEdit());
    EXPECT_EQ(f.input("F7", 2), "abc");
    EXPECT_EQ(f.input("F8", 2), "g6");
}

TEST(SessionEditFollows, TheClientsUndoAndRedoMoveTheEditBackAndForth) {
    Editing f;
    f.byClient([](CalcEngine& e) { e.insertRows(1, 1, 2); });
    EXPECT_EQ(f.session->editCell.get(), f.cell("G7"));
    f.session->undo(MutationOrigin::command);
    EXPECT_EQ(f.session->editCell.get(), f.cell("G5"));
    f.session->redo(MutationOrigin::command);
    EXPECT_EQ(f.session->editCell.get(), f.cell("G7"));
    EXPECT_EQ(f.session->selection().active, f.cell("G7"));
    ASSERT_TRUE(f.session->commitEdit());
    EXPECT_EQ(f.input("G7", 1), "abc");
    EXPECT_EQ(f.input("G6", 1), "g4");
    // A row that the edit went into, taken away again by an undo, ends the edit.
    f.session->select(f.range("G2"));
    f.session->beginEdit(std::string("new"), true);
    f.session->undo(MutationOrigin::command);  // the Typing step
    f.session->undo(MutationOrigin::command);  // the insertion of rows 2 and 3
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_EQ(lostMessage(*f.session), cellGone("new"));
    EXPECT_EQ(f.input("G2", 1), "g2");
}

TEST(SessionEditFollows, CancelReturnsToTheEditedSheetWhereverItWent) {
    Editing f;
    f.session->userEdited("=");
    f.session->activateSheet(0);  // pointing at another sheet in a formula
    f.byClient([](CalcEngine& e) { e.moveSheet(1, 2, CalcEngine::Activation::keepActive); });
    EXPECT_EQ(f.session->editSheet.get(), 2);
    f.session->cancelEdit();
    EXPECT_EQ(f.session->sheetIndex(), 2);
    EXPECT_EQ(f.input("G5", 2), "g5");
}

}  // namespace

namespace {

TEST(SessionEditFollows, ALostEntryHoldsTypingUntilTheUserLetsGo) {
    Editing f;
    f.byClient([](CalcEngine& e) { e.deleteRows(1, 4, 1); });
    ASSERT_EQ(lostMessage(*f.session), cellGone("abc"));
    EXPECT_EQ(f.beeps, 1);
    // The user, still typing, starts nothing in the cell that moved into place.
    f.session->beginEdit(std::string("d"), true);
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_EQ(f.beeps, 2);
    // Later changes and messages do not take the message away.
    f.byClient([](CalcEngine& e) { e.set(1, 0, 0, CellInput::value(Value::num(1))); });
    f.session->statusMessage.set(std::string("rw changed this workbook through the API: 1 cell"));
    EXPECT_EQ(lostMessage(*f.session), cellGone("abc"));
    f.session->dismissLostEntry();
    EXPECT_FALSE(f.session->lostEntry.get());
    f.session->beginEdit(std::string("d"), true);
    EXPECT_TRUE(f.session->isEditing.get());
    EXPECT_EQ(f.input("G5", 1), "g6");
}

TEST(SessionEditFollows, ALostEntryCanBePutWhereTheUserChooses) {
    Editing f;
    f.byClient([](CalcEngine& e) { e.deleteCols(1, 6, 1); });
    f.session->select(f.range("B12"));
    EXPECT_EQ(f.session->lostEntryTarget(), "B12");
    EXPECT_TRUE(f.session->putLostEntry());
    EXPECT_EQ(f.input("B12", 1), "abc");
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_FALSE(f.session->lostEntry.get());
    EXPECT_FALSE(f.session->putLostEntry());  // nothing held any more

    // On another sheet than the one it was typed on, the offer names the sheet.
    Editing g;
    g.byClient([](CalcEngine& e) { e.removeSheet(1); });
    EXPECT_EQ(lostMessage(*g.session), sheetGone("abc"));
    const std::string shown = g.session->sheet().name();
    EXPECT_EQ(g.session->lostEntryTarget(), shown + "!" + g.session->selection().active.a1());
}

TEST(SessionEditFollows, AClientsUndoLeavesTheViewOnTheEdit) {
    Editing f;
    f.session->cancelEdit();
    f.session->activateSheet(0);  // the user is on sales when the client inserts a row there
    f.byClient([](CalcEngine& e) { e.insertRows(0, 0, 1); });
    f.session->activateSheet(1);
    f.session->select(f.range("G5"));
    f.session->beginEdit(std::string("abc"), true);
    for (bool undo : {true, false, true}) {
        SCOPED_TRACE(undo ? "undo" : "redo");
        undo ? f.session->undo(MutationOrigin::command) : f.session->redo(MutationOrigin::command);
        ASSERT_TRUE(f.session->isEditing.get());
        EXPECT_EQ(f.session->sheetIndex(), 1);
        EXPECT_EQ(f.session->editSheet.get(), 1);
        EXPECT_EQ(f.session->editCell.get(), f.cell("G5"));
    }
    EXPECT_TRUE(f.session->canRedo());
    ASSERT_TRUE(f.session->commitEdit());
    EXPECT_EQ(f.input("G5", 1), "abc");
}

TEST(SessionEditFollows, AFormulaBeingTypedFollowsTheChange) {
    struct Case {
        const char* what;
        const char* typed;
        std::function<void(CalcEngine&)> change;
        const char* after;
    };
    const Case cases[] = {
        {"a row inserted above both", "=G1+G2", [](CalcEngine& e) { e.insertRows(1, 0, 1); }, "=G2+G3"},
        {"spacing and case kept", "=g1 + G2", [](CalcEngine& e) { e.insertRows(1, 0, 1); }, "=G2 + G3"},
        {"a formula not finished yet", "=SUM(G1:G3", [](CalcEngine& e) { e.insertRows(1, 1, 2); }, "=SUM(G1:G5"},
        {"a column inserted, text kept", "=\"G1\"&G1", [](CalcEngine& e) { e.insertCols(1, 0, 1); }, "=\"G1\"&H1"},
        {"a referenced row deleted", "=G7*2", [](CalcEngine& e) { e.deleteRows(1, 6, 1); }, "=#REF!*2"},
        {"rows on the named sheet only", "=sales!G1+G1", [](CalcEngine& e) { e.insertRows(0, 0, 1); }, "=sales!G2+G1"},
        {"a sheet renamed", "=sales!A1*2", [](CalcEngine& e) { (void)e.renameSheet(0, "Src"); }, "=Src!A1*2"},
        {"a referenced sheet deleted", "=sales!A1+'notes'!B2:C3+G1", [](CalcEngine& e) { e.removeSheet(0); },
         "=#REF!+'notes'!B2:C3+G1"},
        {"not a formula", "G1 and G2", [](CalcEngine& e) { e.insertRows(1, 0, 1); }, "G1 and G2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editing f;
        f.session->userEdited(c.typed);
        f.byClient(c.change);
        ASSERT_TRUE(f.session->isEditing.get());
        EXPECT_EQ(f.session->editText.get(), c.after);
    }
    // Stored, it is the formula that follows, as a formula stored before the change would read.
    Editing f;
    f.put("A1", "1", 1);
    f.put("A2", "10", 1);
    f.session->userEdited("=A1+A2");
    f.byClient([](CalcEngine& e) { e.insertRows(1, 0, 1); });
    ASSERT_TRUE(f.session->commitEdit());
    EXPECT_EQ(f.input("G6", 1), "=A2+A3");
    EXPECT_EQ(f.session->engine().value(1, 5, 6).description(), "11");
}

// Whatever a change does to a reference being typed, it does to the same reference stored before it.
TEST(SessionEditFollows, ATypedFormulaBecomesWhatTheStoredOneBecomes) {
    struct Case {
        const char* what;
        const char* formula;
        std::function<void(CalcEngine&)> change;
        const char* after;
    };
    const Case cases[] = {
        {"the sheet of two references deleted", "=sales!A1+1+SUM(sales!B2:C9)", [](CalcEngine& e) { e.removeSheet(0); },
         "=#REF!+1+SUM(#REF!)"},
        {"a quoted name deleted", "='notes'!A1*2+sales!A1", [](CalcEngine& e) { e.removeSheet(2); }, "=#REF!*2+sales!A1"},
        {"the name in other letter case", "=SALES!A1:B2", [](CalcEngine& e) { e.removeSheet(0); }, "=#REF!"},
        {"a name of the deleted sheet", "=sales!Rate+1", [](CalcEngine& e) { e.removeSheet(0); }, "=#REF!+1"},
        {"a name of a renamed sheet", "=sales!Rate+\"sales!Rate\"", [](CalcEngine& e) { (void)e.renameSheet(0, "Src"); },
         "=Src!Rate+\"sales!Rate\""},
        {"the row of a cell deleted", "=SUM(G2:G9)+G3", [](CalcEngine& e) { e.deleteRows(1, 2, 1); }, "=SUM(G2:G8)+#REF!"},
        {"a whole range deleted", "=SUM(G2:G4)+G6", [](CalcEngine& e) { e.deleteRows(1, 1, 3); }, "=SUM(#REF!)+G3"},
        {"columns through a range", "=SUM(B2:D2)*C1+E1", [](CalcEngine& e) { e.deleteCols(1, 1, 3); }, "=SUM(#REF!)*#REF!+B1"},
        {"a whole column deleted", "=SUM(C:C)+COUNT(B:D)", [](CalcEngine& e) { e.deleteCols(1, 2, 1); },
         "=SUM(#REF!)+COUNT(B:C)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editing f;
        f.put("A1", c.formula, 1);  // no case deletes row 1 or column A
        f.session->userEdited(c.formula);
        f.byClient(c.change);
        ASSERT_TRUE(f.session->isEditing.get());
        EXPECT_EQ(f.session->editText.get(), c.after);
        EXPECT_EQ(f.input("A1", f.session->editSheet.get()), c.after);
    }
}

// An undo or redo puts back a whole snapshot; the sheets it takes away or renames still reach the text.
TEST(SessionEditFollows, ATypedFormulaFollowsSheetsThroughTheClientsHistory) {
    Editing f;
    f.byClient([](CalcEngine& e) { e.removeSheet(0); });
    f.session->undo(MutationOrigin::command);  // sales back
    f.session->userEdited("=sales!A1+notes!B2");
    f.session->redo(MutationOrigin::command);  // sales deleted again
    EXPECT_EQ(f.session->editText.get(), "=#REF!+notes!B2");
    f.session->undo(MutationOrigin::command);
    f.byClient([](CalcEngine& e) { (void)e.renameSheet(2, "memo"); });
    EXPECT_EQ(f.session->editText.get(), "=#REF!+memo!B2");
    f.session->undo(MutationOrigin::command);
    EXPECT_EQ(f.session->editText.get(), "=#REF!+notes!B2");
    f.session->redo(MutationOrigin::command);
    EXPECT_EQ(f.session->editText.get(), "=#REF!+memo!B2");
    ASSERT_TRUE(f.session->isEditing.get());
    ASSERT_TRUE(f.session->commitEdit());
    EXPECT_EQ(f.input("G5", 1), "=#REF!+memo!B2");
}

TEST(SessionEditFollows, AChangeToTheCellUnderTheEditIsSaid) {
    Editing f;
    f.byClient([](CalcEngine& e) { e.set(1, 0, 0, CellInput::value(Value::num(1))); });  // another cell
    EXPECT_FALSE(f.session->editNotice.get());
    // A sort brings another row into the edited cell (text sorts g1, g10, g2, ...: G5 gets g4).
    f.byClient([](CalcEngine& e) { e.sort(1, RangeRef::fromA1("G1:G10").value(), {{6, true}}, false); });
    ASSERT_TRUE(f.session->isEditing.get());
    EXPECT_EQ(f.session->editNotice.get(),
              std::optional<std::string>("Another change put \u201Cg4\u201D in the cell being edited; Return replaces it with the entry."));
    ASSERT_TRUE(f.session->commitEdit());
    EXPECT_FALSE(f.session->editNotice.get());
    EXPECT_EQ(f.input("G5", 1), "abc");
}

}  // namespace
