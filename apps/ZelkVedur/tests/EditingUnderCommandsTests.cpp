// A document window's real session while a program changes the workbook as the user types in a cell: the
// loopback API driven with curl (a write, a refused entry, a read, a close) and the command runner for the
// cases that need many requests (rows deleted above the cell being edited; random typing, writes and
// undos against a model of what the window must hold).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <random>
#include <thread>

#include "Automation/AutomationHost.hpp"
#include "DiduzCommands/Core/Actors.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzHost/CommandCenter.hpp"
#include "DiduzHost/tests/OnWorker.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/UserDefaults.hpp"
#include "Shell/HostSession.hpp"
#include "Shell/WorkbookDocument.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace std::chrono;
using DiduzCommands::CommandActor;
using DiduzCommands::DiduzCommandError;
using DiduzCommands::ExecutionMode;
using DiduzCommands::JSONValue;
using DiduzCore::CellRef;
using DiduzCore::RangeRef;
using Code = DiduzCommandError::Code;

const std::string refusedEntry =
    "A cell is being edited in the window and its entry is not valid: finish or cancel the edit first.";

// One untitled document window's session, registered with a command centre of its own, on this thread's
// main queue.
struct Window {
    Platform::MainQueue queue;
    std::shared_ptr<DiduzHost::CommandCenter> center =
        DiduzHost::CommandCenter::make(DiduzCommands::DiduzCommandRegistry::standard(), {}, 500, 1000, queue);
    std::shared_ptr<ZelkVedur::WorkbookDocument> doc;
    std::shared_ptr<DiduzHost::SessionWorkbookHandle> handle;

    Window() {
        DiduzIO::registerFileFormats();
        DiduzEngine::bootstrap();
        queue.processPending();  // this thread is the queue's main thread
        ZelkVedur::WorkbookDocument::Environment env;
        env.services.mainQueue = &queue;
        doc = ZelkVedur::WorkbookDocument::untitled(env, "Budget");
        handle = center->registerSession(std::make_shared<ZelkVedur::HostSession>(doc->session()),
                                         doc->makeCommandHooks());
    }
    DiduzUI::WorkbookSession& session() const { return *doc->session(); }
    std::string input(const char* a1) const {
        const CellRef at = CellRef::fromA1(a1).value();
        return session().engine().inputText(0, at.row, at.col);
    }
    void type(const char* a1, const std::string& text) {
        session().select(RangeRef::fromA1(a1).value());
        session().beginEdit(text, true);
        ASSERT_TRUE(session().isEditing.get());
    }
    // A command as a program sends it, run on a thread of its own while this thread serves the window.
    JSONValue run(const std::string& command, JSONValue input) {
        input.mutableObject()->emplace("workbook", handle->id().rawValue);
        const auto runner = center->runner(DiduzCommands::DiduzPermissionPolicy::allowAll(),
                                           DiduzCommands::FileAccessPolicy::denyAll());
        return FakeSessions::onWorker(queue, [&] {
            return runner.run(command, input, CommandActor::api("rw"), ExecutionMode::commit).output;
        });
    }
    std::optional<DiduzCommandError> failure(const std::string& command, JSONValue input) {
        try {
            run(command, std::move(input));
        } catch (const DiduzCommandError& e) {
            return e;
        }
        return std::nullopt;
    }
};

JSONValue write(const char* a1, JSONValue value) {
    return JSONValue::object(
        {{"range", a1}, {"values", JSONValue::array({JSONValue::array({std::move(value)})})}});
}

// The window with the loopback API on, and curl as the program.
struct Served : Window {
    TestSupport::TempDir home{"zelk-editing"};
    std::unique_ptr<Platform::UserDefaults> defaults =
        std::make_unique<Platform::UserDefaults>(home.path / "defaults.json");
    ZelkVedur::Automation::AutomationHost host;
    std::string auth, base;

