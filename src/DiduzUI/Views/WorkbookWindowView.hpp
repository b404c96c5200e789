#pragma once

// The content of one workbook window: from top to bottom the rows that features add above the formula
// bar (the workspace bar, the format toolbar), the formula bar, the panel area, the sheet tabs and the
// status line, each row but the last two followed by a hairline. The panel area holds the navigator,
// the centre and the inspector side by side, with the bottom panel under the centre; the centre is the
// grid with the find and replace bar floating over its top-trailing corner (or its bottom-trailing one
// while the cell it found would be under it), or a studio pane with its
// header in the grid's place. The command palette lies over everything while the chrome's palette
// flag is set.
//
// Which panels show and how large follows PanelLayout on every layout pass, from the session's pane
// ids and the chrome's stored sizes; the resize handles store what the user sets. The view keeps no
// workbook data: the bars and panels read the session whenever it announces a change.
//
// Extension: addTopRow() for bars above the formula bar, setSidebar() for the navigator, setTabsBar()
// for a sheet tabs widget in place of the painted tabs. The key bindings are made by
// WindowActions::binder() when the window is built; action(id) finds them for the application's menus.
//
// Main thread only.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "DiduzUI/Bars/CommandPaletteModel.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Shell/FindBar.hpp"
#include "DiduzUI/Shell/PanelLayout.hpp"

class QAction;
class QPushButton;
class QTimer;

class QVariantAnimation;

namespace DiduzUI {

class BottomPanelView;
class CommandPaletteView;
class FindBarView;
class FormulaBarView;
class GridWidget;
class InspectorPanelView;
class SplitHandleView;
class StatusBarView;

class WorkbookWindowView : public QWidget {
    Q_OBJECT
  public:
    // `scale` is the chrome text scale; none reads the user's stored one.
    explicit WorkbookWindowView(std::shared_ptr<WorkbookSession> session, QWidget* parent = nullptr,
                                std::optional<double> scale = std::nullopt);
    ~WorkbookWindowView() override;

    WorkbookSession& session() { return *session_; }
    GridWidget& grid() { return *grid_; }
    FormulaBarView& formulaBar() { return *formulaBar_; }
    CommandPaletteView* palette() { return palette_.get(); }
    PaletteHost& paletteHost() { return host_; }
    FindBar& findBar() { return findBar_; }
    FindBarView& findBarView() { return *findView_; }
    InspectorPanelView* inspector() { return inspector_; }
    StatusBarView& statusBar() { return *statusBar_; }
    BottomPanelView* bottomPanel() { return bottom_; }
    QWidget* studio() { return studioContent_; }
    double chromeScale() const { return scale_; }

    // The layout of the last pass and the rectangle of the panel area, in this widget's coordinates.
    const PanelLayout& panelLayout() const { return layout_; }
    QRect panelAreaRect() const;

    // A bar above the formula bar, `height` points high (before scaling), below the rows added before.
    void addTopRow(QWidget* row, double height);
    // The navigator; without one the sidebar never shows.
    void setSidebar(QWidget* navigator);
    // A sheet tabs bar in place of the painted tabs.
    void setTabsBar(QWidget* tabs);

    // The QAction bound for a key-table id (see WindowActions), or null when the window has none.
    QAction* action(std::string_view id) const;
    // Opens the find bar (leaving a studio pane) and gives the keyboard to its find field.
    void showFind();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void refresh();
    void relayout();
    void layoutPanelArea(const QRect& area);
    void layoutCentre(const QRect& centre);
    void focusFindField();
    void keepActiveCellClearOfFindBar();
    void showPalette(bool visible);
    void paintTabs(class QPainter& p, const QRect& area);
    QRect tabsRect() const;
    QRect statusRect() const;
    int scaled(double points) const;

    std::shared_ptr<WorkbookSession> session_;
    double scale_ = 1.0;
    FindBar findBar_;
    PaneMemory paneMemory_;
    struct TopRow {
        QWidget* widget;
        double height;
    };
    std::vector<TopRow> topRows_;
    FormulaBarView* formulaBar_ = nullptr;
    GridWidget* grid_ = nullptr;
    FindBarView* findView_ = nullptr;
    QPointer<QWidget> sidebar_;
    QPointer<QWidget> tabsBar_;
    StatusBarView* statusBar_ = nullptr;
    SplitHandleView* sidebarHandle_ = nullptr;
    SplitHandleView* inspectorHandle_ = nullptr;
    SplitHandleView* bottomHandle_ = nullptr;
    InspectorPanelView* inspector_ = nullptr;
    BottomPanelView* bottom_ = nullptr;
    QWidget* studioHeader_ = nullptr;
    QPushButton* studioClose_ = nullptr;
    QPointer<QWidget> studioContent_;
    std::optional<std::string> shownStudio_;
    bool findAtBottom_ = false;  // the find bar moved out of the way of the cell it found
    bool findLeaving_ = false;   // the closed find bar is still fading out
    double findSlide_ = 0;       // how far above its place the find bar stands while it fades
    QVariantAnimation* findFade_ = nullptr;
    void fadeFind(bool in);
    PanelLayout layout_;
    // A side panel slides in from its edge and out again: how far it is in (0 out of view, 1 in place)
    // and the size it slides with (its last laid-out size).
    struct PanelSlide {
        double shown = 0;
        double size = 0;
        bool target = false;
        QVariantAnimation* animation = nullptr;
    };
    PanelSlide sidebarSlide_, inspectorSlide_, bottomSlide_;
    void follow(PanelSlide& slide, const std::optional<double>& size);
    static int occupied(const PanelSlide& slide);
    std::unique_ptr<CommandPaletteView> palette_;
    PaletteHost host_;
    std::vector<Subscription> watches_;
    Subscription listen_;
    // A status message is announced when it is shown and cleared after five seconds when it is still the
    // one shown then.
    QTimer* messageExpiry_ = nullptr;
    std::optional<std::string> announcedMessage_;
    void noticeStatusMessage(const std::optional<std::string>& message);
};

}  // namespace DiduzUI
