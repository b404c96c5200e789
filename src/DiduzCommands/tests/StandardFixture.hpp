/*
 * Joins a directory, an executor and an in-memory workbook so that a test can send a command
 * through the same run call with few arguments. The executor works on the directory that adopts
 * the book, which is how a command finds it without naming it. Both run and error go through
 * result, whereas value, trace and edit reach the book directly and bypass the executor.
 */
#pragma once

// The standard command set over one headless workbook with the sheets Sheet1 and Data, for the tests of
// the standard commands: run a command, look at cells, and see what a run left in the undo history.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzCommands/Commands/WorkbookCommands.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace StandardFixture {

using namespace DiduzCommands;

// A snapshot of the history, compared member by member. Taken before and after a call, it shows
// whether the call left anything behind.
struct Trace {
    std::int64_t revision = 0;
    std::int64_t changeCount = 0;
    std::size_t undoDepth = 0;
    std::size_t redoDepth = 0;
    friend bool operator==(const Trace&, const Trace&) = default;
};

struct Standard {
    std::shared_ptr<HeadlessWorkbookDirectory> directory = std::make_shared<HeadlessWorkbookDirectory>();
    DiduzCommandExecutorPtr executor;
    std::shared_ptr<HeadlessWorkbookHandle> book;

    // By default all commands are permitted and file access is denied. A test passes its own
    // limits when it needs to reach one with little data.
    explicit Standard(CommandLimits limits = {}, FileAccessPolicy files = FileAccessPolicy::denyAll()) {
        executor = DiduzCommandExecutor::make(DiduzCommandRegistry::standard(), directory,
                                              DiduzPermissionPolicy::allowAll(), std::move(files), limits);
        book = directory->adopt(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1", "Data"}), "Book");
    }

    // Gives the full result, with warnings and revisions. Without an expected revision the call is
    // not tied to a particular state of the book.
    DiduzCommandResult result(const std::string& command, JSONValue input, ExecutionMode mode = ExecutionMode::commit,
                              std::optional<std::int64_t> expected = std::nullopt) const {
        return executor->run(command, std::move(input), CommandActor::cli(), mode, expected);
    }
    JSONValue run(const std::string& command, JSONValue input, ExecutionMode mode = ExecutionMode::commit) const {
        return result(command, std::move(input), mode).output;
    }
    // The command error of a run (fails the test when there is none).
    DiduzCommandError error(const std::string& command, JSONValue input, ExecutionMode mode = ExecutionMode::commit) const {
        // Other kinds of exception are not caught here and fail the test by themselves.
        try {
            run(command, std::move(input), mode);
        } catch (const DiduzCommandError& e) {
            return e;
        }
        // This records the failure without leaving the function, so a placeholder error still has
        // to be returned.
        ADD_FAILURE() << command << " did not fail";
        return DiduzCommandError(DiduzCommandError::Code::internal, "none");
    }

    // The text must be a valid single cell, since the parsed reference is used without a check.
    // The sheet is a zero-based position: 0 is Sheet1, 1 is Data.
    DiduzCore::Value value(const std::string& a1, std::int64_t sheet = 0) const {
        const auto c = DiduzCore::CellRef::fromA1(a1);
        return book->read([&](const WorkbookAccess& a) { return a.workbook.sheets[sheet]->value(c->row, c->col); });
    }
    Trace trace() const {
        // The four numbers are taken within one read, so they describe the same moment.
        return book->read([&](const WorkbookAccess& a) {
            return Trace{a.revision, a.engine.changeCount(), a.engine.undoStack().size(), a.engine.redoStack().size()};
        });
    }
    template <class F>
    void edit(F&& f) {
        book->mutate("setup", [&](const WorkbookAccess& a) { f(a.workbook, a.engine); });
    }
};

inline JSONValue json(std::string_view text) { return JSONValue::parse(text); }

}  // namespace StandardFixture
