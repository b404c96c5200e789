/*
 * Hooks Python Studio into a workspace and does the housekeeping that goes with it. The pane, the
 * Tools action and the palette commands all find their model through PythonStudioStore::model with
 * the session they are handed, so they act on that session's studio. Selecting the pane means
 * writing its id to the session's studioPane. Registration also starts a background sweep of the
 * temporary directory and ties the stopping of scripts to the application's quit signal.
 */
#include "FeaturePython/Views/PythonFeatureViews.hpp"

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "DiduzPython/PythonRunner.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "FeaturePython/Localization.hpp"
#include "FeaturePython/PythonFeature.hpp"
#include "FeaturePython/StudioModel.hpp"
#include "FeaturePython/Views/StudioView.hpp"

namespace FeaturePython::Views {

namespace {

// Run folders of earlier launches, a day old or more, are removed; a folder in use is younger.
void removeStaleRunFolders() {
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    // Taken from the file clock, so that it compares directly with last_write_time. A folder
    // written 25 hours ago falls before the cutoff, one written 23 hours ago does not.
    const auto cutoff = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        const auto name = entry.path().filename().string();
        // is_directory follows links, so a link to a directory would pass it; the separate symlink
        // test keeps such entries out.
        if (!name.starts_with(DiduzPython::runFolderPrefix) || !entry.is_directory(ec) ||
            entry.is_symlink(ec))
            continue;
        // The error check must come after the read: a failed last_write_time returns the smallest
        // time value, which would otherwise count as older than the cutoff and get the folder
        // deleted.
        if (entry.last_write_time(ec) < cutoff && !ec) std::filesystem::remove_all(entry.path(), ec);
    }
}

}  // namespace

void registerFeature(DiduzUI::Workspace& workspace) {
    workspace.registerPane(DiduzUI::WorkspacePane::make(std::string(PythonFeature::paneID), "Python Studio", "terminal",
                                                        DiduzUI::WorkspacePane::Placement::studio, 40, [](DiduzUI::WorkbookSession& s) {
                                                            return std::make_unique<DiduzUI::WidgetPaneView>(
                                                                new PythonStudioView(PythonStudioStore::model(s)));
                                                        }));
    DiduzUI::WorkspaceAction action;
    action.id = std::string(PythonFeature::actionID);
    action.title = PythonStrings::text("Python Studio");
    action.systemImage = "terminal";
    action.group = DiduzUI::WorkspaceAction::Group::tools;
    action.order = 40;
    action.shortcut = DiduzUI::WorkspaceAction::Shortcut{"p", DiduzUI::KeyModifier::option};
    action.perform = [](DiduzUI::WorkbookSession& s) { s.studioPane.set(std::string(PythonFeature::paneID)); };
    workspace.registerAction(std::move(action));

    // Palette commands for what the studio's buttons do, so that the keyboard reaches all of it. Each opens
    // the studio; one that has nothing to act on says why in the status bar.
    using Reason = std::optional<std::string>;
    struct Command {
        const char* id;
        const char* title;
        const char* symbol;
        // Returns nullopt when the command went through, otherwise the reason it did not. The
        // reason stays untranslated here, because the loop below passes it through
        // PythonStrings::text.
        std::function<Reason(PythonStudioModel&)> perform;
    };
    const Command commands[] = {
        {"python.run", "Run Python Script", "play.fill",
         [](PythonStudioModel& m) -> Reason {
             // Tested before the selection, so during a run this is the reason given even if no
             // script is selected.
             if (m.isRunning()) return "A Python script is already running.";
             if (!m.selected()) return "Choose a script to run.";
             m.run();
             return std::nullopt;
         }},
        {"python.stop", "Stop Python Script", "stop.fill",
         [](PythonStudioModel& m) -> Reason {
             if (!m.isRunning()) return "No Python script is running.";
             m.stop();
             return std::nullopt;
         }},
        {"python.newScript", "New Python Script", "doc.badge.plus",
         [](PythonStudioModel& m) -> Reason {
             m.newScript();
             return std::nullopt;
         }},
        {"python.insertTable", "Insert Python Table into Sheet", "tablecells",
         [](PythonStudioModel& m) -> Reason {
             if (m.tables().empty()) return "The last run made no table to insert.";
             // Only the first table goes in, however many the run made.
             m.insertTable(m.tables().front());
             return std::nullopt;
         }},
        {"python.undoRun", "Undo Python Changes", "arrow.uturn.backward",
         [](PythonStudioModel& m) -> Reason {
             if (!m.undoRun()) return "There are no changes of a Python run to undo.";
             return std::nullopt;
         }},
        {"python.savePlot", "Save Python Plot as PNG…", "square.and.arrow.down",
         [](PythonStudioModel& m) -> Reason {
             if (m.figures().empty()) return "The last run drew no plot to save.";
             // StudioResultsView answers the signal with a queued save dialog for the figure it
             // shows, so the plots tab is chosen first.
             m.setTab(StudioTab::plots);
             m.saveFigureRequested.emit();
             return std::nullopt;
         }},
    };
    // Continues after the studio action's 40: run gets 41, stop 42, and so on to savePlot with 46.
    int order = 41;
    for (const auto& c : commands) {
        DiduzUI::WorkspaceAction a;
        a.id = c.id;
        a.title = PythonStrings::text(c.title);
        a.systemImage = c.symbol;
        a.group = DiduzUI::WorkspaceAction::Group::tools;
        a.order = order++;
        // The function is copied into the closure because the commands array ends with this call,
        // while the action is used later.
        a.perform = [perform = c.perform](DiduzUI::WorkbookSession& s) {
            // Set before the command runs: the results view hears saveFigureRequested only once
            // its constructor has subscribed.
            s.studioPane.set(std::string(PythonFeature::paneID));
            if (const Reason why = perform(*PythonStudioStore::model(s)))
                s.statusMessage.set(PythonStrings::text(*why));
        };
        workspace.registerAction(std::move(a));
    }

    // Detached so that a slow disk does not hold up start-up; the function uses no workspace or
    // session state that it could outlive.
    std::thread(removeStaleRunFolders).detach();
    static bool quitHookInstalled = false;
    // The static flag keeps a second call from connecting the hook twice. Without an application
    // object it stays false, so a later call can still connect.
    if (!quitHookInstalled && QCoreApplication::instance()) {
        quitHookInstalled = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            // Stopping comes before waiting, or the two seconds would be spent on scripts not yet
            // asked to end.
            RunningScripts::stopAll();
            RunningScripts::waitForAll(std::chrono::seconds(2));
        });
    }
}

}  // namespace FeaturePython::Views
