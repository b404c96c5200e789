#pragma once

// The inspector and the bottom panel on the desktop: a header with the tab strip (or the one bottom
// pane's icon and title) and a close button, a hairline, and the selected pane's view. Which pane is
// open is the session's pane id; the panels rebuild their content when it changes, so a tab's view
// lives only while its tab is selected.
//
// Where the views come from: a registered pane's content builder returns a WidgetPaneView carrying its
// widget; the inspector's built-in Format and Functions tabs are built by the builders in
// InspectorContent, which the application sets (a tab without a builder shows an empty surface).
//
// Main thread only.

#include <functional>
#include <optional>
#include <string>

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Shell/Panels.hpp"

namespace DiduzUI {

class ChromeToolButton;
class PaneTabStripView;

// A pane's view for the desktop. The widget is owned by this object until a panel adopts it.
class WidgetPaneView : public PaneView {
  public:
    explicit WidgetPaneView(QWidget* widget) : widget_(widget) {}
    ~WidgetPaneView() override;
    // Hands the widget to `parent` (which then owns it); null when there is none or it was adopted.
    QWidget* adopt(QWidget* parent);

  private:
    QWidget* widget_;
};

// The widget a registered pane builds for the session, adopted by `parent`; null without one.
QWidget* paneWidget(const WorkspacePane& pane, WorkbookSession& session, QWidget* parent);

struct InspectorContent {
    using Builder = std::function<QWidget*(WorkbookSession&, QWidget* parent)>;
    Builder format, functions;
    static InspectorContent& shared();
};

class InspectorPanelView : public QWidget {
    Q_OBJECT
  public:
    InspectorPanelView(WorkbookSession& session, double scale, QWidget* parent = nullptr);
    // Follows the session's inspector pane and the registry: rebuilds the strip, and the content when
    // the selected tab changed.
    void refresh();
    QWidget* content() const { return content_; }
    // Lets the shown pane's view go (the window hid the panel): the next showing builds it anew, so a
    // pane starts again from its initial state (the function browser with an empty search).
    void discardContent();
    PaneTabStripView& tabs() { return *tabs_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void layoutChildren();

    WorkbookSession& session_;
    InspectorPanelModel model_;
    double scale_;
    PaneTabStripView* tabs_ = nullptr;
    ChromeToolButton* close_ = nullptr;
    QPointer<QWidget> content_;
    std::optional<std::string> shownTab_;
};

class BottomPanelView : public QWidget {
    Q_OBJECT
  public:
    BottomPanelView(WorkbookSession& session, double scale, QWidget* parent = nullptr);
    // `panes`: the registered bottom panes, as the window content used them to decide on showing.
    void refresh(std::vector<WorkspacePane> panes);
    QWidget* content() const { return content_; }
    void discardContent();  // as the inspector's

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void layoutChildren();

    WorkbookSession& session_;
    double scale_;
    std::optional<BottomPanelModel> model_;
    PaneTabStripView* tabs_ = nullptr;
    ChromeToolButton* close_ = nullptr;
    QPointer<QWidget> content_;
    std::optional<std::string> shownPane_;
};

}  // namespace DiduzUI
