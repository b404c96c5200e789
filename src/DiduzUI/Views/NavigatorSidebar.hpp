#pragma once

// The navigator sidebar of a workbook window: the section strip (only when features registered sidebar
// panes), and below it either the workbook outline - headers with counts over rows of sheets, tables,
// named ranges and objects, each row one accessible button with its spoken value - or the chosen
// pane's own widget. What it shows comes from the Qt-free NavigatorModel; the outline is built again
// only when its contents changed, so moving the selection costs one comparison.
//
// Main thread only.

#include <memory>
#include <string>

#include <QScrollArea>
#include <QVBoxLayout>

#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Shell/NavigatorModel.hpp"
#include "DiduzUI/Views/AccessibleElement.hpp"

namespace DiduzUI {

class OutlineRowWidget : public AccessibleElement {
    Q_OBJECT
  public:
    OutlineRowWidget(OutlineRow row, double scale, QWidget* parent);
    const OutlineRow& row() const { return row_; }
    QSize sizeHint() const override;

    QString accessibleValue() const override { return QString::fromStdString(row_.detailLabel); }
    bool accessibleSelected() const override { return row_.selected; }
    void accessibleAction(const QString& name) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    OutlineRow row_;
    double scale_;
    bool hover_ = false;
};

class NavigatorSidebar : public QWidget {
    Q_OBJECT
  public:
    NavigatorSidebar(std::shared_ptr<WorkbookSession> session, double scale = 1.0, QWidget* parent = nullptr);
    ~NavigatorSidebar() override;

    NavigatorModel& model() { return model_; }
    // The outline's rows in order (empty while a pane is shown).
    std::vector<OutlineRowWidget*> rows() const;
    QWidget* strip() const { return strip_; }
    QWidget* paneWidget() const { return paneWidget_; }
    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void buildStrip();
    void buildOutline();
    void showPane(const WorkspacePane& pane);
    std::string outlineSignature(const std::vector<OutlineSection>& outline) const;

    std::shared_ptr<WorkbookSession> session_;
    NavigatorModel model_;
    double scale_ = 1.0;
    QVBoxLayout* layout_ = nullptr;
    QWidget* strip_ = nullptr;
    QWidget* hairline_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* paneWidget_ = nullptr;
    std::string shownSection_, stripSignature_, outlineSignature_;
    std::vector<Subscription> watches_;
};

}  // namespace DiduzUI
