#pragma once

// A window's data side for tests: a session over a fresh workbook with a private main queue and
// registry, its data workspace, and a support folder of its own (so approvals stay in the test).

#include <stdlib.h>

#include <memory>
#include <string>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureData/Core/DataWorkspace.hpp"
#include "TestSupport/TempDir.hpp"

namespace FeatureDataTest {

// Runs `body` with the result of an asynchronous operation once the main queue delivered it.
template <class T>
struct Awaited {
    std::optional<FeatureData::Result<T>> result;
    FeatureData::Done<T> done() {
        return [this](FeatureData::Result<T> r) { result = std::move(r); };
    }
};

inline std::string message(const std::exception_ptr& e) {
    if (!e) return "(no error)";
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    }
}

struct DataFixture {
    TestSupport::TempDir support{"zelk-data-support"};
    TestSupport::TempDir files{"zelk-data-files"};
    Platform::MainQueue main;
    DiduzUI::Workspace registry;
    std::shared_ptr<DiduzUI::WorkbookSession> session;

    explicit DataFixture(std::shared_ptr<DiduzCore::Workbook> wb = nullptr) {
        ::setenv("ZELK_DIDUZ_SUPPORT_DIR", support.path.c_str(), 1);
        if (!wb) wb = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"});
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &registry;
        session = DiduzUI::WorkbookSession::create(wb, false, "en_US", services);
    }
    ~DataFixture() {
        if (session) FeatureData::DataWorkspace::close(*session);
        main.processPending();
    }

    std::shared_ptr<FeatureData::DataWorkspace> workspace() { return FeatureData::DataWorkspace::of(*session); }
    // Runs the main queue until `done` or 20 seconds.
    bool until(const std::function<bool()>& done) { return main.runUntil(done, std::chrono::seconds(20)); }
    template <class T>
    FeatureData::Result<T> wait(Awaited<T>& a) {
        until([&] { return a.result.has_value(); });
        return *a.result;
    }

    void put(const std::string& a1, const std::string& text, std::int64_t sheet = 0) {
        const auto cell = DiduzCore::CellRef::fromA1(a1).value();
        session->perform("Typing", DiduzUI::MutationOrigin::interface,
                         [&](DiduzCore::CalcEngine& e) { e.setInput(sheet, cell.row, cell.col, text, session->parser()); });
    }
    std::string shown(const std::string& a1, std::int64_t sheet = 0) {
        const auto cell = DiduzCore::CellRef::fromA1(a1).value();
        return session->engine().value(sheet, cell.row, cell.col).description();
    }
    std::filesystem::path file(const std::string& name, const std::string& text) {
        const auto p = files.path / name;
        TestSupport::writeText(p, text);
        return p;
    }
};

}  // namespace FeatureDataTest
