/*
 * Gives the grid tests a working session with a grid model on top, so that a test can type into
 * cells, change sheet settings and look at the areas reported for repainting. The constructor
 * fills in the services first, then creates the session and last the grid that depends on it. Both
 * helpers edit the sheet the session has active at that moment, so a test switches sheets before
 * it calls them.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DiduzUI/Grid/GridModel.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace DiduzUITest {

struct GridFixture {
    // Declared before the session and the grid, hence destroyed after them: the services are given
    // the addresses of the queue and the workspace.
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session;
    std::unique_ptr<DiduzUI::GridModel> grid;
    std::vector<DiduzUI::Rect> dirty;

    explicit GridFixture(double width = 800, double height = 600, std::vector<std::string> sheets = {"Sheet1"}) {
        auto wb = std::make_shared<DiduzCore::Workbook>(sheets);
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        workspace.displayProvider = std::make_shared<DiduzUI::FormatDisplayProvider>(DiduzFormat::FormatLocale::enUS());
        session = DiduzUI::WorkbookSession::create(wb, false, "en_US", services);
        grid = std::make_unique<DiduzUI::GridModel>(session);
        grid->needsDisplay = [this](const DiduzUI::Rect& r) { dirty.push_back(r); };
        grid->setSize(width, height);
    }
    void put(const std::string& a1, const std::string& text) {
        const auto cell = DiduzCore::CellRef::fromA1(a1).value();
        session->perform("Typing", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
            e.setInput(session->sheetIndex(), cell.row, cell.col, text, session->parser());
        });
    }
    void meta(const std::function<void(DiduzCore::SheetMeta&)>& change) {
        session->perform("Change Sheet", DiduzUI::MutationOrigin::interface,
                         [&](DiduzCore::CalcEngine& e) { e.editMeta(session->sheetIndex(), change); });
    }
};

}  // namespace DiduzUITest
