// Every command the studios put in the command palette, chosen in the running window (under Xvfb) with no
// studio open and with a tool of another studio shown: it does what it says, as one undo step, a new sheet,
// a dialog or the pane it opens, or it says why it cannot, in the status bar or in the tool's status line.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "App/Application.hpp"
#include "App/DocumentWindow.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureAnalysis/AnalysisFeature.hpp"
#include "FeatureAutomation/Workflows/AutomationModel.hpp"
#include "FeaturePython/PythonFeature.hpp"
#include "FeaturePython/StudioModel.hpp"
#include "Shell/WorkbookDocument.hpp"
#include "TestSupport/TempDir.hpp"

#include "RunningAppFixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace Analysis = FeatureAnalysis::AnalysisFeature;
using RunningApp::spinUntil;

constexpr const char* studios[] = {"statistics", "finance", "whatif"};

// What a command left behind.
struct Outcome {
    std::size_t undoSteps = 0;
    std::string undoLabel;
    std::size_t newSheets = 0;
    std::optional<std::string> studio, inspector;
    std::vector<std::string> messages;  // status bar, studio status lines, a failed run, notices
    std::vector<std::string> dialogs;   // the dialogs, sheets and runs it put in front
    bool acted() const { return undoSteps > 0 || newSheets > 0 || !dialogs.empty(); }
    bool said(const std::string& start) const {
        for (const auto& m : messages)
            if (m.starts_with(start)) return true;
        return false;
    }
    std::string describe() const {
        std::string out = "undo +" + std::to_string(undoSteps) + " (" + undoLabel + "), sheets +" +
                          std::to_string(newSheets) + ", studio " + studio.value_or("none") + ", inspector " +
                          inspector.value_or("none") + ", messages:";
        for (const auto& m : messages) out += " [" + m + "]";
        for (const auto& d : dialogs) out += " dialog [" + d + "]";
        return out;
    }
};

class StudioCommands : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<TestSupport::TempDir>("zelk-studio-commands");
        RunningApp::useScratchHome(scratch_->path);
        static int argc = 1;
        static char name[] = "ZelkVedur_StudioCommandsTests";
        static char* argv[] = {name, nullptr};
        qt_ = std::make_unique<QApplication>(argc, argv);
        DiduzIO::registerFileFormats();
        DiduzEngine::bootstrap();
        const fs::path file = scratch_->path / "sales.csv";
        std::ofstream(file)
            << "Month,North,South\nJan,10,12\nFeb,14,9\nMar,18,15\nApr,11,17\nMay,21,13\nJun,16,19\n";
        RunningApp::launchOn(app_, file, "1280x800");
    }
    static void TearDownTestSuite() {
        app_.reset();
        qt_.reset();
        scratch_.reset();
    }
    static DiduzUI::WorkbookSession& session() { return *app_->currentWindow()->document()->session(); }
    static std::shared_ptr<FeaturePython::PythonStudioModel> python() {
        return FeaturePython::PythonStudioStore::model(session());
    }
    static std::shared_ptr<FeatureAutomation::AutomationModel> automation() {
        return FeatureAutomation::AutomationStore::shared().model(session().shared_from_this());
    }
    static bool busy() {
        for (const char* s : studios)
            if (Analysis::model(s, session())->isRunning()) return true;
        return python()->isRunning() ||
               automation()->phase == FeatureAutomation::AutomationModel::Phase::running;
    }

    // The window as a user leaves it between two commands: no pane, nothing said, the data selected, and
    // `shown` ("studio/tool") the tool in front when given.
    static void reset(const std::string& shown) {
        auto& s = session();
        spinUntil([] { return !busy(); }, 120'000);
        while (s.canUndo()) s.undo(DiduzUI::MutationOrigin::interface);
        s.activateSheet(0);
        s.select(DiduzCore::RangeRef(0, 0, 6, 2));
        s.studioPane.set(std::nullopt);
        s.inspectorPane.set(std::nullopt);
        s.statusMessage.set(std::nullopt);
        for (const char* st : studios) Analysis::model(st, s)->setStatus(std::nullopt);
        python()->dismissAlert();
        automation()->notice.reset();
        automation()->prompt.reset();
        automation()->lastRun.reset();
        if (const auto slash = shown.find('/'); slash != std::string::npos) {
            const std::string studio = shown.substr(0, slash);
            Analysis::model(studio, s)->select(shown.substr(slash + 1));
            s.studioPane.set(studio);
        }
        QApplication::processEvents();
    }

    // Each studio's tool in front and what its run state says, so that only what a command changed counts.
    static std::vector<std::string> runStates() {
        std::vector<std::string> out;
        for (const char* st : studios) {
            auto m = Analysis::model(st, session());
            const auto state = m->state(m->selectedID());
            out.push_back(m->selectedID() + "/" + std::to_string(static_cast<int>(state.kind)) + "/" +
                          state.message);
        }
        return out;
    }

    static Outcome outcome(std::size_t undoBefore, std::size_t sheetsBefore,
                           const std::vector<std::string>& statesBefore, std::vector<std::string> dialogs) {
        auto& s = session();
        Outcome o;
        o.undoSteps = s.engine().undoStack().size() - std::min(undoBefore, s.engine().undoStack().size());
        if (o.undoSteps) o.undoLabel = s.engine().undoStack().back().label;
        o.newSheets = s.workbook().sheets.size() - std::min(sheetsBefore, s.workbook().sheets.size());
        o.studio = s.studioPane.get();
        o.inspector = s.inspectorPane.get();
        if (auto m = s.statusMessage.get()) o.messages.push_back(*m);
        const auto states = runStates();
        for (std::size_t i = 0; i < std::size(studios); ++i) {
            auto m = Analysis::model(studios[i], s);
            if (m->status()) o.messages.push_back(*m->status());
            const auto state = m->state(m->selectedID());
            if (state.is(AnalysisKit::RunState::Kind::failed) && states[i] != statesBefore[i])
                o.messages.push_back(state.message);
        }
        if (python()->alert()) o.messages.push_back(*python()->alert());
        if (automation()->notice) o.messages.push_back(*automation()->notice);
        o.dialogs = std::move(dialogs);
        // The workflow pane asks for its parameters or for trust in a sheet of its own, or shows the run.
        if (automation()->prompt) o.dialogs.push_back("the workflow's run prompt");
        if (automation()->lastRun) o.dialogs.push_back("the workflow's run");
        return o;
    }

    // Chooses the command as the palette does and waits (bounded, against a hang) until it has acted or
    // said something (a command that only opens a pane does so at once) and every run it started has ended.
    static Outcome choose(const DiduzUI::WorkspaceAction& a, bool opensOnly) {
        auto& s = session();
        const std::size_t undo = s.engine().undoStack().size(), sheets = s.workbook().sheets.size();
        const auto states = runStates();
        std::vector<std::string> dialogs;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&dialogs] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                dialogs.push_back(w->windowTitle().toStdString());
                w->close();
            }
        });
        closer.start(50);
        a.perform(s);
        spinUntil(
            [&] {
                const Outcome o = outcome(undo, sheets, states, dialogs);
                return !busy() && (opensOnly || o.acted() || !o.messages.empty());
            },
            60'000);
        return outcome(undo, sheets, states, dialogs);
    }

    static inline std::unique_ptr<TestSupport::TempDir> scratch_;
    static inline std::unique_ptr<QApplication> qt_;
    static inline std::unique_ptr<ZelkVedur::Application> app_;
};

