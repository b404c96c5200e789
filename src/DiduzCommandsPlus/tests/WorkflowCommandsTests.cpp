// The workflow commands through the executor over headless workbooks: finding workflows, the consent
// picture, approvals, runs on a private copy merged back as one undo step, and their refusals.

#include <gtest/gtest.h>

#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomation/Store/WorkflowTemplates.hpp"
#include "DiduzAutomation/Store/WorkflowTrust.hpp"
#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"
#include "DiduzCommandsPlus/Host.hpp"
#include "DiduzCommandsPlus/WorkflowCommands.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "Platform/Text/Unicode.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace DiduzCommands;
using namespace DiduzAutomation;
using O = DiduzAutomation::JSONValue::Object;
using JSON = DiduzCommands::JSONValue;
namespace fs = std::filesystem;

// Builds a workflow whose three steps touch three different things: a cell, the list of sheets and
// a file on disk. The setCell input is the placeholder {{label}}, so a run with label 7 puts 7
// into B2.
Workflow editing() {
    Workflow w;
    w.name = "Tidy";
    w.parameters = {WorkflowParameter::make("label", "Label")};
    // B2 is row 1, column 1 counted from zero, which is where the execute test reads the result
    // back with value(1, 1).
    w.steps = Workflow::itemsOf({WorkflowStep(StepKind::setCell, O{{"cell", "B2"}, {"input", "{{label}}"}}),
                                 WorkflowStep(StepKind::addSheet, O{{"name", "Notes"}}),
                                 WorkflowStep(StepKind::exportFile, O{{"path", "out.csv"}})});
    return w;
}

// Holds one temporary folder, one workbook and one registry for a test. The support directory it
// sets is shared by the whole process, so two fixtures must not be alive at once.
struct Fixture {
    TestSupport::TempDir dir{"zelk-workflow-commands"};
    std::shared_ptr<HeadlessWorkbookDirectory> directory = std::make_shared<HeadlessWorkbookDirectory>();
    DiduzCommandRegistryPtr registry = DiduzCommandRegistry::standard();
    DiduzCore::WorkbookPtr workbook = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Data"});
    std::shared_ptr<HeadlessWorkbookHandle> handle;
    // The policy lets the commands through, so the approvalDenied in the execute test comes from
    // the workflow's missing trust and not from here.
    DiduzPermissionPolicy policy = DiduzPermissionPolicy::allowAll();

    Fixture() {
        // Has to come before the first use of WorkflowStore or WorkflowTrust, so that saved
        // workflows and approvals land in the temporary folder and the counts in the tests don't
        // depend on the machine.
        WorkflowPaths::setSupportDirectory(dir / "support");
        // A1 holds 1 and no step writes to it; the execute test uses it to show that the merge
        // leaves other cells alone.
        workbook->sheets[0]->cells().set(0, 0, DiduzCore::Cell(DiduzCore::Value::num(1)));
        handle = directory->adopt(workbook, "Book");
        DiduzCommandsPlus::PlusCommandsHost host;
        // The relative path out.csv of the export step is resolved against this folder. It is also
        // the folder that run() grants, so the export is allowed.
        host.workflows.baseDirectory = dir.path;
        DiduzCommandsPlus::registerPlusCommands(*registry, host);
    }
    // The destructor body runs before the members are destroyed, so the directory is reset while
    // the temporary folder still exists.
    ~Fixture() { WorkflowPaths::resetSupportDirectory(); }

    // Makes a new executor for each call over the same registry and directory. What carries over
    // from one call to the next is therefore the workbook and the files on disk, not executor
    // state.
    DiduzCommandResult run(const std::string& id, JSON input) const {
        auto executor = DiduzCommandExecutor::make(registry, directory, policy, FileAccessPolicy::folders({}, {dir.path}));
        return executor->run(CommandRequest::of(id, std::move(input), CommandActor::cli(), ExecutionMode::commit, std::nullopt));
    }
    // Turns an expected refusal into a value whose code and details can be checked. If the command
    // succeeds, the test is marked as failed and an internal error is returned, so the caller's
    // comparison can go on; an exception of another type passes through.
    DiduzCommandError failure(const std::string& id, JSON input) const {
        try {
            run(id, std::move(input));
        } catch (const DiduzCommandError& e) {
            return e;
        }
        ADD_FAILURE() << id << " did not fail";
        return DiduzCommandError(DiduzCommandError::Code::internal, "");
    }
};

}  // namespace

