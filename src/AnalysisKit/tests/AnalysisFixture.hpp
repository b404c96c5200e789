#pragma once

// A workbook session for the analysis tests: sheets filled from rows of values, and a run of a tool to its
// final state on the test's own main queue.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalysisKit/Model/ToolRunner.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace AnalysisTest {

using DiduzCore::Value;
using Rows = std::vector<std::vector<Value>>;

inline Value n(double x) { return Value::num(x); }
inline Value t(const char* s) { return Value::text(s); }

struct Book {
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session;

    explicit Book(std::vector<std::string> sheets = {"Data"}) {
        DiduzEngine::bootstrap();
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(sheets), true, "en_US", services);
    }
    DiduzCore::CalcEngine& engine() { return session->engine(); }
    // Writes rows from the top-left cell (row, col) of sheet `sheet`; blanks are left empty.
    void fill(const Rows& rows, std::int64_t row = 0, std::int64_t col = 0, std::int64_t sheet = 0) {
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                if (!rows[r][c].isBlank())
                    engine().set(sheet, row + static_cast<std::int64_t>(r), col + static_cast<std::int64_t>(c),
                                 DiduzCore::CellInput::value(rows[r][c]));
    }
    // A header row and columns of numbers (NaN leaves the cell empty).
    void columns(const std::vector<std::string>& names, const std::vector<std::vector<double>>& data, std::int64_t sheet = 0) {
        Rows rows(1);
        for (const auto& nm : names) rows[0].push_back(Value::text(nm));
        std::size_t longest = 0;
        for (const auto& c : data) longest = std::max(longest, c.size());
        for (std::size_t i = 0; i < longest; ++i) {
            std::vector<Value> row;
            for (const auto& c : data) row.push_back(i < c.size() && !std::isnan(c[i]) ? Value::num(c[i]) : Value());
            rows.push_back(std::move(row));
        }
        fill(rows, 0, 0, sheet);
    }
    Value at(std::int64_t row, std::int64_t col, std::int64_t sheet = 0) { return engine().value(sheet, row, col); }

    // Runs the tool of a one-tool model with the values, after the column defaults the form would apply,
    // and waits for its final state.
    AnalysisKit::RunState run(const AnalysisKit::ToolDescriptor& tool, AnalysisKit::FormValues values,
                              std::shared_ptr<AnalysisKit::ToolSessionModel>* modelOut = nullptr) {
        auto model = std::make_shared<AnalysisKit::ToolSessionModel>("test", std::vector<AnalysisKit::ToolDescriptor>{tool});
        AnalysisKit::ToolInputResolver::applyColumnDefaults(tool, values, *session, false);
        model->setValues(tool.id, values);
        std::optional<AnalysisKit::RunState> final;
        const auto first = model->run(tool.id, *session, [&](const AnalysisKit::RunState& s) { final = s; });
        if (!first.is(AnalysisKit::RunState::Kind::running)) final = first;
        main.runUntil([&] { return final.has_value(); }, std::chrono::seconds(30));
        if (modelOut) *modelOut = model;
        return final.value_or(AnalysisKit::RunState{});
    }
};

}  // namespace AnalysisTest