TEST_F(StudioCommands, EveryStudioCommandActsOrSaysWhyWhateverIsShown) {
    // The commands that open a pane: `pane` is the studio (or, with `inspector`, the inspector pane) shown.
    struct Opens {
        const char* id;
        const char* pane;
        bool inspector;
    };
    const Opens opens[] = {
        {"analysis.statistics", "statistics", false},
        {"analysis.finance", "finance", false},
        {"python.studio", "python", false},
        {"data.studio", "data", false},
        {"data.useSelection", "data", false},
        {"data.transform", "transform", false},
        {"automation.workflows", "automation", false},
        {"automation.workflow.new", "automation", false},
    };
    // The commands that act on the workbook or on a tool: the undo step they make with this workbook, or
    // the start of what they say, where an empty text stands for any message or anything they put in
    // front (a dialog, a run); neither for a command whose pane shows what it did. `pane` is the pane
    // they show.
    struct Acts {
        const char* id;
        const char* undo;     // the undo step, when the command makes one here
        const char* message;  // or the start of its message
        const char* pane;
        bool inspector;
    };
    const Acts acts[] = {
        {"analysis.result.insert-model", "Insert DCF Model", nullptr, "finance", false},
        {"analysis.result.insert-formulas", "Insert Amortization Schedule", nullptr, "finance", false},
        {"analysis.result.insert-values", "Insert Amortization Schedule", nullptr, "finance", false},
        {"analysis.result.append-forecasts", nullptr, "", "finance", false},
        {"analysis.result.write-fitted", "Write Fitted Values and Residuals", nullptr, "statistics", false},
        {"analysis.result.write-scores", nullptr, "", "statistics", false},
        {"analysis.result.write-labels", nullptr, "", "statistics", false},
        {"analysis.result.write-differences", nullptr, "", "statistics", false},
        {"analysis.result.write-forecasts", nullptr, "", "statistics", false},
        {"analysis.writeReport", nullptr, "", nullptr, false},
        {"analysis.mark-input", "Mark as Input", nullptr, nullptr, false},
        {"analysis.mark-output", "Mark as Output", nullptr, nullptr, false},
        {"analysis.whatif-example", nullptr, nullptr, "whatif", true},
        {"analysis.whatif-run", nullptr, "", "whatif", true},
        {"analysis.whatif-apply", nullptr, "", "whatif", true},
        {"python.run", nullptr, "", "python", false},
        {"python.stop", nullptr, "No Python script is running.", "python", false},
        {"python.newScript", nullptr, nullptr, "python", false},
        {"python.insertTable", nullptr, "The last run made no table to insert.", "python", false},
        {"python.undoRun", nullptr, "There are no changes of a Python run to undo.", "python", false},
        {"python.savePlot", nullptr, "The last run drew no plot to save.", "python", false},
        {"automation.workflow.import", nullptr, nullptr, "automation", false},
        {"automation.workflow.run", nullptr, "", "automation", false},
        {"data.import", nullptr, nullptr, "data", false},
        {"data.approve", nullptr, "This workbook has no linked data waiting for approval.", nullptr, false},
    };
    auto studioCommand = [](const std::string& id) {
        return id.starts_with("analysis.") || id.starts_with("python.") ||
               id.starts_with("automation.workflow") || id.starts_with("data.");
    };
    std::set<std::string> tried;
    for (const char* shown : {"", "statistics/resampling.bootstrap", "finance/finance.tvm"}) {
        for (const auto& a : DiduzUI::Workspace::shared().allActions()) {
            if (!studioCommand(a.id)) continue;
            reset(shown);
            bool opensOnly = a.id.starts_with("analysis.tool.") || a.id.starts_with("analysis.whatif.");
            for (const auto& row : opens) opensOnly = opensOnly || a.id == row.id;
            for (const auto& row : acts)
                opensOnly = opensOnly || (a.id == row.id && !row.undo && !row.message);
            const Outcome o = choose(a, opensOnly);
            const std::string where = a.id + " (\"" + a.title + "\") with " +
                                      (*shown ? shown : std::string("no studio")) + " shown: " + o.describe();
            tried.insert(a.id);
            auto showsPane = [&](const char* pane, bool inspector) {
                if (!pane) return;
                if (inspector) {
                    EXPECT_FALSE(o.studio) << where;
                    EXPECT_EQ(o.inspector, std::optional<std::string>(pane)) << where;
                } else {
                    EXPECT_EQ(o.studio, std::optional<std::string>(pane)) << where;
                }
            };
            // A tool's own entry opens its studio (the what-if tools the inspector) with the tool in front.
            for (const char* studio : studios) {
                const std::string prefix =
                    std::string(studio) == "whatif" ? "analysis.whatif." : "analysis.tool.";
                if (!a.id.starts_with(prefix)) continue;
                const std::string tool = a.id.substr(prefix.size());
                if (!Analysis::model(studio, session())->tool(tool)) continue;
                showsPane(studio, std::string(studio) == "whatif");
                EXPECT_EQ(Analysis::model(studio, session())->selectedID(), tool) << where;
                tried.insert("opens:" + a.id);
            }
            if (tried.contains("opens:" + a.id)) continue;
            bool listed = false;
            for (const auto& row : opens)
                if (a.id == row.id) {
                    listed = true;
                    showsPane(row.pane, row.inspector);
                }
            for (const auto& row : acts)
                if (a.id == row.id) {
                    listed = true;
                    showsPane(row.pane, row.inspector);
                    if (row.undo) {
                        ASSERT_EQ(o.undoSteps, 1u) << where;
                        EXPECT_EQ(o.undoLabel, row.undo) << where;
                    }
                    if (row.message && *row.message) {
                        EXPECT_TRUE(o.said(row.message)) << where;
                    } else if (row.message) {
                        EXPECT_TRUE(o.acted() || !o.messages.empty()) << where;
                    }
                }
            EXPECT_TRUE(listed) << "a studio command without a row: " << where;
            if (a.id == "analysis.whatif-example") {
                auto m = Analysis::model("whatif", session());
                EXPECT_FALSE(m->formValues(m->selectedID()).storage.empty()) << where;
            }
            if (a.id == "analysis.result.insert-model") {
                const auto& book = session().workbook();
                ASSERT_EQ(o.newSheets, 1u) << where;
                EXPECT_EQ(book.sheets.back()->name(), "DCF") << where;
                EXPECT_EQ(book.names.size(), 8u) << where;
                EXPECT_TRUE(o.said("Live DCF model inserted on sheet “DCF” (8 defined names)")) << where;
            }
        }
    }
    // The commands of every studio were tried: the tool entries and the commands above.
    EXPECT_TRUE(tried.contains("opens:analysis.tool.finance.dcf"));
    EXPECT_TRUE(tried.contains("opens:analysis.whatif.goalseek"));
    EXPECT_TRUE(tried.contains("analysis.result.insert-model"));
    EXPECT_TRUE(tried.contains("python.savePlot"));
}

}  // namespace
