// The menu actions by id: each acts on the current document and its session, and does nothing
// without one (validation disables them then).

#include <QApplication>
#include <QMessageBox>

#include "App/AISetup.hpp"
#include "App/Application.hpp"
#include "App/DocumentWindow.hpp"
#include "Automation/AutomationHost.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Shell/WindowNotifications.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "DiduzUI/Views/GridWidget.hpp"
#include "DiduzUI/Views/WorkbookWindowView.hpp"
#include "DiduzUI/Grid/GridCommands.hpp"

namespace ZelkVedur {

using DiduzIO::FileFormat;
using Session = DiduzUI::WorkbookSession;

namespace {

// Multiplies the current zoom by `factor` and holds the result between 0.25 and 4.0; without a
// factor the zoom becomes 1.0. At 3.8 a factor of 1.1 gives 4.18, which is cut to 4.0. The new
// value goes to the grid's model, not to `s.zoom`.
void zoomBy(DocumentWindow* window, Session& s, std::optional<double> factor) {
    // A document can lack a window, and a window its view; the zoom then stays as it is.
    if (!window || !window->view()) return;
    const double z = factor ? std::clamp(s.zoom.get() * *factor, 0.25, 4.0) : 1.0;
    window->view()->grid().model().setZoom(z);
}

}  // namespace

// Fills `actions_` with closures keyed by menu id. They hold `this` and look up the current
// document when they run, not when the table is built, so the table outlives the opening and
// closing of documents. Assigning to an id a second time would replace the earlier entry without
// notice.
void Application::buildActionTable() {
    using Id = const std::optional<std::string>&;
    // Document actions: each needs the current document and its session.
    auto doc = [this](std::function<void(WorkbookDocument&, Session&, DocumentWindow*)> body) {
        // `d` is a shared pointer held until the body returns, so the document stays alive even if
        // the body closes its window or waits in a message box. The window passed on may be null,
        // which is why the bodies test `w` before calling it.
        return [this, body](Id) {
            if (auto d = currentDocument()) body(*d, *d->session(), windowOf(*d));
        };
    };
    // For actions that need the session alone; they also run when the document has no window.
    auto session = [doc](std::function<void(Session&)> body) {
        return doc([body](WorkbookDocument&, Session& s, DocumentWindow*) { body(s); });
    };
    // Sends the action through the command object of the grid widget, so unlike a `session` action
    // it does nothing when the window or its view is missing.
    auto grid = [doc](DiduzUI::GridAction action) {
        return doc([action](WorkbookDocument&, Session&, DocumentWindow* w) {
            if (w && w->view()) w->view()->grid().commands().perform(action);
        });
    };
    auto& a = actions_;
    a["file.new"] = [this](Id) { newDocument(); };
    a["tools.automationSettings"] = [this](Id) { showAutomationSettings(); };
    a["tools.stopAutomationAPI"] = [](Id) { Automation::AutomationHost::shared().stopNow(); };
    a["file.newFromTemplate"] = [this](Id) { showWelcome(); };
    a["file.open"] = [this](Id) { openWithDialog(); };
    a["file.clearRecent"] = [this](Id) { documents_->clearRecent(); };
    // Asks the window to close instead of closing the document here: the window gets a close event
    // and can still refuse it.
    a["file.close"] = doc([](WorkbookDocument&, Session&, DocumentWindow* w) {
        if (w) w->close();
    });
    a["file.save"] = doc([this](WorkbookDocument& d, Session&, DocumentWindow*) { save(d); });
    a["file.saveAs"] = doc([this](WorkbookDocument& d, Session&, DocumentWindow*) { saveAs(d); });
    // Anything but Yes, closing the question included, keeps the changes. The workbook is read
    // again before the view is rebuilt, so that the view is made from the new content; if reading
    // throws, the rebuild is skipped and the error is shown.
    a["file.revert"] = doc([this](WorkbookDocument& d, Session&, DocumentWindow* w) {
        if (QMessageBox::question(w, "Zelk Vedur", "Revert to the saved version? Your changes will be lost.") != QMessageBox::Yes)
            return;
        try {
            d.revert();
            if (w) w->rebuildView();
        } catch (const std::exception& e) {
            presentError(w, "The workbook could not be read again.", e);
        }
    });
    // One entry for each pair. `format` is captured by value, since the list it comes from is gone
    // after the loop while the closures stay in the table.
    for (const auto& [action, format] : std::initializer_list<std::pair<const char*, FileFormat>>{
             {"file.exportXLSX", FileFormat::xlsx}, {"file.exportXLSM", FileFormat::xlsm}, {"file.exportODS", FileFormat::ods},
             {"file.exportCSV", FileFormat::csv},   {"file.exportTSV", FileFormat::tsv},   {"file.exportJSON", FileFormat::json}})
        a[action] = doc([this, format](WorkbookDocument& d, Session&, DocumentWindow*) { exportAs(d, format); });
    a["file.exportPDF"] = doc([this](WorkbookDocument& d, Session&, DocumentWindow*) { exportPDF(d, false); });
    a["file.exportPDFAll"] = doc([this](WorkbookDocument& d, Session&, DocumentWindow*) { exportPDF(d, true); });
    a["file.importReport"] = doc([this](WorkbookDocument& d, Session&, DocumentWindow*) { showImportReport(d); });
    a["file.pageSetup"] = doc([this](WorkbookDocument& d, Session&, DocumentWindow*) { pageSetup(d); });
    a["file.print"] = doc([this](WorkbookDocument& d, Session&, DocumentWindow*) { print(d); });
    // Quitting goes through the windows: they are asked to close in turn, and the first one that
    // refuses stops the rest, so the application stays open.
    a["app.quit"] = [](Id) { QApplication::closeAllWindows(); };

    a["edit.undo"] = session([](Session& s) { s.undo(); });
    a["edit.redo"] = session([](Session& s) { s.redo(); });
    a["edit.cut"] = grid(DiduzUI::GridAction::cut);
    a["edit.copy"] = grid(DiduzUI::GridAction::copy);
    a["edit.paste"] = grid(DiduzUI::GridAction::paste);
    a["edit.pasteValues"] = session([](Session& s) { s.paste(DiduzCore::PasteMode::values); });
    a["edit.pasteFormulas"] = session([](Session& s) { s.paste(DiduzCore::PasteMode::formulas); });
    a["edit.pasteFormats"] = session([](Session& s) { s.paste(DiduzCore::PasteMode::formats); });
    a["edit.pasteTransposed"] = session([](Session& s) { s.paste(DiduzCore::PasteMode::all, true); });
    a["edit.delete"] = grid(DiduzUI::GridAction::clearContents);
    a["edit.clearAll"] = session([](Session& s) { s.clearSelection(DiduzCore::ClearMode::all); });
    a["edit.clearFormats"] = session([](Session& s) { s.clearSelection(DiduzCore::ClearMode::formats); });
    a["edit.selectAll"] = grid(DiduzUI::GridAction::selectAll);
    a["edit.fillDown"] = session([](Session& s) { s.fillDown(); });
    a["edit.fillRight"] = session([](Session& s) { s.fillRight(); });
    a["edit.find"] = session([](Session& s) { DiduzUI::WindowNotifications::post(DiduzUI::WindowNotifications::showFind, &s); });
    a["app.settings"] = [this](Id) { showSettings(); };

    a["view.toggleSidebar"] = session([](Session& s) { s.showSidebar.set(!s.showSidebar.get()); });
    a["view.toggleInspector"] = session([](Session& s) { DiduzUI::ChromeOperations::toggleInspector(s); });
    a["view.toggleBottomPane"] = session([](Session& s) { DiduzUI::ChromeOperations::toggleBottomPane(s); });
    a["view.commandPalette"] = session([](Session& s) { DiduzUI::ChromeOperations::toggleCommandPalette(s); });
    // The flag changes before the session is invalidated, so whatever the invalidation sets off
    // already reads the new value.
    a["view.toggleFormulas"] = session([](Session& s) {
        s.showFormulas.set(!s.showFormulas.get());
        s.invalidate(false);
    });
    a["view.zoomIn"] = doc([](WorkbookDocument&, Session& s, DocumentWindow* w) { zoomBy(w, s, 1.1); });
    // The exact inverse of zooming in: 1.0 goes to 1.1 and back to 1.0. After a step that hit the
    // limit it does not lead back: 3.8 goes to 4.0, then to about 3.64.
    a["view.zoomOut"] = doc([](WorkbookDocument&, Session& s, DocumentWindow* w) { zoomBy(w, s, 1 / 1.1); });
    a["view.zoomActual"] = doc([](WorkbookDocument&, Session& s, DocumentWindow* w) { zoomBy(w, s, std::nullopt); });
    a["view.backToDiduz"] = session([](Session& s) { s.studioPane.set(std::nullopt); });
    // The id names the pane to show. Without a document or an id nothing changes;
    // `view.backToDiduz` clears the same value again.
    a["view.openStudio"] = [this](Id id) {
        if (auto d = currentDocument(); d && id) d->session()->studioPane.set(*id);
    };
    // The section is chosen before the sidebar is shown, so a hidden sidebar appears with the
    // wanted section already set.
    a["view.openSidebarPane"] = [this](Id id) {
        if (auto d = currentDocument(); d && id) {
            DiduzUI::WorkspaceChrome::of(*d->session()).sidebarSection.set(*id);
            d->session()->showSidebar.set(true);
        }
    };
    a["view.openInspectorPane"] = [this](Id id) {
        if (auto d = currentDocument(); d && id) DiduzUI::ChromeOperations::showInspector(*d->session(), *id);
    };
    // The exclusive or flips the full-screen bit alone. A maximised window keeps its maximised bit
    // meanwhile and returns to that state when full screen ends.
    a["view.fullScreen"] = doc([](WorkbookDocument&, Session&, DocumentWindow* w) {
        if (w) w->setWindowState(w->windowState() ^ Qt::WindowFullScreen);
    });

    a["insert.rows"] = session([](Session& s) { s.insertRows(); });
    a["insert.columns"] = session([](Session& s) { s.insertCols(); });
    a["insert.diduz"] = session([](Session& s) { s.addSheet(); });
    a["format.bold"] = session([](Session& s) { s.toggleBold(); });
    a["format.italic"] = session([](Session& s) { s.toggleItalic(); });
    a["format.underline"] = session([](Session& s) { s.toggleUnderline(); });
    // The inner lambda holds its own copy of the format code, so it does not depend on how long
    // the caller's id lives.
    a["format.numberFormat"] = [this](Id code) {
        if (auto d = currentDocument(); d && code)
            d->session()->applyStyle("Number Format", [c = *code](DiduzCore::CellStyle& style) { style.numberFormat = c; });
    };
    a["format.merge"] = session([](Session& s) { s.toggleMerge(); });
    // The active cell's row and column become the two frozen counts: row 3, column 1 calls
    // `setFrozen(3, 1)`. With the active cell at row 0, column 0 this is the same call as
    // unfreezing.
    a["format.freeze"] = session([](Session& s) {
        const auto active = s.selection().active;
        s.setFrozen(active.row, active.col);
    });
    a["format.unfreeze"] = session([](Session& s) { s.setFrozen(0, 0); });
    a["format.deleteRows"] = session([](Session& s) { s.deleteRows(); });
    // In the `setHidden` calls the first argument picks rows (true) or columns (false), the second
    // hides (true) or shows (false).
    a["format.hideRows"] = session([](Session& s) { s.setHidden(true, true); });
    a["format.unhideRows"] = session([](Session& s) { s.setHidden(true, false); });
    a["format.deleteColumns"] = session([](Session& s) { s.deleteCols(); });
    a["format.hideColumns"] = session([](Session& s) { s.setHidden(false, true); });
    a["format.unhideColumns"] = session([](Session& s) { s.setHidden(false, false); });
    a["diduz.duplicate"] = session([](Session& s) { s.duplicateSheet(s.sheetIndex()); });
    a["diduz.delete"] = session([](Session& s) { s.removeSheet(s.sheetIndex()); });
    // Stops at the last sheet instead of wrapping round: with three sheets and index 2, the
    // smaller of 2 and 3 is 2. The size is made signed before 1 is taken off and the two are
    // compared.
    a["diduz.next"] = session([](Session& s) {
        s.activateSheet(std::min<std::int64_t>(static_cast<std::int64_t>(s.workbook().sheets.size()) - 1, s.sheetIndex() + 1));
    });
    // Stops at the first sheet: from index 0 the larger of 0 and -1 is 0.
    a["diduz.previous"] = session([](Session& s) { s.activateSheet(std::max<std::int64_t>(0, s.sheetIndex() - 1)); });
    a["data.sortAscending"] = session([](Session& s) { s.sortSelection(true); });
    a["data.sortDescending"] = session([](Session& s) { s.sortSelection(false); });
    a["tools.recalculate"] = session([](Session& s) {
        s.runCalc(true);
        s.invalidate(true);
    });
    // Runs the first action that has this id and something to perform. An entry with the id but an
    // empty `perform` is passed over and the search goes on; the return ends the loop, so a
    // repeated id does not run twice. An unknown id does nothing.
    a["workspace.perform"] = [this](Id id) {
        auto d = currentDocument();
        if (!d || !id) return;
        for (const auto& action : DiduzUI::Workspace::shared().allActions())
            if (action.id == *id && action.perform) return action.perform(*d->session());
    };
    a["window.minimize"] = doc([](WorkbookDocument&, Session&, DocumentWindow* w) {
        if (w) w->showMinimized();
    });
    a["window.zoom"] = doc([](WorkbookDocument&, Session&, DocumentWindow* w) {
        if (w) w->isMaximized() ? w->showNormal() : w->showMaximized();
    });
    // Does not use `doc`, since it concerns the windows of the whole list and not the current one.
    // They are raised in list order, so the last one raised ends up on top.
    a["window.bringAllToFront"] = [this](Id) {
        for (const auto& d : documents_->documents())
            if (auto* w = windowOf(*d)) w->raise();
    };
    a["help.show"] = [this](Id) { showHelp(); };
    // The id is handed on even when it is absent, so `AISetup::perform` has to deal with an empty
    // one.
    a["ai.perform"] = [this](Id id) { AISetup::perform(*this, id); };
    // The version macro is joined to the text around it by the compiler, so it has to be a string
    // literal.
    a["app.about"] = [this](Id) {
        QMessageBox::about(currentWindow(), "About Zelk Vedur",
                           "Zelk Vedur " ZELK_APPLICATION_VERSION
                           "\nA spreadsheet that keeps your files and calculations on this computer.");
    };
}

}  // namespace ZelkVedur
