/*
 * Sets up a session over a workbook with the single sheet "Sheet1" and gives tests short ways to
 * edit and read it by A1 address. The constructor fills the workspace with the format tools and
 * the display provider before it creates the session with a pointer to it. Edits go through the
 * session's perform, so each leaves an undo step under a fixed label, which tests compare with
 * undoLabel.
 */
#pragma once

// A session over a one-sheet workbook with the number-format engine and display provider in its
// registry, and the few edits and reads the formatting tests make of the first sheet.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUITest {

struct FormatFixture {
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session;
    // Counts the beeps over the fixture's life. The callback holds this object's address, so a
    // fixture must not be copied or moved.
    int beeps = 0;

    FormatFixture() {
        workspace.formatTools = DiduzUI::NumberFormatTools::engine("$");
        workspace.displayProvider =
            std::make_shared<DiduzUI::FormatDisplayProvider>(DiduzFormat::FormatLocale::enUS());
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        services.beep = [this] { ++beeps; };
        session = DiduzUI::WorkbookSession::create(
            std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}), true, "en_US", services);
    }
    DiduzUI::WorkbookSession& s() { return *session; }

    // Parses the text as typed input, so "=1+1" becomes a formula and "2" a number.
    void put(const std::string& a1, const std::string& text) {
        const auto c = DiduzCore::CellRef::fromA1(a1).value();
        s().perform("Typing", DiduzUI::MutationOrigin::interface,
                    [&](DiduzCore::CalcEngine& e) { e.setInput(0, c.row, c.col, text, s().parser()); });
    }
    // Returns what was typed, for a formula its text and not its result.
    std::string input(const std::string& a1) {
        const auto c = DiduzCore::CellRef::fromA1(a1).value();
        return s().engine().inputText(0, c.row, c.col);
    }
    // Refers to an entry of the workbook's style table, found by the cell's style ID. Call it
    // again after an edit, which can give the cell another ID.
    const DiduzCore::CellStyle& style(const std::string& a1) {
        const auto c = DiduzCore::CellRef::fromA1(a1).value();
        return s().workbook().styles[s().sheet().styleID(c.row, c.col)];
    }
    void styleCell(const std::string& a1, const std::function<void(DiduzCore::CellStyle&)>& change) {
        s().perform("Setup", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
            e.setStyle(0, DiduzCore::RangeRef::fromA1(a1).value(), change);
        });
    }
    void select(const std::string& range, const std::string& active) {
        s().select(DiduzCore::RangeRef::fromA1(range).value(), DiduzCore::CellRef::fromA1(active).value());
    }
    void protect() {
        s().perform("Protect", DiduzUI::MutationOrigin::interface, [](DiduzCore::CalcEngine& e) {
            e.editMeta(0, [](DiduzCore::SheetMeta& m) { m.isProtected = true; });
        });
    }
    // Empty when there is nothing to undo.
    std::string undoLabel() { return s().engine().undoLabel().value_or(""); }
    const DiduzCore::SheetMeta& meta() { return s().sheet().meta(); }
};

}  // namespace DiduzUITest
