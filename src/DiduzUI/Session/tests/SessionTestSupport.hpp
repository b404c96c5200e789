/*
 * Tests write and read cells by A1 address through one live session: put sends text through the
 * session's perform, while input and shown read the engine back, as input text or as the computed
 * value. Neither reader waits for a recalculation itself. The session's services point into the
 * fixture, so it must stay where it was built for as long as the session is in use.
 */
#pragma once

// A small fixture: a session over a fresh workbook with a private main queue, pasteboard and registry.

#include <memory>
#include <string>
#include <vector>

#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUITest {

struct SessionFixture {
    Platform::MainQueue main;
    std::shared_ptr<DiduzUI::MemoryPasteboard> pasteboard = std::make_shared<DiduzUI::MemoryPasteboard>();
    DiduzUI::Workspace workspace;
    int beeps = 0;
    // Declared last so that the fixture releases it first, while the queue and workspace handed to
    // it still exist.
    std::shared_ptr<DiduzUI::WorkbookSession> session;

    explicit SessionFixture(std::vector<std::string> sheets = {"Sheet1"}) {
        auto wb = std::make_shared<DiduzCore::Workbook>(sheets);
        DiduzUI::SessionServices services;
        services.pasteboard = pasteboard;
        services.beep = [this] { ++beeps; };
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = DiduzUI::WorkbookSession::create(wb, false, "en_US", services);
    }

    // Typed input into the active sheet, as one step.
    void put(const std::string& a1, const std::string& text, std::int64_t sheet = -1) {
        const auto cell = DiduzCore::CellRef::fromA1(a1).value();
        // Any negative sheet means the active one: with sheet 1 active, put("B2", "5") writes row
        // 1, column 1 of sheet 1, all counted from zero.
        const std::int64_t s = sheet < 0 ? session->sheetIndex() : sheet;
        session->perform("Typing", DiduzUI::MutationOrigin::interface,
                         [&](DiduzCore::CalcEngine& e) { e.setInput(s, cell.row, cell.col, text, session->parser()); });
    }
    std::string input(const std::string& a1, std::int64_t sheet = -1) {
        const auto cell = DiduzCore::CellRef::fromA1(a1).value();
        const std::int64_t s = sheet < 0 ? session->sheetIndex() : sheet;
        return session->engine().inputText(s, cell.row, cell.col);
    }
    std::string shown(const std::string& a1) {
        const auto cell = DiduzCore::CellRef::fromA1(a1).value();
        // Reads the active sheet only, so a test must activate another sheet before asking for its
        // values.
        return session->engine().value(session->sheetIndex(), cell.row, cell.col).description();
    }
    static DiduzCore::RangeRef range(const std::string& a1) { return DiduzCore::RangeRef::fromA1(a1).value(); }
    static DiduzCore::CellRef cell(const std::string& a1) { return DiduzCore::CellRef::fromA1(a1).value(); }
};

}  // namespace DiduzUITest