TEST(WorkflowCommands, ListAndDescribeFindWorkflowsByIdOrName) {
    Fixture f;
    WorkflowStore::saveToLibrary(editing());
    const auto listed = f.run("workflow.list", JSON::object()).output;
    // The saved workflow plus four that are there without being saved. The saved one is listed
    // first, which is why index 0 is the library entry and index 1 a trusted one.
    EXPECT_EQ(listed["count"].intValue(), 5);
    EXPECT_EQ(*listed["workflows"][0]["source"].stringValue(), "library");
    EXPECT_EQ(listed["workflows"][1]["trusted"].boolValue(), true);
    // A source with no workflows gives an empty list, not an error.
    EXPECT_EQ(f.run("workflow.list", JSON::object({{"source", "workbook"}})).output["count"].intValue(), 0);

    // The name is given in lower case and still matches, and the definition further down keeps its
    // own capitals.
    const auto described = f.run("workflow.describe", JSON::object({{"workflow", "convert csv folder to excel"}})).output;
    // Nested steps are counted and listed flat: the third of the three entries has the number 1.2,
    // the second step inside step 1.
    EXPECT_EQ(described["workflow"]["steps"].intValue(), 3);
    EXPECT_EQ(*described["steps"][2]["number"].stringValue(), "1.2");
    EXPECT_EQ(*described["steps"][0]["onError"].stringValue(), "continue");
    EXPECT_EQ(*described["definition"]["name"].stringValue(), "Convert CSV folder to Excel");

    EXPECT_EQ(f.failure("workflow.describe", JSON::object({{"workflow", "nothing"}})).code(), DiduzCommandError::Code::notFound);
    Workflow twin = editing();
    // A new id keeps the twin a separate library entry under the same name. The name then fits two
    // workflows and is refused as ambiguous, while the id still picks one.
    twin.id = Platform::Uuid::random();
    WorkflowStore::saveToLibrary(twin);
    EXPECT_EQ(f.failure("workflow.describe", JSON::object({{"workflow", "tidy"}})).code(), DiduzCommandError::Code::conflict);
    // The id is passed case-folded, and the answer carries it in its own spelling, so ids are
    // matched without regard to case too.
    EXPECT_EQ(f.run("workflow.describe", JSON::object({{"workflow", Platform::caseFold(twin.id.string())}})).output["workflow"]["id"],
              JSON(twin.id.string()));
}

TEST(WorkflowCommands, ValidateGivesDiagnosticsAndTheConsentPicture) {
    Fixture f;
    // An invalid set of parameters still gives a report here instead of an error, so a caller can
    // see the diagnostics and the consent picture together.
    const auto report = f.run("workflow.validate", JSON::object({{"workflow", "CSV report"},
                                                                  {"parameters", JSON::object({{"source", (f.dir / "in.csv").string()},
                                                                                               {"output", "/elsewhere/out.pdf"}})}}))
                            .output;
    // Trust and validity are separate answers: this workflow needs no approval although the run it
    // describes is not valid.
    EXPECT_EQ(report["approvalRequired"].boolValue(), false);
    EXPECT_EQ(report["valid"].boolValue(), false);  // the source does not exist, the output is outside the folders
    const JSON& consent = report["consent"];
    EXPECT_EQ(consent["trusted"].boolValue(), true);
    EXPECT_EQ(consent["filesWritten"][0]["authorized"].boolValue(), false);
    // Authorization looks at the folder and not at the file: in.csv is missing but lies in the
    // granted folder, so reading it counts as authorized.
    EXPECT_EQ(consent["filesRead"][0]["authorized"].boolValue(), true);
    EXPECT_EQ(*consent["workbookSteps"][0].stringValue(), "importFile");
    EXPECT_EQ(consent["replacesWorkbook"].boolValue(), true);

    // No parameters are given here, and the consent picture still shows the SQL with its
    // placeholders.
    const auto monthly = f.run("workflow.validate", JSON::object({{"workflow", "Monthly report"}})).output;
    const JSON& sql = monthly["consent"]["codeExecuted"][0];
    EXPECT_EQ(*sql["kind"].stringValue(), "sql");
    EXPECT_EQ(*sql["placeholders"][0]["placement"].stringValue(), "quoted by its modifier");

    // An array has no text form to bind, so this fails as a whole with invalidInput, unlike the
    // bad paths above, which end up in the report.
    const auto bad = f.failure("workflow.validate", JSON::object({{"workflow", "CSV report"}, {"parameters", JSON::object({{"x", JSON::array()}})}}));
    EXPECT_EQ(bad.code(), DiduzCommandError::Code::invalidInput);
}

