/*
 * Turns the rows of the key table into QActions on a workbook window and finds the function that
 * performs each id. A lookup tries the functions set by the application first, then the window's
 * own table, and last the grid's commands. bind makes that lookup while it builds the actions and
 * keeps the result, so a function set later reaches only windows bound after it. The set functions
 * and the chosen binder are statics shared between windows and have no lock.
 */
#include "DiduzUI/Views/WindowActions.hpp"

#include <algorithm>
#include <map>

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QKeySequence>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Grid/GridCommands.hpp"
#include "DiduzUI/Shell/FindBar.hpp"
#include "DiduzUI/Shell/KeyTable.hpp"
#include "DiduzUI/Shell/PanelLayout.hpp"
#include "DiduzUI/Shell/WindowNotifications.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/FormulaBarView.hpp"
#include "DiduzUI/Views/GridWidget.hpp"
#include "DiduzUI/Views/HeadingLabel.hpp"
#include "DiduzUI/Views/WorkbookWindowView.hpp"

namespace DiduzUI::WindowActions {

namespace {

using W = WorkbookWindowView;

// The next visible sheet after (or before) the active one; at the last (or first) visible sheet the
// active one stays: stepping does not wrap around.
void stepSheet(W& w, int delta) {
    WorkbookSession& s = w.session();
    const auto& sheets = s.workbook().sheets;
    // Signed, so that stepping back from index 0 gives -1 and ends the loop instead of turning
    // into a huge index.
    const auto n = static_cast<std::int64_t>(sheets.size());
    // Hidden sheets are passed over: with index 0 active and index 1 hidden, a delta of 1 tries 1,
    // then activates 2. delta must not be 0, or a hidden active sheet would keep the loop running
    // for ever.
    for (std::int64_t at = s.sheetIndex() + delta; at >= 0 && at < n; at += delta) {
        if (!sheets[static_cast<std::size_t>(at)]->meta().isHidden) {
            // Closed only once a target is found: a step that finds no visible sheet leaves an
            // open studio as it is.
            WindowPanels::closeStudio(s);
            s.activateSheet(at);
            return;
        }
    }
}

// Go To: a sheet on the window with one field for a cell, a range or a name. Go selects what it names
// (switching sheet when it names another) and gives the keyboard back to the grid. A text that names no
// range (nothing typed, a text that does not read, a result that is no range) closes the sheet as well,
// with the system beep and no message, and leaves the selection as it was.
void showGoTo(W& w) {
    auto* dialog = new QDialog(w.window());
    dialog->setObjectName(QStringLiteral("go-to"));
    dialog->setWindowTitle(QString::fromStdString(L("Go To")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(8);
    auto* title = new HeadingLabel(QString::fromStdString(L("Go To")));
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(new QLabel(QString::fromStdString(L("Cell, range or name (for example B12, A1:C5, Sheet2!D4)"))));
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("go-to-field"));
    field->setFixedSize(260, 24);
    field->setAccessibleName(QString::fromStdString(L("Cell, range or name")));
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox;
    QPushButton* go = buttons->addButton(QString::fromStdString(L("Go")), QDialogButtonBox::AcceptRole);
    buttons->addButton(QString::fromStdString(L("Cancel")), QDialogButtonBox::RejectRole);
    go->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // show() below returns at once, so these functions run after showGoTo has ended. The guarded
    // pointer turns null if the view is destroyed first.
    QPointer<W> window(&w);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [window, dialog, field] {
        if (!window) return dialog->reject();
        WorkbookSession& s = window->session();
        const std::string text = field->text().toStdString();
        if (s.goTo(text)) {
            dialog->accept();
            // Comes after accept(), which emits finished and so activates the window before the
            // grid takes the keyboard.
            ChromeOperations::focusGrid(s);
            return;
        }
        if (s.isEditing.get() && s.editError.get()) {
            // The open entry was refused: its message shows beside it, and the keyboard goes back to it.
            dialog->reject();
            return;
        }
        dialog->reject();
        s.beep();
        ChromeOperations::focusGrid(s);
    });
    // finished follows accept, reject and Escape alike, so the window is activated whichever way
    // the dialog ends.
    QObject::connect(dialog, &QDialog::finished, dialog, [window] {
        if (window) window->window()->activateWindow();
    });
    dialog->show();
    dialog->activateWindow();
    field->setFocus(Qt::OtherFocusReason);
}

// The factor multiplies the current zoom. Zooming in and out use reciprocal factors, so a step
// each way cancels out: 1 * 1.1 * (1 / 1.1) is 1 again.
void zoomBy(W& w, double factor) { w.grid().model().setZoom(w.session().zoom.get() * factor); }

// The window's own actions. The grid's come from the grid's command table (gridActionFor).
const std::map<std::string, Handler, std::less<>>& builtIn() {
    // Built at the first call and then kept. std::less<> lets handler() look up a string_view
    // without making a std::string.
    static const std::map<std::string, Handler, std::less<>> handlers{
        {"edit.undo", [](W& w) { w.session().undo(MutationOrigin::interface); }},
        {"edit.redo", [](W& w) { w.session().redo(MutationOrigin::interface); }},
        {"edit.find", [](W& w) { w.showFind(); }},
        {"edit.goTo", [](W& w) { showGoTo(w); }},
        {"diduz.rename", [](W& w) { WindowNotifications::post(zelkRenameSheet, &w.session()); }},
        {"diduz.next", [](W& w) { stepSheet(w, 1); }},
        {"diduz.previous", [](W& w) { stepSheet(w, -1); }},
        {"tools.recalculate", [](W& w) { w.session().recalculateAll(); }},
        {"view.toggleSidebar", [](W& w) { ChromeOperations::toggleSidebar(w.session()); }},
        {"view.toggleInspector", [](W& w) { ChromeOperations::toggleInspector(w.session()); }},
        {"view.toggleBottomPane", [](W& w) { ChromeOperations::toggleBottomPane(w.session()); }},
        {"view.toggleAI", [](W& w) { ChromeOperations::toggleAIPane(w.session()); }},
        {"view.commandPalette", [](W& w) { ChromeOperations::toggleCommandPalette(w.session()); }},
        {"view.zoomIn", [](W& w) { zoomBy(w, 1.1); }},
        {"view.zoomOut", [](W& w) { zoomBy(w, 1 / 1.1); }},
        {"view.zoomActual", [](W& w) { w.grid().model().setZoom(1); }},
        {"view.fullScreen", [](W& w) {
             QWidget* top = w.window();
             // The exclusive or flips only the full-screen bit, so a maximized window keeps its
             // maximized state on the way in and out.
             top->setWindowState(top->windowState() ^ Qt::WindowFullScreen);
         }},
        {"window.minimize", [](W& w) { w.window()->showMinimized(); }},
    };
    return handlers;
}

std::map<std::string, Handler, std::less<>>& installed() {
    static std::map<std::string, Handler, std::less<>> handlers;
    return handlers;
}

// Starts as bind, so windows get the standard bindings until setBinder is called.
Binder& chosenBinder() {
    static Binder b = bind;
    return b;
}

// An empty shortcut or alternate adds no key. A row with neither gives an empty list: its action
// has no key but can still be triggered from a menu. The portable format reads the table's text
// the same way on each platform and in each language.
QList<QKeySequence> keysOf(const KeyBinding& row) {
    QList<QKeySequence> keys;
    for (std::string_view key : {row.shortcut, row.alternate})
        if (!key.empty())
            keys.append(QKeySequence::fromString(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())),
                                                 QKeySequence::PortableText));
    return keys;
}

}  // namespace