    Served() {
        ZelkVedur::Automation::AutomationHost::Options o;
        o.testing = true;
        o.center = center;
        o.mainQueue = &queue;
        o.defaults = defaults.get();
        o.folders = ZelkVedur::Automation::FolderInputs{std::nullopt, true, std::nullopt, home.path,
                                                        home.path / "Automation"};
        o.presenter = [](const ZelkVedur::Automation::ApprovalPrompt&, const std::function<bool()>&) {
            return false;
        };
        host.install(o);
        auto service = host.service();
        await(host.bootstrapped());
        await(service->setPort(0));
        await(service->setEnabled(true));
        const auto issued = service->createToken(
            "curl", {AutomationHTTP::TokenScope::workbookRead, AutomationHTTP::TokenScope::workbookWrite,
                     AutomationHTTP::TokenScope::formulaExecute});
        auth = "-H 'Authorization: Bearer " + issued.token + "' -H 'Content-Type: application/json' ";
        base = "http://127.0.0.1:" + std::to_string(service->status().port) + "/v1/workbooks/" +
               handle->id().rawValue;
    }
    ~Served() { await(host.stopNow()); }
    // Serves the queue until `done`, within a bound that only guards against a hang.
    bool spin(const std::function<bool()>& done) {
        const auto until = steady_clock::now() + 60s;
        while (!done() && steady_clock::now() < until) queue.runFor(2ms);
        return done();
    }
    void await(const std::shared_future<void>& f) {
        ASSERT_TRUE(spin([&] { return f.wait_for(0s) == std::future_status::ready; }));
    }
    // The HTTP status and the body of a request, while the queue serves the window.
    std::pair<int, std::string> curl(const std::string& arguments) {
        std::string out;
        std::atomic<bool> done = false;
        std::thread t([&] {
            FILE* p = ::popen(
                ("curl -sS --noproxy '*' -w '\\n%{http_code}' " + auth + arguments + " 2>&1").c_str(), "r");
            char buffer[4096];
            while (auto n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
            ::pclose(p);
            done = true;
        });
        spin([&] { return done.load(); });
        t.join();
        const auto cut = out.rfind('\n');
        if (cut == std::string::npos) return {0, out};
        return {std::atoi(out.c_str() + cut + 1), out.substr(0, cut)};
    }
};

bool has(const std::string& body, const std::string& part) {
    return body.find(part) != std::string::npos;
}

TEST(EditingUnderCommands, AWriteThroughTheAPIStoresTheNumberBeingTypedFirstAsAStepOfItsOwn) {
    Served w;
    w.type("C4", "42");
    const auto [status, body] = w.curl("-X PUT -d '{\"values\":[[7]]}' " + w.base + "/ranges/E1");
    EXPECT_EQ(status, 200) << body;
    EXPECT_FALSE(w.session().isEditing.get());
    EXPECT_EQ(w.input("C4"), "42");
    EXPECT_EQ(w.input("E1"), "7");
    EXPECT_EQ(w.session().selection().active,
              CellRef::fromA1("C4").value());  // the cursor stayed on the cell
    // Two steps: the client's write, then the typing under it.
    w.session().undo();
    EXPECT_EQ(w.input("E1"), "");
    EXPECT_EQ(w.input("C4"), "42");
    w.session().undo();
    EXPECT_EQ(w.input("C4"), "");
    EXPECT_FALSE(w.session().canUndo());
}

TEST(EditingUnderCommands, AnEntryTheWindowRefusesStopsEveryChangeWithAConflict) {
    Served w;
    w.session().enterValue(0, CellRef::fromA1("E1").value(), DiduzCore::Value::num(1));
    const std::int64_t revision = w.handle->revision();
    w.type("C4", "=SUM(1,");
    struct Case {
        const char* what;
        std::string arguments;
    };
    const Case changes[] = {
        {"a write", "-X PUT -d '{\"values\":[[7]]}' " + w.base + "/ranges/E1"},
        {"rows deleted", "-X POST -d '{\"row\":1}' " + w.base + "/rows/delete"},
        {"an undo", "-X POST -d '{}' " + w.base + "/undo"},
        {"a save", "-X POST -d '{}' " + w.base + "/save"},
    };
    for (const Case& c : changes) {
        SCOPED_TRACE(c.what);
        const auto [status, body] = w.curl(c.arguments);
        EXPECT_EQ(status, 409) << body;
        EXPECT_TRUE(has(body, "\"code\":\"conflict\"")) << body;
        EXPECT_TRUE(has(body, refusedEntry)) << body;
        EXPECT_TRUE(w.session().isEditing.get());
        EXPECT_EQ(w.session().editText.get(), "=SUM(1,");
        EXPECT_EQ(w.input("E1"), "1");
        EXPECT_EQ(w.handle->revision(), revision);
    }
    // Finished by the user, the entry goes in and the client's write goes through.
    w.session().userEdited("=SUM(1,2)");
    ASSERT_TRUE(w.session().commitEdit());
    EXPECT_EQ(w.curl("-X PUT -d '{\"values\":[[7]]}' " + w.base + "/ranges/E1").first, 200);
    EXPECT_EQ(w.input("E1"), "7");
}

TEST(EditingUnderCommands, AReadDuringAnEditSeesTheCellAsItWasAndLeavesTheEditOpen) {
    Served w;
    w.session().enterValue(0, CellRef::fromA1("C4").value(), DiduzCore::Value::num(3));
    w.type("C4", "99");
    const auto [status, body] = w.curl(w.base + "/ranges/C4");
    EXPECT_EQ(status, 200) << body;
    EXPECT_TRUE(has(body, "\"values\":[[3]]")) << body;
    EXPECT_EQ(w.curl("-X POST -d '{}' " + w.base + "/recalculate").first, 200);
    EXPECT_TRUE(w.session().isEditing.get());
    EXPECT_EQ(w.session().editText.get(), "99");
    EXPECT_EQ(w.input("C4"), "3");
}

TEST(EditingUnderCommands, AClientsCloseCountsTheEntryBeingTypedAsAnUnsavedChange) {
    Served w;
    w.type("C4", "5");
    const auto [status, body] = w.curl("-X POST -d '{}' " + w.base + "/close");
    EXPECT_EQ(status, 409) << body;
    EXPECT_TRUE(has(body, "The workbook has unsaved changes: save it, or close with discardChanges."))
        << body;
    EXPECT_TRUE(w.session().isEditing.get());
    EXPECT_FALSE(w.handle->isClosed());
    const auto discarded = w.curl("-X POST -d '{\"discardChanges\":true}' " + w.base + "/close");
    EXPECT_EQ(discarded.first, 200) << discarded.second;
    EXPECT_TRUE(w.handle->isClosed());
}

TEST(EditingUnderCommands, TheEntryFollowsItsCellWhenAClientDeletesRowsAboveIt) {
    Window w;
    for (const char* a1 : {"C2", "C3", "C4", "C5"})
        w.session().enterValue(0, CellRef::fromA1(a1).value(), DiduzCore::Value::text(a1));
    w.type("C4", "typed");
    w.run("range.deleteRows", JSONValue::object({{"row", 2}}));
    EXPECT_FALSE(w.session().isEditing.get());
    EXPECT_EQ(w.input("C2"), "C3");
    EXPECT_EQ(w.input("C3"), "typed");  // moved up with its row
    EXPECT_EQ(w.input("C4"), "C5");     // the cell that moved into place keeps its own content
    w.session().undo();
    EXPECT_EQ(w.input("C4"), "typed");
    EXPECT_EQ(w.input("C5"), "C5");
}

// Random typing (valid numbers and an unfinished formula the window refuses, committed, cancelled or left
// open) interleaved with a program's writes, undos and redos, checked after every step against a model:
// the cells' values and the history of single-cell steps.
TEST(EditingUnderCommands, RandomTypingAmongAClientsWritesAndUndosNeverLosesOrHalfAppliesAnything) {
    Window w;
    const char* cells[] = {"A1", "A2", "A3", "B1", "B2"};
    struct Step {
        std::string cell, before, after;
    };
    std::map<std::string, std::string> model;
    std::vector<Step> undoStack, redoStack;
    std::optional<std::pair<std::string, std::string>> open;  // the cell and the text being typed
    const auto apply = [&](const std::string& cell, const std::string& text) {
        undoStack.push_back({cell, model[cell], text});
        redoStack.clear();
        model[cell] = text;
    };
    // What the window must do before a program's change: store the open entry, or refuse (false).
    const auto settle = [&] {
        if (!open) return true;
        if (open->second.starts_with('=')) return false;
        apply(open->first, open->second);
        open.reset();
        return true;
    };
    std::mt19937 random(20270102);
    int next = 1;  // every value is new, so every write is a change
    for (int i = 0; i < 300; ++i) {
        const int action = static_cast<int>(random() % 7);
        const std::string cell = cells[random() % std::size(cells)];
        SCOPED_TRACE("step " + std::to_string(i) + ", action " + std::to_string(action) + " on " + cell);
        if (action == 0 && !open) {
            const bool bad = random() % 4 == 0;
            const std::string text = bad ? "=SUM(1," : std::to_string(next++);
            w.type(cell.c_str(), text);
            open = {cell, text};
        } else if (action == 1 && open) {
            const bool ok = w.session().commitEdit();
            EXPECT_EQ(ok, !open->second.starts_with('='));
            if (ok) {
                apply(open->first, open->second);
                open.reset();
            }
        } else if (action == 2 && open) {
            w.session().cancelEdit();
            open.reset();
        } else if (action <= 4) {
            const std::string value = std::to_string(next++);
            const bool settles = settle();
            const auto error = w.failure("range.write", write(cell.c_str(), JSONValue(std::stod(value))));
            EXPECT_EQ(error.has_value(), !settles);
            if (error) {
                EXPECT_EQ(error->message(), refusedEntry);
            }
            if (settles) apply(cell, value);
        } else {
            const bool undo = action == 5;
            const bool settles = settle();
            const auto error = w.failure(undo ? "edit.undo" : "edit.redo", JSONValue::object({}));
            auto& from = undo ? undoStack : redoStack;
            auto& to = undo ? redoStack : undoStack;
            const auto expected = !settles       ? std::optional(Code::conflict)
                                  : from.empty() ? std::optional(Code::nothingToUndo)
                                                 : std::nullopt;
            EXPECT_EQ(error ? std::optional(error->code()) : std::nullopt, expected);
            if (settles && !from.empty()) {
                const Step s = from.back();
                from.pop_back();
                model[s.cell] = undo ? s.before : s.after;
                to.push_back(s);
            }
        }
        EXPECT_EQ(w.session().isEditing.get(), open.has_value());
        for (const char* a1 : cells) EXPECT_EQ(w.input(a1), model[a1]) << a1;
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
