#pragma once

// The workspace bar at the top of a workbook window. It builds the row of the Qt-free
// WorkspaceBarModel at each of the three densities, shows the first whose natural width fits (the
// minimal one, clipped, when none does) and builds the rows again whenever what they show changes:
// the panel toggles, the document and activity status, the registered actions and panes. Undo and redo,
// which every entry and every change enable or disable, are switched in place. Every control calls the
// model; the bar keeps nothing of its own.
//
// Main thread only.

#include <array>
#include <memory>

#include <QHBoxLayout>
#include <QWidget>

#include "DiduzUI/Shell/WorkspaceBarModel.hpp"

namespace DiduzUI {

class WorkspaceBar : public QWidget {
    Q_OBJECT
  public:
    WorkspaceBar(std::shared_ptr<WorkbookSession> session, double scale = 1.0, QWidget* parent = nullptr);
    ~WorkspaceBar() override;

    WorkspaceBarModel& model() { return model_; }
    WorkspaceBarModel::Density density() const { return density_; }
    // The row shown now; find controls in it by their identifiers.
    QWidget& currentRow() const { return *rows_[static_cast<std::size_t>(density_)]; }
    // Reads the session, chrome and registry again and rebuilds the rows when anything they show changed.
    void refresh();

    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* buildRow(WorkspaceBarModel::Density density);
    // The elements that take more than a button, each added to the row's layout.
    void addDocument(QHBoxLayout* lay, QWidget* row, WorkspaceBarModel::Density d);
    void addHistory(QHBoxLayout* lay, QWidget* row, WorkspaceBarModel::Density d);
    void addActionMenus(QHBoxLayout* lay, QWidget* row, WorkspaceBarModel::Density d);
    void addPalette(QHBoxLayout* lay, QWidget* row, WorkspaceBarModel::Density d);
    void addActivity(QHBoxLayout* lay, QWidget* row, WorkspaceBarModel::Density d);
    void addAIButton(QHBoxLayout* lay, QWidget* row, WorkspaceBarModel::Density d);
    std::string signature() const;
    void choose();

    std::shared_ptr<WorkbookSession> session_;
    WorkspaceBarModel model_;
    double scale_ = 1.0;
    std::array<QWidget*, 3> rows_{};
    WorkspaceBarModel::Density density_ = WorkspaceBarModel::Density::regular;
    std::string built_;
    std::vector<Subscription> watches_;
};

}  // namespace DiduzUI
