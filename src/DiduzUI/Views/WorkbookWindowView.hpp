#pragma once

// The content of one workbook window as it stands so far: the formula bar (the selection's label and the
// active cell's input), the grid, the sheet tabs, and the status bar (mode and zoom), with the command
// palette laid over everything while the window chrome's palette flag is set. The bars read the session
// on every change it announces; they keep no workbook data of their own.
//
// Main thread only.

#include <memory>

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "DiduzUI/Bars/CommandPaletteModel.hpp"
#include "DiduzUI/Design/Property.hpp"

namespace DiduzUI {

class GridWidget;
class CommandPaletteView;

class WorkbookWindowView : public QWidget {
    Q_OBJECT
  public:
    explicit WorkbookWindowView(std::shared_ptr<WorkbookSession> session, QWidget* parent = nullptr);
    ~WorkbookWindowView() override;

    GridWidget& grid() { return *grid_; }
    QLineEdit& formulaField() { return *formula_; }
    CommandPaletteView* palette() { return palette_.get(); }
    PaletteHost& paletteHost() { return host_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh();
    void showPalette(bool visible);
    void paintTabs(class QPainter& p, const QRect& area);
    void paintStatus(class QPainter& p, const QRect& area);
    QRect tabsRect() const;
    QRect statusRect() const;

    std::shared_ptr<WorkbookSession> session_;
    GridWidget* grid_ = nullptr;
    QLabel* nameBox_ = nullptr;
    QLineEdit* formula_ = nullptr;
    std::unique_ptr<CommandPaletteView> palette_;
    PaletteHost host_;
    Subscription listen_, paletteWatch_, summaryWatch_;
};

}  // namespace DiduzUI
