#pragma once

// The flow canvas: the selected workflow's steps as a column of cards joined by connectors, a For each
// file loop as a block holding its own cards, and the add-step menu at the end of each list. Cards are
// dragged by item id and dropped in front of another card (or at the end of a list); keys act on the
// selected step: Ctrl+Up/Down select, Alt+Shift+Up/Down move, Ctrl+D duplicate, Ctrl+Backspace and
// Delete remove, Insert opens the add-step menu (scoped to the canvas, so text fields keep their
// own keys). The selected or hovered card of a workflow that can be edited shows buttons for the
// same moves, duplicate and delete, and every card offers them to assistive technologies as its
// actions. Every action is a model operation. The canvas is built again from the model when steps were inserted, moved or removed; when
// steps were only replaced in place it updates those cards, the badges whose findings changed and the
// selection's outline, and every other card stays as it is.

#include <map>
#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QWidget>

#include "FeatureAutomation/Workflows/AutomationModel.hpp"

namespace FeatureAutomation {

class FlowCanvas : public QScrollArea {
  public:
    explicit FlowCanvas(std::shared_ptr<AutomationModel> model, QWidget* parent = nullptr);
    void rebuild();
    // After steps were replaced in place (`changed`, the model's paths): those cards show their steps
    // again; every card whose findings changed gets its badge again; the outline follows the selection.
    void refreshCards(const std::vector<IndexPath>& changed);
    // The add-step menu: the step kinds by category; `inside` adds at the end of that loop's body.
    static QMenu* addStepMenu(const std::shared_ptr<AutomationModel>& model, std::optional<IndexPath> inside, QWidget* parent);
    // "text/x-zelk-workflow-item": the mime type of a dragged card, carrying its item id.
    static const char* mimeType();
    // Emitted after the add-step menu added a step (the pane then puts the focus on its first field).
    static DiduzUI::Signal<>& stepAdded();

    static bool isCanvasKey(const QKeyEvent* event);

    // What a step card draws: its number, title, the chips of its error policy and of its findings when
    // it has them, and its summary; whether its outline marks it selected and its move, duplicate and
    // delete buttons show and a drag marks it; its badge's tool tip (the findings' messages, or "No problem found"); and the
    // value it gives assistive technologies. None for another widget.
    struct CardView {
        std::vector<std::string> texts;
        bool selected = false;
        bool actionsShown = false;
        bool dropTargeted = false;  // a drag of a card is over it (and it could take the drop)
        std::string badgeTip;
        std::string accessibleValue;
        std::vector<QRect> boxes;  // where each of `texts` is drawn in the card (left to right), in their order
    };
    static std::optional<CardView> cardView(const QWidget* card);

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    struct Findings {
        std::size_t errors = 0, warnings = 0;
        std::vector<std::string> messages;  // of every finding, in the validation's order
        friend bool operator==(const Findings&, const Findings&) = default;
    };
    // What a card shows that can change in place, and the widgets that show it.
    struct Card {
        QFrame* frame = nullptr;  // the card, which draws its texts, chips and outline itself
        std::string title, summary;
        QString policy;  // the chip of the step's own error policy, empty without one
        bool selected = false;
        Findings findings;
    };
    std::map<IndexPath, Findings> currentFindings() const;
    void show(Card& card, const DiduzAutomation::WorkflowItem& item);
    void showState(Card& card, const IndexPath& path, bool selected, const Findings& findings);
    void showValue(Card& card);
    QWidget* card(const DiduzAutomation::WorkflowItem& item, const IndexPath& path, QWidget* parent);
    QWidget* list(const std::vector<DiduzAutomation::WorkflowItem>& items, const IndexPath& container, QWidget* parent);
    std::shared_ptr<AutomationModel> model_;
    std::map<IndexPath, Card> cards_;
    std::map<IndexPath, Findings> findings_;
    std::optional<IndexPath> selected_;
};

}  // namespace FeatureAutomation
