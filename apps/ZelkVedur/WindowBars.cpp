/*
 * Plugs DiduzUI views into the desktop window: one function stores factories in the shared
 * inspector content, the other builds the bars from a window's session and chrome scale.
 */
#include "WindowBars.hpp"

#include <QPointer>

#include "DiduzUI/Grid/GridCommands.hpp"
#include "DiduzUI/Views/SheetTabsBar.hpp"
#include "DiduzUI/Views/FormatInspectorView.hpp"
#include "DiduzUI/Views/FormatToolbarView.hpp"
#include "DiduzUI/Views/FunctionBrowserView.hpp"
#include "DiduzUI/Views/GridWidget.hpp"
#include "DiduzUI/Views/NavigatorSidebar.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "DiduzUI/Views/WorkbookWindowView.hpp"
#include "DiduzUI/Views/WorkspaceBar.hpp"

namespace ZelkVedur {

namespace {

constexpr double barHeight = 36;  // points, for both bars above the formula bar

// The window that holds a widget, for the format pane's autofit, which acts on that window's grid.
DiduzUI::WorkbookWindowView* windowOf(QWidget* widget) {
    // Starts at the widget itself, so a window passed in finds itself; a null widget skips the
    // loop and gives null.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* window = qobject_cast<DiduzUI::WorkbookWindowView*>(w)) return window;
    return nullptr;
}

}  // namespace

void registerInspectorPanes() {
    auto& content = DiduzUI::InspectorContent::shared();
    content.format = [](DiduzUI::WorkbookSession& session, QWidget* parent) -> QWidget* {
        // The callback can outlive the parent widget; the QPointer then reads null, windowOf
        // returns null and the autofit is skipped.
        QPointer<QWidget> host(parent);
        return new DiduzUI::FormatInspectorView(session, parent, [host] {
            // Looked up when the callback runs, not when the pane is built, so a pane reparented
            // meanwhile acts on its present window.
            if (auto* window = windowOf(host)) window->grid().commands().perform(DiduzUI::GridAction::autofitSelection);
        });
    };
    content.functions = [](DiduzUI::WorkbookSession& session, QWidget* parent) -> QWidget* {
        return new DiduzUI::FunctionBrowserView(session, parent);
    };
}

void furnishWindow(DiduzUI::WorkbookWindowView& window, const std::shared_ptr<DiduzUI::WorkbookSession>& session) {
    const double scale = window.chromeScale();
    window.addTopRow(new DiduzUI::WorkspaceBar(session, scale), barHeight);
    // Dereferences the session, which must therefore not be null; barHeight is passed unscaled,
    // beside the scale the view receives.
    window.addTopRow(new DiduzUI::FormatToolbarView(*session, nullptr, scale), barHeight);
    window.setSidebar(new DiduzUI::NavigatorSidebar(session, scale));
    window.setTabsBar(new DiduzUI::SheetTabsBar(session, scale));
}

}  // namespace ZelkVedur
