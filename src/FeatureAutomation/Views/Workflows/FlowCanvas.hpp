#pragma once

// The flow canvas: the selected workflow's steps as a column of cards joined by connectors, a For each
// file loop as a block holding its own cards, and the add-step menu at the end of each list. Cards are
// dragged by item id and dropped in front of another card (or at the end of a list); keys act on the
// selected step: Ctrl+Up/Down select, Alt+Shift+Up/Down move, Ctrl+D duplicate, Ctrl+Backspace and
// Delete remove, Insert opens the add-step menu (scoped to the canvas, so text fields keep their
// own keys). Every action is a model
// operation; the canvas is rebuilt from the model when it changes.

#include <memory>

#include <QMenu>
#include <QScrollArea>
#include <QWidget>

#include "FeatureAutomation/Workflows/AutomationModel.hpp"

namespace FeatureAutomation {

class FlowCanvas : public QScrollArea {
  public:
    explicit FlowCanvas(std::shared_ptr<AutomationModel> model, QWidget* parent = nullptr);
    void rebuild();
    // The add-step menu: the step kinds by category; `inside` adds at the end of that loop's body.
    static QMenu* addStepMenu(const std::shared_ptr<AutomationModel>& model, std::optional<IndexPath> inside, QWidget* parent);
    // "text/x-zelk-workflow-item": the mime type of a dragged card, carrying its item id.
    static const char* mimeType();
    // Emitted after the add-step menu added a step (the pane then puts the focus on its first field).
    static DiduzUI::Signal<>& stepAdded();

    static bool isCanvasKey(const QKeyEvent* event);

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* card(const DiduzAutomation::WorkflowItem& item, const IndexPath& path, QWidget* parent);
    QWidget* list(const std::vector<DiduzAutomation::WorkflowItem>& items, const IndexPath& container, QWidget* parent);
    std::shared_ptr<AutomationModel> model_;
};

}  // namespace FeatureAutomation
