#pragma once

// A session over a small workbook with a private main queue and registry, and helpers to fill cells.

#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/Providers.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace FeatureChartsTest {

struct ChartsFixture {
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session;

    explicit ChartsFixture(std::vector<std::string> sheets = {"Data"}) {
        auto wb = std::make_shared<DiduzCore::Workbook>(sheets);
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        // Cells and chart numbers shown in en-US whatever the machine's locale.
        workspace.displayProvider = std::make_shared<DiduzUI::FormatDisplayProvider>(DiduzFormat::FormatLocale::enUS());
        session = DiduzUI::WorkbookSession::create(wb, false, "en_US", services);
    }
    // Rows of typed input from A1 down on `sheet` (cells left empty for "").
    void table(const std::vector<std::vector<std::string>>& rows, std::int64_t sheet = 0, std::int64_t top = 0) {
        session->perform("Typing", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
            for (std::size_t r = 0; r < rows.size(); ++r)
                for (std::size_t c = 0; c < rows[r].size(); ++c)
                    if (!rows[r][c].empty())
                        e.setInput(sheet, top + static_cast<std::int64_t>(r), static_cast<std::int64_t>(c), rows[r][c],
                                   session->parser());
        });
    }
    void select(const std::string& a1) {
        auto sel = session->selection();
        const auto r = DiduzCore::RangeRef::fromA1(a1).value();
        sel.active = {r.r0, r.c0};
        sel.anchor = sel.active;
        sel.ranges = {r};
        session->setSelection(sel);
    }
    static DiduzCore::RangeRef range(const std::string& a1) { return DiduzCore::RangeRef::fromA1(a1).value(); }
    DiduzCore::Sheet& sheet(std::size_t i = 0) { return *session->workbook().sheets[i]; }
    std::vector<DiduzCore::SheetObject>& objects(std::size_t i = 0) { return sheet(i).meta().objects; }
    // Runs the main queue until `done` or the time-out.
    bool runUntil(const std::function<bool()>& done, double seconds = 5) {
        return main.runUntil(done, std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    }
};

// The sales table: a header row, a text category column and two numeric columns (A1:C5).
inline const std::vector<std::vector<std::string>> sales = {
    {"Month", "North", "South"}, {"Jan", "10", "7"}, {"Feb", "14", "9"}, {"Mar", "12", "11"}, {"Apr", "18", "10"}};

}  // namespace FeatureChartsTest
