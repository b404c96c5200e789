#pragma once

// A session over named sheets with its own main queue and registry, a beep counter and the history's
// labels, for the window shell's models.

#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUITest {

struct ShellFixture {
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    int beeps = 0;
    std::shared_ptr<DiduzUI::WorkbookSession> session;

    explicit ShellFixture(std::vector<std::string> sheets = {"One", "Two", "Three"}) {
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        services.beep = [this] { ++beeps; };
        session = DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(sheets), true, "en_US", services);
    }
    DiduzCore::Workbook& workbook() { return session->workbook(); }
    DiduzCore::Sheet& sheet(std::size_t i) { return *workbook().sheets.at(i); }
    // Sheet meta changed directly, outside the history (a file's state).
    void hideDirectly(std::size_t i) { sheet(i).meta().isHidden = true; }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& s : workbook().sheets) out.push_back(s->name());
        return out;
    }
    std::string undoLabel() { return session->engine().undoLabel().value_or(""); }
    std::size_t undoDepth() { return session->engine().undoStack().size(); }
    void put(std::int64_t sheetIndex, std::int64_t row, std::int64_t col, const std::string& text) {
        session->perform("Typing", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
            e.setInput(sheetIndex, row, col, text, session->parser());
        });
    }
};

}  // namespace DiduzUITest
