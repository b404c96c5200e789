/*
 * Supplies the commands, registry and workbook directory that tests combine into an executor,
 * along with short helpers for building input and reading outcomes. A Commands object fills its
 * registry when constructed; a test then opens a book, asks for an executor under the policy it
 * wants and runs commands by id. Writes pass through the calculation engine, while number() reads
 * cells back through the workbook handle, independently of any command. errorOf turns an expected
 * refusal into a value whose code, message and details can be compared.
 */
#pragma once

// A small command set over headless workbooks, shared by the command tests: "test.write" writes numbers
// into cells of the first sheet ({"cells": {"A1": 1}}; the value 13 is refused by its own check),
// "test.read" reads one cell, "test.fail" writes and then fails.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"
#include "DiduzCore/Model/Address.hpp"

namespace CommandFixture {

using namespace DiduzCommands;
using P = CommandSchema::Property;

// The members of "cells" must be numbers, because the schema only requires an object there. An
// address that cannot be parsed throws in the middle of the loop, with earlier cells already
// written.
inline void writeCells(const JSONValue& input, WorkbookScope& scope) {
    for (const auto& [a1, v] : *input["cells"].objectValue()) {
        const auto cell = DiduzCore::CellRef::fromA1(a1);
        if (!cell) throw DiduzCommandError::invalidRange(a1);
        scope.engine.set(0, cell->row, cell->col, DiduzCore::CellInput::value(DiduzCore::Value::num(*v.doubleValue())));
    }
}

// The writes flag decides scope, side effect and undo support together, so they cannot contradict
// each other. A writing command asks for workbook:write alone, which is why a refusal under a
// read-only policy names just that scope.
inline CommandDescriptor descriptor(std::string id, CommandSchema input, bool writes, bool preview) {
    CommandDescriptor d;
    d.id = std::move(id);
    // Reads d.id and not id, which has just been moved from.
    d.title = "Test " + d.id;
    d.summary = "A command of the tests.";
    d.inputSchema = std::move(input);
    d.requiredScopes = writes ? ScopeSet{CommandScope::workbookWrite} : ScopeSet{CommandScope::workbookRead};
    d.sideEffect = writes ? CommandSideEffect::mutatesWorkbook : CommandSideEffect::readOnly;
    d.supportsPreview = preview;
    d.supportsUndo = writes;
    d.targetsWorkbook = true;
    return d;
}

// "cells" declares no members of its own but admits others, so any address can serve as a key.
inline CommandSchema cellsInput() {
    return CommandSchema::object({P::optional("workbook", CommandSchema::string()),
                                  P::required("cells", CommandSchema::object({}, {}, true)),
                                  P::optional("note", CommandSchema::string().withDefault("none"))});
}

inline DiduzCommandPtr writeCommand(bool supportsPreview = true, std::string id = "test.write") {
    CommandFunctions f;
    // Runs before the command does, so a 13 in any cell refuses the whole input with nothing
    // written. For A1 the error's path is "$.cells.A1".
    f.check = [](const JSONValue& input) {
        for (const auto& [k, v] : *input["cells"].objectValue()) {
            if (v == JSONValue(13)) throw DiduzCommandError::invalidInput("unlucky", "$.cells." + k);
        }
    };
    return std::make_shared<SyncCommand>(
        descriptor(std::move(id), cellsInput(), true, supportsPreview),
        [](const JSONValue& input, WorkbookScope& scope) {
            writeCells(input, scope);
            // Echoing the note lets a test see the input as the command received it, defaults
            // included.
            return JSONValue::object({{"note", input["note"]}});
        },
        f);
}

inline DiduzCommandPtr readCommand() {
    return std::make_shared<SyncCommand>(
        descriptor("test.read",
                   CommandSchema::object({P::optional("workbook", CommandSchema::string()),
                                          P::required("cell", CommandSchema::string())}),
                   false, true),
        [](const JSONValue& input, WorkbookScope& scope) {
            const auto cell = DiduzCore::CellRef::fromA1(*input["cell"].stringValue());
            return ChangeSetBuilder::json(scope.workbook.sheets[0]->value(cell->row, cell->col));
        });
}

inline DiduzCommandPtr failingCommand() {
    return std::make_shared<SyncCommand>(descriptor("test.fail", cellsInput(), true, true),
                                         [](const JSONValue& input, WorkbookScope& scope) -> JSONValue {
                                             // Writes first so that the error leaves something to
                                             // be rolled back.
                                             writeCells(input, scope);
                                             throw DiduzCommandError(DiduzCommandError::Code::conflict, "after writing");
                                         });
}

struct Commands {
    std::shared_ptr<HeadlessWorkbookDirectory> directory = std::make_shared<HeadlessWorkbookDirectory>();
    DiduzCommandRegistryPtr registry = std::make_shared<DiduzCommandRegistry>();

    // The two writing commands differ only in id and preview support.
    Commands() { registry->add({writeCommand(), writeCommand(false, "test.writeNoPreview"), readCommand(), failingCommand()}); }
    // Every call makes a new executor over the same registry and directory, so policies can vary
    // while commands and open books stay.
    DiduzCommandExecutorPtr executor(DiduzPermissionPolicy policy = DiduzPermissionPolicy::allowAll()) const {
        return DiduzCommandExecutor::make(registry, directory, std::move(policy), FileAccessPolicy::denyAll());
    }
    std::shared_ptr<HeadlessWorkbookHandle> book(const std::string& name = "Book") const {
        return directory->adopt(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1", "Sheet2"}), name);
    }
};

// The number in a cell of the first sheet (NaN when it holds none).
inline double number(WorkbookHandle& handle, const std::string& a1) {
    const auto cell = DiduzCore::CellRef::fromA1(a1);
    return handle.read([&](const WorkbookAccess& a) {
        const auto v = a.workbook.sheets[0]->value(cell->row, cell->col);
        // NaN equals nothing, itself included, so an empty cell is tested with std::isnan and
        // fails any EXPECT_EQ against a number.
        return v.isNumber() ? v.asNumber() : std::nan("");
    });
}

inline JSONValue cells(std::initializer_list<std::pair<std::string, JSONValue>> members) {
    return JSONValue::object({{"cells", JSONValue::object(members)}});
}

// The command error a call throws (fails the test when it throws none).
template <class F>
DiduzCommandError errorOf(F&& f) {
    try {
        f();
    } catch (const DiduzCommandError& e) {
        return e;
    }
    // ADD_FAILURE does not stop the test, so a placeholder error is still returned for the
    // caller's checks. Exceptions of other types pass through uncaught.
    ADD_FAILURE() << "no command error was thrown";
    return DiduzCommandError(DiduzCommandError::Code::internal, "none");
}

}  // namespace CommandFixture