// Erasing the entry lets handler() find the built-in function for the id again, if there is one.
void setHandler(std::string_view action, Handler h) {
    if (h) installed()[std::string(action)] = std::move(h);
    else installed().erase(std::string(action));
}

Handler handler(std::string_view action) {
    if (auto it = installed().find(action); it != installed().end()) return it->second;
    if (auto it = builtIn().find(action); it != builtIn().end()) return it->second;
    // The returned function owns a copy of the id, because the string_view may refer to text that
    // is gone when the action fires.
    if (gridActionFor(action))
        return [id = std::string(action)](W& w) { w.grid().commands().perform(id); };
    return {};
}

void bind(W& window) {
    for (const KeyBinding& row : keyTable()) {
        if (row.scope == KeyScope::editing) continue;  // the editors' own keys
        Handler h = handler(row.action);
        // A row that nothing can perform gets no action, so its key stays unclaimed in this
        // window.
        if (!h) continue;
        const bool onGrid = row.scope == KeyScope::grid;
        // Qt::WidgetShortcut works only while the action's parent widget has the focus, so a grid
        // row's action must belong to the grid and not to the window.
        QWidget* owner = onGrid ? static_cast<QWidget*>(&window.grid()) : &window;
        auto* action = new QAction(QString::fromStdString(L(row.title)), owner);
        action->setObjectName(QString::fromUtf8(row.action.data(), static_cast<qsizetype>(row.action.size())));
        action->setShortcuts(keysOf(row));
        action->setShortcutContext(onGrid ? Qt::WidgetShortcut : Qt::WindowShortcut);
        // The function is copied into the connection. Later calls of setHandler do not change what
        // this action does.
        QObject::connect(action, &QAction::triggered, &window, [&window, h] { h(window); });
        owner->addAction(action);
    }
}

// An empty binder is replaced by bind here, so the stored function can be called.
void setBinder(Binder b) { chosenBinder() = b ? std::move(b) : Binder(bind); }

const Binder& binder() { return chosenBinder(); }

}  // namespace DiduzUI::WindowActions
