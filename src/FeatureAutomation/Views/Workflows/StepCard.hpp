#pragma once

// A step's card on the flow canvas, and the drop target that a card and the end of a list share. Cards
// are made by the canvas (FlowCanvas.cpp), which keeps what each card shows; a card draws it, offers its
// move, duplicate and delete buttons while the workflow can be edited, and starts and takes drags of
// steps. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>
#include <QPixmap>
#include <QToolButton>

#include "FeatureAutomation/Views/Workflows/WorkflowKit.hpp"
#include "FeatureAutomation/Workflows/AutomationModel.hpp"

class QPainter;

namespace FeatureAutomation {

namespace CardText {
// The height of the text broken onto lines at `width` (at word boundaries, and inside a word only where
// the word alone is wider than the line), and the text drawn so from the box's top left.
int brokenHeight(const QFont& font, const QString& text, int width);
void drawBroken(QPainter& painter, const QRect& box, const QString& text);
}  // namespace CardText

// A card or the end of a list: takes drops of dragged cards in front of `dropPath`.
class DropTarget : public QFrame {
  public:
    DropTarget(std::shared_ptr<AutomationModel> model, IndexPath dropPath, QWidget* parent);

  protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    std::shared_ptr<AutomationModel> model_;
    IndexPath drop_;
};

// A step's card, drawn by the card itself: its icon beside a column of the title line (number, title,
// the error policy's chip, the findings' badge at the end) over the word-wrapped summary, laid out as a
// row and a column of labels would lay them out (margins 12 by 9 inside the outline, 10 points from the
// icon, 6 between the title line's parts, 2 above the summary). A change asks for a new geometry only
// when the card's sizes changed; any other change repaints the card alone. While the workflow can be
// edited, the selected or hovered card shows its move, duplicate and delete buttons on its title line,
// in front of the badge; the badge is the findings' chip, or a check mark when the step has none. A card
// narrower than its title line breaks the title onto lines and gives the buttons and badge a line below.
class StepCard : public DropTarget {
  public:
    struct Chip {
        QString text;
        QColor tint;
        bool filled = false;
        friend bool operator==(const Chip&, const Chip&) = default;
    };

    StepCard(std::shared_ptr<AutomationModel> model, const DiduzAutomation::WorkflowItem& item, IndexPath path, QWidget* parent);

    // The card's own actions, in the order of its buttons and of its accessible actions.
    enum class Action { moveUp, moveDown, duplicate, remove };
    static constexpr Action allActions[] = {Action::moveUp, Action::moveDown, Action::duplicate, Action::remove};
    static std::string actionName(Action a);
    // Runs once the event that asked for it is over: the change builds the canvas again, this card
    // and its buttons included. Offered for templates too, where the model changes nothing.
    void perform(Action a);
    void select();
    bool actionsShown() const { return !actions_.empty() && !actions_.front()->isHidden(); }
    bool dropTargeted() const { return dropTargeted_; }
    const QString& badgeTip() const { return badgeTip_; }
    void setBadgeTip(const QString& tip) { badgeTip_ = tip; }
    const QString& accessibleValue() const { return value_; }
    void setAccessibleValue(const QString& value);

    void setSummary(const QString& text);
    void setPolicy(std::optional<Chip> chip);
    void setBadge(std::optional<Chip> chip);
    void setOutline(int width, const QColor& color);
    bool selected() const { return outline_ > 1; }
    std::vector<std::string> texts() const;

    std::vector<QRect> boxes() const;

    QSize sizeHint() const override { return {outside() + std::max(lineWidth(), summary_.sizeHint().width()), heightForWidth(-1)}; }
    // As narrow as the buttons and the badge on their line, or the number and a few letters of the title:
    // the title, the chip and the summary break onto lines down to that width.
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    // Only a workflow that can be edited takes drops; a card refuses its own item, though a drag over it
    // still marks it.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool event(QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent*) override;

  private:
    static constexpr int marginX = 12, marginY = 9, iconSpacing = 10, lineSpacing = 6, columnSpacing = 2, chipPadX = 7, chipPadY = 2;
    static constexpr int actionSize = 22, checkSize = 14, rowSpacing = 4;

    void makeActions();
    void setDropTargeted(bool on);
    void showActions();
    // The buttons stand on the title line, right of everything else but the badge.
    void placeActions();
    int badgeSpan() const { return badge_ ? badgeWidth_ : checkSize; }
    // Where the badge is drawn, for its tool tip.
    QRect badgeRect() const;
    // The buttons and the badge, side by side as they stand together at the end of the title line.
    int toolsWidth() const { return (editable_ ? static_cast<int>(actions_.size()) * actionSize + lineSpacing : 0) + badgeSpan(); }

    // Where the title line's parts go in a column `span` wide, left to right from the column's top left,
    // and how tall they stand together. When the line fits (or at no width in particular) it is one line;
    // otherwise the title breaks onto lines beside the number, the chip follows it where it fits or goes
    // below, and the buttons and the badge take a line of their own at the end.
    struct Placement {
        bool wide = true;
        QRect number, title, policy, badge;
        QPoint actions;
        int height = 0;
    };
    Placement place(int span) const;
    // The title's height broken at this width; the few widths asked are remembered.
    int titleHeightAt(int width) const;
    int chipHeightAt(int width) const;

    static QFont sized(QFont font, double points, bool bold);
    // A one-line label's text size.
    static QSize textSize(const QFont& font, const QString& text);
    void measureFonts();
    // The kind's symbol on a tile of its category's tint.
    static constexpr int tileSize = 30;
    static QSize iconSize() { return QSize(tileSize, tileSize); }
    int chipWidth(const Chip& c) const { return textSize(chipFont_, c.text).width() + 2 * chipPadX + chipIndent_; }
    // Outline, margins, icon and its spacing: the card's width beside its column.
    int outside() const { return 2 * (outline_ + marginX) + iconSize().width() + iconSpacing; }
    int lineHeight() const;
    // The room of the buttons is kept while they are hidden, so that a hover never moves the text.
    int lineWidth() const;
    // Repaints the card where it shows (a card scrolled out of sight is drawn when it comes back); asks
    // its slot for a new geometry only when a size it answers changed.
    void changed();

    struct Sizes {
        QSize hint, minimum;
        int width = 0, height = -1;  // the height at the card's width then
        friend bool operator==(const Sizes&, const Sizes&) = default;
    };
    Platform::Uuid id_;
    IndexPath path_;
    bool editable_ = false, hover_ = false, dropTargeted_ = false;
    QColor tint_;
    std::vector<QToolButton*> actions_;
    QString badgeTip_, value_;
    QPoint press_;
    std::string symbol_;
    QString number_, title_;
    WorkflowKit::WrappedText summary_{true};
    mutable std::vector<std::pair<int, int>> titleHeights_;
    std::optional<Chip> policy_, badge_;
    int outline_ = 1;
    QColor outlineColor_ = WorkflowKit::color(DiduzUI::ZELK::Tokens::hairline);
    QFont numberFont_, titleFont_, summaryFont_, chipFont_;
    int numberWidth_ = 0, titleWidth_ = 0, numberHeight_ = 0, titleHeight_ = 0, chipHeight_ = 0,
        chipIndent_ = 0, policyWidth_ = 0, badgeWidth_ = 0;
    Sizes sizes_;
};

// Makes each card one element for assistive technologies (once per process).
void installCardAccessibility();

}  // namespace FeatureAutomation
