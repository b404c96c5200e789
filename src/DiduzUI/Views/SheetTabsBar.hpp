#pragma once

// The sheet tabs bar of a workbook window: the add button, the all-sheets menu, a separator and the
// strip of tabs, which scrolls sideways (wheel or trackpad) and keeps the active sheet's tab centred
// whenever the active sheet changes. Each tab is a focusable widget of its own that draws its colour
// dot, name and state, opens its context menu, and shows the rename field in place of its name. All
// behaviour is the Qt-free DiduzTabsModel's; the widgets follow the session's revision and keep a tab
// widget per sheet id, so a focused tab keeps the keyboard across activations.
//
// Main thread only.

#include <map>
#include <memory>

#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

#include "DiduzUI/Shell/SheetTabsModel.hpp"
#include "DiduzUI/Views/AccessibleElement.hpp"
#include "DiduzUI/Views/AccessibleToolButton.hpp"

class QMenu;

namespace DiduzUI {

class SheetTabsBar;

class SheetTabButton : public AccessibleElement {
    Q_OBJECT
  public:
    SheetTabButton(SheetTabsBar& bar, QWidget* parent);
    void display(const SheetTab& tab);
    const SheetTab& tab() const { return tab_; }
    QLineEdit* renameField() const { return field_; }
    // Opens or removes the rename field as the model says; returns the width the tab needs.
    double layoutWidth();

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    QString accessibleValue() const override;
    QString accessibleHint() const override;
    bool accessibleSelected() const override { return tab_.active; }
    bool accessibleContainer() const override { return field_ != nullptr; }
    QStringList accessibleActions() const override;
    void accessibleAction(const QString& name) override;
    QMenu* accessibleMenu() const override { return menu_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void openField();
    void closeField();
    SheetTabsBar& bar_;
    SheetTab tab_;
    QLineEdit* field_ = nullptr;
    QPointer<QMenu> menu_;  // the context menu it opened, until the menu goes
};

class SheetTabsBar : public QWidget {
    Q_OBJECT
  public:
    SheetTabsBar(std::shared_ptr<WorkbookSession> session, double scale = 1.0, QWidget* parent = nullptr);
    ~SheetTabsBar() override;

    SheetTabsModel& model() { return model_; }
    double scale() const { return scale_; }
    // The tab widget of a sheet index, or none when that sheet has no tab.
    SheetTabButton* tabAt(std::int64_t index) const;
    std::vector<SheetTabButton*> tabWidgets() const;
    QToolButton& addButton() { return *add_; }
    QToolButton& allSheetsButton() { return *all_; }
    QWidget& strip() { return *strip_; }
    double scrollOffset() const { return offset_; }
    // The menus as they would open now (the caller owns them).
    QMenu* makeAllSheetsMenu(QWidget* parent);
    QMenu* makeContextMenu(std::int64_t index, QWidget* parent);
    // Reads the session again (tests; the bar does it on every revision by itself).
    void refresh();

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void placeTabs();
    void centreActive();

    std::shared_ptr<WorkbookSession> session_;
    SheetTabsModel model_;
    double scale_ = 1.0;
    QToolButton* add_ = nullptr;
    AccessibleToolButton* all_ = nullptr;
    QWidget* strip_ = nullptr;
    std::map<std::int64_t, SheetTabButton*> tabs_;  // by sheet id
    std::vector<double> widths_;
    double offset_ = 0;
    std::optional<std::int64_t> centredID_;
    Subscription revisionWatch_, renameWatch_, focusWatch_, hoverWatch_;
};

}  // namespace DiduzUI