// Parameters are bound as text: numbers below 10^15 that are whole as their digits, other numbers as the
// shortest text that reads back as the same value, large ones in exponent form.
TEST(WorkflowCommands, ParametersAreBoundAsText) {
    // The pairs sit on both sides of the limit: 999999999999999 is the last whole number written
    // as digits, and 1e15 is the first in exponent form. 1e15 + 0.5 is exact as a double and needs
    // 17 digits to read back, while 123456789012345678 is rounded to a multiple of 16 and so ends
    // in 68e+17.
    const std::pair<JSON, std::string> cases[] = {
        {JSON(3), "3"},
        {JSON(-12.0), "-12"},
        {JSON(0.0), "0"},
        {JSON(2.5), "2.5"},
        {JSON(0.1), "0.1"},
        {JSON(999'999'999'999'999.0), "999999999999999"},
        {JSON(1e15), "1e+15"},
        {JSON(-1e15), "-1e+15"},
        {JSON(123456789012345678.0), "1.2345678901234568e+17"},
        {JSON(1e300), "1e+300"},
        {JSON(1e15 + 0.5), "1.0000000000000005e+15"},
        {JSON(true), "true"},
        {JSON(false), "false"},
        {JSON("/a/b"), "/a/b"},
    };
    for (const auto& [value, text] : cases) {
        const auto bound = DiduzCommandsPlus::WorkflowCommands::parameters(
            JSON::object({{"parameters", JSON::object({{"p", value}})}}));
        // ASSERT stops the test here if nothing was bound, because at() on the next line would
        // throw for a missing key.
        ASSERT_EQ(bound.count("p"), 1u) << text;
        EXPECT_EQ(bound.at("p"), text);
    }
    EXPECT_TRUE(DiduzCommandsPlus::WorkflowCommands::parameters(
                    JSON::object({{"parameters", JSON::object({{"p", JSON()}})}}))
                    .empty())
        << "null binds nothing";
}

TEST(WorkflowCommands, ExecuteNeedsTrustAndMergesOnlyWhatTheRunChanged) {
    Fixture f;
    const Workflow w = editing();
    WorkflowStore::saveToLibrary(w);
    // The label is the number 7, not a text, so it also goes through the binding tested above. The
    // same input is used for all three runs: only the trust and the sheet's protection change
    // between them.
    const JSON input = JSON::object({{"workflow", "Tidy"}, {"workbook", f.handle->id().rawValue}, {"parameters", JSON::object({{"label", 7}})}});
    const auto denied = f.failure("workflow.execute", input);
    EXPECT_EQ(denied.code(), DiduzCommandError::Code::approvalDenied);
    // The refusal names the hash of the workflow that was saved, so the caller can tell which
    // definition needs approval.
    EXPECT_EQ(denied.details()->operator[]("hash"), JSON(*WorkflowTrust::hash(w)));
    // The export is the last step, and its missing file shows that the refused run did not get
    // that far.
    EXPECT_FALSE(fs::exists(f.dir / "out.csv"));

    // Approval is given to the definition itself; the request is then repeated unchanged and
    // succeeds.
    WorkflowTrust::approve(w);
    const auto done = f.run("workflow.execute", input).output;
    EXPECT_EQ(*done["status"].stringValue(), "succeeded") << *done["message"].stringValue();
    EXPECT_EQ(done["workbookChanged"].boolValue(), true);
    // Only B2 counts as changed. A1 was in the private copy as well but kept its value, so it is
    // not part of the merge.
    EXPECT_EQ(done["applied"]["cellsChanged"].intValue(), 1);
    EXPECT_EQ(done["applied"]["sheetsAdded"].intValue(), 1);
    EXPECT_EQ(done["applied"]["sheetsRenamed"].intValue(), 0);  // added under its final name at once
    EXPECT_TRUE(fs::exists(f.dir / "out.csv"));
    f.handle->runRead([](const WorkbookAccess& access) {
        EXPECT_EQ(access.workbook.sheets.size(), 2u);
        EXPECT_EQ(access.workbook.sheets[1]->name(), "Notes");
        EXPECT_EQ(access.workbook.sheets[0]->value(1, 1).description(), "7");
        EXPECT_EQ(access.workbook.sheets[0]->value(0, 0).description(), "1");
    });
    // One undo takes back the new sheet together with the cell edit, because the merge is a single
    // step named Run Workflow. The exported file is outside the workbook and is removed separately
    // below.
    EXPECT_EQ(f.handle->undo().value, std::optional<std::string>("Run Workflow"));
    f.handle->runRead([](const WorkbookAccess& access) { EXPECT_EQ(access.workbook.sheets.size(), 1u); });

    // A protected sheet refuses the run before anything is written.
    fs::remove(f.dir / "out.csv");
    // This is the sheet that setCell writes to. The workflow is still approved, so the refusal
    // comes from the protection alone, and out.csv was removed first so that its absence means
    // something.
    f.handle->runMutate("Protect", [](const WorkbookAccess& access) { access.workbook.sheets[0]->meta().isProtected = true; });
    EXPECT_EQ(f.failure("workflow.execute", input).code(), DiduzCommandError::Code::protectedSheet);
    EXPECT_FALSE(fs::exists(f.dir / "out.csv"));
}
