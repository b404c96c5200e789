#pragma once

// The key bindings of a workbook window: one QAction for every window and grid row of the key table
// (DiduzUI/Shell/KeyTable.hpp) that the window, or the application, knows how to perform. Window rows
// are bound to the window view with Qt::WindowShortcut; grid rows to the grid with Qt::WidgetShortcut,
// so they fire only while the grid itself has the keyboard and text fields keep Ctrl+C, Ctrl+Z and the
// rest for their text. Each action's object name is its id and its shortcuts come from the table.
//
// One QAction per id and window: an application menu shows the same key by adding the window's action
// (WorkbookWindowView::action(id)) to the menu instead of making another one, so that no two actions
// claim a key. The application adds what only it can do (open, save, print, settings...) with
// WindowActions::setHandler before windows are made, or replaces the whole binding with
// WindowActions::setBinder.
//
// Main thread only.

#include <functional>
#include <string>
#include <string_view>

class QAction;

namespace DiduzUI {

class WorkbookWindowView;

namespace WindowActions {

using Handler = std::function<void(WorkbookWindowView&)>;
using Binder = std::function<void(WorkbookWindowView&)>;

// What an action does in a window. The window's own actions (editing, view, sheet and grid commands)
// are built in; a handler set here for the same id takes their place. An empty handler removes one.
void setHandler(std::string_view action, Handler handler);

// The handler of an action: the application's, else the built-in one, else none.
Handler handler(std::string_view action);

// Makes the window's QActions, as described above. The default binder of every new window.
void bind(WorkbookWindowView& window);

// The function each new window calls to make its bindings (bind unless replaced); an empty binder
// restores bind.
void setBinder(Binder binder);
const Binder& binder();

}  // namespace WindowActions

}  // namespace DiduzUI
