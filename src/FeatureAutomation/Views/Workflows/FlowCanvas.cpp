#include "FeatureAutomation/Views/Workflows/FlowCanvas.hpp"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <set>

#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureAutomation/Views/Workflows/WorkflowKit.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace DA = DiduzAutomation;
namespace T = DiduzUI::ZELK::Tokens;
using namespace WorkflowKit;

namespace {

std::string pathName(const IndexPath& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) out += (i ? "-" : "") + std::to_string(path[i]);
    return out;
}

// Text broken onto lines at word boundaries, and inside a word only where the word alone is wider than
// the line: a narrow card shows every word of a title or a chip, none cut off at its edge.
QTextOption brokenOption() {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}
// Lays the text out at `width` (at least one pixel) and answers its height.
qreal layOutBroken(QTextLayout& layout, int width) {
    layout.setTextOption(brokenOption());
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}
int brokenHeight(const QFont& font, const QString& text, int width) {
    QTextLayout layout(text, font);
    return static_cast<int>(std::ceil(layOutBroken(layout, width)));
}
// Draws the text in the painter's font and pen from the box's top left, as brokenHeight measured it.
void drawBroken(QPainter& painter, const QRect& box, const QString& text) {
    QTextLayout layout(text, painter.font());
    layOutBroken(layout, box.width());
    layout.draw(&painter, box.topLeft());
}

// A chip of the header: the editor's chip on one line while its label fits; in a canvas narrower than the
// label it breaks the label onto lines inside its capsule (a word longer than the line inside the word).
class WrappingChip : public QLabel {
  public:
    WrappingChip(const std::string& text, const DiduzUI::ZELK::Token& tint, QWidget* parent) : QLabel(parent), tint_(color(tint)) {
        auto* model = chip(text, tint, false, this);  // its look, and the sizes it has on one line
        setText(model->text());
        setStyleSheet(model->styleSheet());
        setAccessibleName(model->accessibleName());
        delete model;
        // Free to grow in height: a fixed one would hold the chip to its one line's height.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QSize minimumSizeHint() const override {
        const QSize one = sizeHint();
        return {std::min(one.width(), padding().width() + 3 * fontMetrics().averageCharWidth()), one.height()};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QSize one = sizeHint();
        if (width >= one.width()) return one.height();
        return std::max(one.height(), brokenHeight(font(), text(), width - padding().width()) + padding().height());
    }

  protected:
    void paintEvent(QPaintEvent* e) override {
        if (width() >= sizeHint().width()) return QLabel::paintEvent(e);
        // The style sheet has drawn the capsule at the chip's size already; only the text is drawn here.
        QPainter p(this);
        p.setFont(font());
        p.setPen(tint_);
        drawBroken(p, contentsRect(), text());
    }

  private:
    // What the capsule takes around the text: its sizes on one line less the text's.
    QSize padding() const {
        const QSize one = sizeHint();
        return {std::max(0, one.width() - fontMetrics().horizontalAdvance(text())), std::max(0, one.height() - fontMetrics().height())};
    }
    QColor tint_;
};

// A card or the end of a list: takes drops of dragged cards in front of `dropPath`.
class DropTarget : public QFrame {
  public:
    DropTarget(std::shared_ptr<AutomationModel> model, IndexPath dropPath, QWidget* parent)
        : QFrame(parent), model_(std::move(model)), drop_(std::move(dropPath)) {
        setAcceptDrops(true);
    }

  protected:
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasFormat(FlowCanvas::mimeType())) e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        const auto id = Platform::Uuid::fromString(e->mimeData()->data(FlowCanvas::mimeType()).toStdString());
        if (!id) return;
        e->acceptProposedAction();
        auto model = model_;
        const IndexPath drop = drop_;
        // The drop rebuilds the canvas, this widget included: it is applied once the event is over.
        QMetaObject::invokeMethod(qApp, [model, id = *id, drop] { model->dropStep(id, drop); }, Qt::QueuedConnection);
    }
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

    StepCard(std::shared_ptr<AutomationModel> model, const DA::WorkflowItem& item, IndexPath path, QWidget* parent)
        : DropTarget(model, path, parent), id_(item.id), path_(std::move(path)) {
        icon_ = DiduzUI::symbolIcon(DA::systemImage(item.step.kind())).pixmap(18, 18);
        tint_ = categoryTint(DA::category(item.step.kind()));
        number_ = qs(pathLabel(path_));
        title_ = qs(AT(item.step.title()));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        editable_ = model_->isEditable();
        if (editable_) makeActions();
        measureFonts();
    }

    // The card's own actions, in the order of its buttons and of its accessible actions.
    enum class Action { moveUp, moveDown, duplicate, remove };
    static constexpr Action allActions[] = {Action::moveUp, Action::moveDown, Action::duplicate, Action::remove};
    static std::string actionName(Action a) {
        switch (a) {
        case Action::moveUp: return AT("Move up");
        case Action::moveDown: return AT("Move down");
        case Action::duplicate: return AT("Duplicate");
        case Action::remove: return AT("Delete step");
        }
        return {};
    }
    // Runs once the event that asked for it is over: the change builds the canvas again, this card
    // and its buttons included. Offered for templates too, where the model changes nothing.
    void perform(Action a) {
        auto model = model_;
        const IndexPath path = path_;
        QMetaObject::invokeMethod(qApp, [model, path, a] {
            switch (a) {
            case Action::moveUp: return model->moveStep(path, -1);
            case Action::moveDown: return model->moveStep(path, 1);
            case Action::duplicate: return model->duplicateStep(path);
            case Action::remove: return model->removeStep(path);
            }
        }, Qt::QueuedConnection);
    }
    void select() {
        if (model_->selectedPath != path_) model_->selectStep(path_);
    }
    bool actionsShown() const { return !actions_.empty() && !actions_.front()->isHidden(); }
    bool dropTargeted() const { return dropTargeted_; }
    const QString& badgeTip() const { return badgeTip_; }
    void setBadgeTip(const QString& tip) { badgeTip_ = tip; }
    const QString& accessibleValue() const { return value_; }
    void setAccessibleValue(const QString& value) {
        if (value == value_) return;
        value_ = value;
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent event(this, value_);
            QAccessible::updateAccessibility(&event);
        }
    }

    void setSummary(const QString& text) {
        if (summary_.set(text, summaryFont_)) changed();
    }
    void setPolicy(std::optional<Chip> chip) {
        if (chip == policy_) return;
        policy_ = std::move(chip);
        policyWidth_ = policy_ ? chipWidth(*policy_) : 0;
        changed();
    }
    void setBadge(std::optional<Chip> chip) {
        if (chip == badge_) return;
        badge_ = std::move(chip);
        badgeWidth_ = badge_ ? chipWidth(*badge_) : 0;
        changed();
    }
    void setOutline(int width, const QColor& color) {
        if (width == outline_ && color == outlineColor_) return;
        outline_ = width;
        outlineColor_ = color;
        showActions();
        changed();
    }
    bool selected() const { return outline_ > 1; }
    std::vector<std::string> texts() const {
        std::vector<std::string> out{str(number_), str(title_)};
        if (policy_) out.push_back(str(policy_->text));
        if (badge_) out.push_back(str(badge_->text));
        out.push_back(str(summary_.text()));
        return out;
    }

    std::vector<QRect> boxes() const {
        const int left = outline_ + marginX + iconSize().width() + iconSpacing, top = outline_ + marginY;
        const int span = width() - outline_ - marginX - left;
        const Placement place = this->place(span);
        std::vector<QRect> out{place.number, place.title};
        if (policy_) out.push_back(place.policy);
        if (badge_) out.push_back(place.badge);
        out.push_back(QRect(0, place.height + columnSpacing, span, summary_.heightForWidth(span)));
        for (auto& r : out) r.translate(left, top);
        return out;
    }

    QSize sizeHint() const override { return {outside() + std::max(lineWidth(), summary_.sizeHint().width()), heightForWidth(-1)}; }
    // As narrow as the buttons and the badge on their line, or the number and a few letters of the title:
    // the title, the chip and the summary break onto lines down to that width.
    QSize minimumSizeHint() const override {
        const int title = numberWidth_ + lineSpacing + 3 * QFontMetrics(titleFont_).averageCharWidth();
        return {outside() + std::min(lineWidth(), std::max(toolsWidth(), title)), heightForWidth(-1)};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int span = width < 0 ? -1 : width - outside();
        const int column = width < 0 ? summary_.sizeHint().height() : summary_.heightForWidth(span);
        return 2 * (outline_ + marginY) + std::max(iconSize().height(), place(span).height + columnSpacing + column);
    }

  protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            press_ = e->position().toPoint();
            select();
        }
    }
    // Only a workflow that can be edited takes drops; a card refuses its own item, though a drag over it
    // still marks it.
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (!editable_ || !e->mimeData()->hasFormat(FlowCanvas::mimeType())) return e->ignore();
        setDropTargeted(true);
        e->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent* e) override {
        setDropTargeted(false);
        DropTarget::dragLeaveEvent(e);
    }
    void dropEvent(QDropEvent* e) override {
        setDropTargeted(false);
        const auto id = Platform::Uuid::fromString(e->mimeData()->data(FlowCanvas::mimeType()).toStdString());
        if (!editable_ || !id || *id == id_) return e->ignore();
        DropTarget::dropEvent(e);
    }
    void enterEvent(QEnterEvent* e) override {
        hover_ = true;
        showActions();
        DropTarget::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        hover_ = false;
        showActions();
        DropTarget::leaveEvent(e);
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            if (badgeRect().contains(help->pos())) QToolTip::showText(help->globalPos(), badgeTip_, this, badgeRect());
            else QToolTip::hideText();
            return true;
        }
        return DropTarget::event(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton) || (e->position().toPoint() - press_).manhattanLength() < QApplication::startDragDistance())
            return;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setData(FlowCanvas::mimeType(), QByteArray::fromStdString(id_.string()));
        drag->setMimeData(mime);
        drag->setPixmap(grab());
        drag->exec(Qt::MoveAction);
    }
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::FontChange) {
            measureFonts();
            changed();
        }
        DropTarget::changeEvent(e);
    }
    void resizeEvent(QResizeEvent* e) override {
        // The sizes a later change is compared with are the ones at this width.
        sizes_ = {sizeHint(), minimumSizeHint(), width(), heightForWidth(width())};
        placeActions();
        DropTarget::resizeEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A card a drag is over takes its category's colour, as strong as a selected card's outline.
        const int stroke = dropTargeted_ ? std::max(outline_, 2) : outline_;
        const double half = stroke / 2.0;
        p.setPen(QPen(dropTargeted_ ? tint_ : outlineColor_, stroke));
        p.setBrush(color(T::surface));
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 10 - half, 10 - half);
        const int left = outline_ + marginX, top = outline_ + marginY, right = width() - outline_ - marginX;
        // Placed left to right, mirrored in a right-to-left layout as a row of labels would be.
        const auto at = [&](const QRect& r) { return QStyle::visualRect(layoutDirection(), rect(), r); };
        if (!icon_.isNull()) p.drawPixmap(at(QRect(QPoint(left, top), iconSize())).topLeft(), icon_);
        const int column = left + iconSize().width() + iconSpacing, span = right - column;
        const Placement place = this->place(span);
        const auto moved = [&](QRect r) { return at(r.translated(column, top)); };
        const auto text = [&](const QString& t, const QFont& font, const QColor& tint, const QRect& box, bool broken) {
            p.setFont(font);
            p.setPen(tint);
            if (broken) drawBroken(p, moved(box), t);
            else p.drawText(moved(box), Qt::AlignLeft | Qt::AlignVCenter, t);
        };
        text(number_, numberFont_, color(T::textTertiary), place.number, false);
        text(title_, titleFont_, color(T::textPrimary), place.title, !place.wide);
        const auto chip = [&](const Chip& c, const QRect& box) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(c.tint.red(), c.tint.green(), c.tint.blue(), qRound(c.tint.alpha() * (c.filled ? 0.16 : 0.09))));
            p.drawRoundedRect(moved(box), 8, 8);
            p.setFont(chipFont_);
            p.setPen(c.tint);
            const QRect inside = box.adjusted(chipPadX + chipIndent_ / 2, chipPadY, -chipPadX, -chipPadY);
            if (box.height() > chipHeight_) drawBroken(p, moved(inside), c.text);
            else p.drawText(moved(inside), Qt::AlignLeft | Qt::AlignVCenter, c.text);
        };
        if (policy_) chip(*policy_, place.policy);
        if (badge_) chip(*badge_, place.badge);
        else {
            // No finding: a check mark in a disc of the success colour.
            const QRectF disc = moved(place.badge).toRectF().adjusted(0.5, 0.5, -0.5, -0.5);
            p.setPen(Qt::NoPen);
            p.setBrush(color(T::success, 0.85));
            p.drawEllipse(disc);
            const double s = disc.width();
            QPen tick(Qt::white, std::max(1.5, s / 8));
            tick.setCapStyle(Qt::RoundCap);
            tick.setJoinStyle(Qt::RoundJoin);
            p.setPen(tick);
            p.setBrush(Qt::NoBrush);
            const QPointF o = disc.topLeft();
            p.drawPolyline(QPolygonF{o + QPointF(s * 0.28, s * 0.52), o + QPointF(s * 0.44, s * 0.68), o + QPointF(s * 0.73, s * 0.36)});
        }
        p.setFont(summaryFont_);
        p.setPen(color(T::textSecondary));
        summary_.draw(p, at(QRect(column, top + place.height + columnSpacing, span, summary_.heightForWidth(span))));
    }

  private:
    static constexpr int marginX = 12, marginY = 9, iconSpacing = 10, lineSpacing = 6, columnSpacing = 2, chipPadX = 7, chipPadY = 2;
    static constexpr int actionSize = 22, checkSize = 14, rowSpacing = 4;

    void makeActions() {
        static constexpr std::pair<const char*, const char*> looks[] = {
            {"arrow.up", "Move up (Alt+Shift+Up)"}, {"arrow.down", "Move down (Alt+Shift+Down)"},
            {"plus.square.on.square", "Duplicate (Ctrl+D)"}, {"trash", "Delete step (Delete)"}};
        static constexpr const char* ids[] = {"move-up", "move-down", "duplicate", "delete"};
        for (std::size_t i = 0; i < std::size(allActions); ++i) {
            auto* b = new QToolButton(this);
            const Action a = allActions[i];
            b->setObjectName(QString::fromLatin1(ids[i]));
            b->setAutoRaise(true);
            b->setFocusPolicy(Qt::NoFocus);  // the canvas keeps the keys; the card's accessible actions do the same
            b->setFixedSize(actionSize, actionSize);
            b->setIconSize(QSize(14, 14));
            const QIcon icon = DiduzUI::symbolIcon(looks[i].first);
            if (icon.isNull()) b->setText(qs(actionName(a)).left(1));
            else b->setIcon(icon);
            b->setToolTip(qs(AT(looks[i].second)));
            b->setAccessibleName(qs(actionName(a)));
            b->hide();
            QObject::connect(b, &QToolButton::clicked, this, [this, a] { perform(a); });
            actions_.push_back(b);
        }
    }
    void setDropTargeted(bool on) {
        if (on == dropTargeted_) return;
        dropTargeted_ = on;
        update();
    }
    void showActions() {
        const bool show = editable_ && (hover_ || selected());
        for (auto* b : actions_) b->setVisible(show);
    }
    // The buttons stand on the title line, right of everything else but the badge.
    void placeActions() {
        if (actions_.empty()) return;
        const int left = outline_ + marginX + iconSize().width() + iconSpacing, top = outline_ + marginY;
        const Placement place = this->place(width() - outline_ - marginX - left);
        QPoint at = place.actions + QPoint(left, top);
        for (auto* b : actions_) {
            b->setGeometry(QStyle::visualRect(layoutDirection(), rect(), QRect(at, QSize(actionSize, actionSize))));
            at.rx() += actionSize;
        }
    }
    int badgeSpan() const { return badge_ ? badgeWidth_ : checkSize; }
    // Where the badge is drawn, for its tool tip.
    QRect badgeRect() const {
        const int left = outline_ + marginX + iconSize().width() + iconSpacing, top = outline_ + marginY;
        const Placement place = this->place(width() - outline_ - marginX - left);
        return QStyle::visualRect(layoutDirection(), rect(), place.badge.translated(left, top));
    }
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
    Placement place(int span) const {
        Placement out;
        const int badgeHeight = badge_ ? chipHeight_ : checkSize;
        if (span < 0 || lineWidth() <= span) {
            const int line = lineHeight();
            out.number = QRect(0, 0, numberWidth_, line);
            out.title = QRect(numberWidth_ + lineSpacing, 0, titleWidth_, line);
            out.policy = QRect(out.title.right() + 1 + lineSpacing, (line - chipHeight_) / 2, policyWidth_, chipHeight_);
            const int end = std::max(span, lineWidth());
            out.badge = QRect(end - badgeSpan(), (line - badgeHeight) / 2, badgeSpan(), badgeHeight);
            out.actions = QPoint(end - badgeSpan() - lineSpacing - static_cast<int>(actions_.size()) * actionSize, (line - actionSize) / 2);
            out.height = line;
            return out;
        }
        out.wide = false;
        const int titleLeft = numberWidth_ + lineSpacing, titleSpan = std::max(1, span - titleLeft);
        const int firstLine = std::max(numberHeight_, titleHeight_);
        const bool titleFits = titleWidth_ <= titleSpan;
        const int titleHeight = titleFits ? titleHeight_ : std::max(titleHeight_, titleHeightAt(titleSpan));
        out.number = QRect(0, 0, numberWidth_, firstLine);
        out.title = QRect(titleLeft, titleFits ? (firstLine - titleHeight_) / 2 : 0, titleFits ? titleWidth_ : titleSpan, titleHeight);
        int y = std::max(firstLine, out.title.bottom() + 1);
        const int toolsHeight = std::max(badgeHeight, editable_ ? actionSize : 0);
        const int tools = toolsWidth();
        int row = -1, rowHeight = toolsHeight;  // the line the buttons and badge take, and its height
        if (policy_) {
            const int policyWidth = std::min(policyWidth_, span);
            const int policyHeight = policyWidth == policyWidth_ ? chipHeight_ : chipHeightAt(policyWidth);
            if (titleFits && out.title.right() + 1 + lineSpacing + policyWidth_ <= span) {
                out.policy = QRect(out.title.right() + 1 + lineSpacing, (firstLine - chipHeight_) / 2, policyWidth_, chipHeight_);
            } else if (policyWidth + lineSpacing + tools <= span) {
                // The chip and the tools share the next line.
                row = y + rowSpacing;
                rowHeight = std::max(policyHeight, toolsHeight);
                out.policy = QRect(0, row + (rowHeight - policyHeight) / 2, policyWidth, policyHeight);
            } else {
                out.policy = QRect(0, y + rowSpacing, policyWidth, policyHeight);
                y = out.policy.bottom() + 1;
            }
        }
        if (row < 0) row = y + rowSpacing;
        const int from = std::max(0, span - tools);
        out.actions = QPoint(from, row + (rowHeight - actionSize) / 2);
        out.badge = QRect(from + tools - badgeSpan(), row + (rowHeight - badgeHeight) / 2, badgeSpan(), badgeHeight);
        out.height = row + rowHeight;
        return out;
    }
    // The title's height broken at this width; the few widths asked are remembered.
    int titleHeightAt(int width) const {
        for (const auto& [w, h] : titleHeights_)
            if (w == width) return h;
        const int h = brokenHeight(titleFont_, title_, width);
        if (titleHeights_.size() >= 6) titleHeights_.erase(titleHeights_.begin());
        titleHeights_.emplace_back(width, h);
        return h;
    }
    int chipHeightAt(int width) const {
        return brokenHeight(chipFont_, policy_ ? policy_->text : QString(), width - 2 * chipPadX - chipIndent_) + 2 * chipPadY;
    }

    static QFont sized(QFont font, double points, bool bold) {
        font.setPointSizeF(points);
        font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
        return font;
    }
    // A one-line label's text size.
    static QSize textSize(const QFont& font, const QString& text) {
        return QFontMetrics(font).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, text).size();
    }
    void measureFonts() {
        const QFont base = font();
        numberFont_ = sized(base, 10.5, true);
        titleFont_ = sized(base, 12.5, true);
        summaryFont_ = sized(base, 11.5, false);
        chipFont_ = sized(base, 10.5, false);
        summary_.set(summary_.text(), summaryFont_);
        titleHeights_.clear();
        const QSize number = textSize(numberFont_, number_), title = textSize(titleFont_, title_);
        numberWidth_ = number.width();
        titleWidth_ = title.width();
        numberHeight_ = number.height();
        titleHeight_ = title.height();
        const QFontMetrics metrics(base);
        // A missing icon keeps the place an empty label takes: one average character by one line.
        blankIcon_ = QSize(metrics.averageCharWidth(), metrics.lineSpacing());
        // A rounded chip is indented as a framed label is: by an "x" in all, half of it before the text.
        chipIndent_ = QFontMetrics(chipFont_).horizontalAdvance(u'x');
        chipHeight_ = textSize(chipFont_, QStringLiteral("0")).height() + 2 * chipPadY;
        policyWidth_ = policy_ ? chipWidth(*policy_) : 0;
        badgeWidth_ = badge_ ? chipWidth(*badge_) : 0;
    }
    QSize iconSize() const { return icon_.isNull() ? blankIcon_ : icon_.deviceIndependentSize().toSize(); }
    int chipWidth(const Chip& c) const { return textSize(chipFont_, c.text).width() + 2 * chipPadX + chipIndent_; }
    // Outline, margins, icon and its spacing: the card's width beside its column.
    int outside() const { return 2 * (outline_ + marginX) + iconSize().width() + iconSpacing; }
    int lineHeight() const {
        return std::max({numberHeight_, titleHeight_, policy_ || badge_ ? chipHeight_ : checkSize, editable_ ? actionSize : 0});
    }
    // The room of the buttons is kept while they are hidden, so that a hover never moves the text.
    int lineWidth() const {
        int w = numberWidth_ + lineSpacing + titleWidth_ + lineSpacing;  // up to the stretch before the badge
        if (policy_) w += policyWidth_ + lineSpacing;
        if (editable_) w += static_cast<int>(actions_.size()) * actionSize + lineSpacing;
        w += lineSpacing + badgeSpan();
        return w;
    }
    // Repaints the card where it shows (a card scrolled out of sight is drawn when it comes back); asks
    // its slot for a new geometry only when a size it answers changed.
    void changed() {
        // The height at the card's width first: a summary that fits there is measured by that one layout.
        const int height = width() > 0 ? heightForWidth(width()) : -1;
        const Sizes now{sizeHint(), minimumSizeHint(), width(), height};
        if (!(now == sizes_)) {
            sizes_ = now;
            updateGeometry();
        }
        placeActions();
        if (isVisible() && !visibleRegion().isEmpty()) update();
    }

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
    QPixmap icon_;
    QString number_, title_;
    WrappedText summary_{true};
    mutable std::vector<std::pair<int, int>> titleHeights_;
    std::optional<Chip> policy_, badge_;
    int outline_ = 1;
    QColor outlineColor_ = color(T::hairline);
    QFont numberFont_, titleFont_, summaryFont_, chipFont_;
    int numberWidth_ = 0, titleWidth_ = 0, numberHeight_ = 0, titleHeight_ = 0, chipHeight_ = 0, chipIndent_ = 0, policyWidth_ = 0, badgeWidth_ = 0;
    QSize blankIcon_;
    Sizes sizes_;
};

// Holds one card (or a loop's block) at the height the slot's width gives it. A change inside the card
// that leaves its height and its preferred widths as they were ends here, and the list around it is not
// laid out again: with the cards straight in the list, any change in one card lays out every card.
class CardSlot : public QWidget {
  public:
    CardSlot(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
        child_->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        measure();
    }
    QSize sizeHint() const override { return {hint_, height_}; }
    QSize minimumSizeHint() const override { return {minimum_, height_}; }

  protected:
    bool event(QEvent* e) override {
        // Posted when the child's size hints changed.
        if (e->type() == QEvent::LayoutRequest) {
            remeasure();
            return true;
        }
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent*) override { remeasure(); }
    void showEvent(QShowEvent*) override { remeasure(); }  // changes made while hidden post nothing

  private:
    void remeasure() {
        if (measure()) updateGeometry();
    }
    // Places the child across the slot's width; true when what the slot asks of its list changed.
    bool measure() {
        const QSize hint = child_->sizeHint();
        const int minimum = child_->minimumSizeHint().width();
        const int width = this->width() > 0 ? this->width() : hint.width();
        const int height = std::max(child_->hasHeightForWidth() ? child_->heightForWidth(width) : hint.height(), child_->minimumHeight());
        if (child_->geometry() != QRect(0, 0, this->width(), height)) child_->setGeometry(0, 0, this->width(), height);
        const bool changed = hint.width() != hint_ || minimum != minimum_ || height != height_;
        hint_ = hint.width();
        minimum_ = minimum;
        height_ = height;
        return changed;
    }
    QWidget* child_;
    int hint_ = -1, minimum_ = -1, height_ = -1;
};

StepCard* stepCard(QFrame* frame) { return static_cast<StepCard*>(frame); }

// A card is one element for assistive technologies: a button named after its step, valued by its
// summary and its errors, selected with its step, whose actions select, move, duplicate and delete it.
// Its buttons are not exposed separately: the actions stand for them, on every card, hovered or not.
class StepCardAccessible : public QAccessibleWidget {
  public:
    explicit StepCardAccessible(StepCard* card) : QAccessibleWidget(card, QAccessible::Button) {}
    StepCard* card() const { return static_cast<StepCard*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return card()->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = card()->selected();
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QStringList actionNames() const override {
        QStringList names{QAccessibleActionInterface::pressAction()};
        for (const auto a : StepCard::allActions) names << qs(StepCard::actionName(a));
        return names;
    }
    QString localizedActionDescription(const QString& name) const override {
        return name == QAccessibleActionInterface::pressAction() ? qs(AT("Select the step")) : name;
    }
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::pressAction()) return card()->select();
        for (const auto a : StepCard::allActions)
            if (name == qs(StepCard::actionName(a))) return card()->perform(a);
    }
};

void installCardAccessibility() {
    static const bool installed = [] {
        // A card has no meta-object of its own: it is asked for under its base class's name.
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key == QLatin1String("QFrame"))
                if (auto* card = dynamic_cast<StepCard*>(object)) return new StepCardAccessible(card);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace

const char* FlowCanvas::mimeType() { return "text/x-zelk-workflow-item"; }

DiduzUI::Signal<>& FlowCanvas::stepAdded() {
    static DiduzUI::Signal<> signal;
    return signal;
}

FlowCanvas::FlowCanvas(std::shared_ptr<AutomationModel> model, QWidget* parent) : QScrollArea(parent), model_(std::move(model)) {
    installCardAccessibility();
    setObjectName("automation-flow");
    setAccessibleName(qs(AT("Workflow steps")));
    setWidgetResizable(true);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QScrollArea { background: %1; }").arg(css(T::canvas)));
    rebuild();
}

QMenu* FlowCanvas::addStepMenu(const std::shared_ptr<AutomationModel>& model, std::optional<IndexPath> inside, QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (std::size_t c = 0; c < DA::stepCategoryCount; ++c) {
        const auto category = static_cast<DA::StepCategory>(c);
        menu->addSection(qs(AT(DA::toString(category))));
        for (const auto kind : DA::allStepKinds()) {
            if (DA::category(kind) != category || (inside && kind == DA::StepKind::forEachFile)) continue;
            QAction* a = menu->addAction(DiduzUI::symbolIcon(DA::systemImage(kind)), qs(AT(DA::title(kind))));
            a->setObjectName(qs("automation-add-" + std::string(DA::toString(kind))));
            QObject::connect(a, &QAction::triggered, menu, [model, kind, inside] {
                model->addStep(kind, inside);
                stepAdded().emit();
            });
        }
    }
    return menu;
}

std::map<IndexPath, FlowCanvas::Findings> FlowCanvas::currentFindings() const {
    std::map<IndexPath, Findings> out;
    for (const auto& d : model_->diagnostics) {
        if (!d.path) continue;
        auto& f = out[*d.path];
        ++(d.severity == DA::WorkflowDiagnostic::Severity::error ? f.errors : f.warnings);
        f.messages.push_back(d.message);
    }
    return out;
}

std::optional<FlowCanvas::CardView> FlowCanvas::cardView(const QWidget* card) {
    const auto* c = dynamic_cast<const StepCard*>(card);
    if (!c) return std::nullopt;
    return CardView{c->texts(), c->selected(), c->actionsShown(), c->dropTargeted(), str(c->badgeTip()), str(c->accessibleValue()), c->boxes()};
}

// The step's own texts: its summary, its error policy and the name assistive technologies read.
void FlowCanvas::show(Card& c, const DA::WorkflowItem& item) {
    c.title = AT(item.step.title());
    c.summary = item.step.summary();
    auto* card = stepCard(c.frame);
    const QString summary = qs(item.step.summary());
    card->setSummary(summary);
    std::optional<StepCard::Chip> policy;
    if (item.onError) {
        // A step that carries on past its error is the one to notice: its chip is in the warning colour.
        const bool carriesOn = item.onError == DA::ErrorPolicy::continue_;
        policy = StepCard::Chip{qs(carriesOn ? AT("Continues on error") : AT("Stops on error")), color(carriesOn ? T::warning : T::textSecondary), false};
    }
    card->setPolicy(policy);
    // What the card draws is read out with its name.
    const QString description = policy ? summary + "\n" + policy->text : summary;
    if (card->accessibleDescription() != description) card->setAccessibleDescription(description);
    showValue(c);
}

// The card's accessible value: its summary, and its errors when it has some.
void FlowCanvas::showValue(Card& c) {
    auto* card = stepCard(c.frame);
    std::string value = c.summary;
    if (c.findings.errors > 0) value += ". " + AT("%d problem(s)", {static_cast<long long>(c.findings.errors)});
    card->setAccessibleValue(qs(value));
}

// The outline (selected, has errors), the findings' badge and the accessible name.
void FlowCanvas::showState(Card& c, const IndexPath& path, bool selected, const Findings& findings) {
    auto* card = stepCard(c.frame);
    const bool errors = findings.errors > 0;
    // Errors first, then warnings; warnings never colour the outline.
    std::optional<StepCard::Chip> badge;
    if (errors) badge = StepCard::Chip{qs(std::to_string(findings.errors)), color(T::danger), true};
    else if (findings.warnings > 0) badge = StepCard::Chip{qs(std::to_string(findings.warnings)), color(T::warning), true};
    card->setBadge(badge);
    std::string tip;
    for (const auto& m : findings.messages) tip += (tip.empty() ? "" : "\n") + m;
    card->setBadgeTip(qs(findings.messages.empty() ? AT("No problem found") : tip));
    card->setOutline(selected ? 2 : 1, selected ? color(T::accent) : errors ? color(T::danger, 0.55) : color(T::hairline));
    c.selected = selected;
    c.findings = findings;
    const QString name = qs(AT("Step %@: %@", {pathLabel(path), c.title}));
    if (c.frame->accessibleName() != name) c.frame->setAccessibleName(name);
    showValue(c);
}

QWidget* FlowCanvas::card(const DA::WorkflowItem& item, const IndexPath& path, QWidget* parent) {
    auto* card = new StepCard(model_, item, path, parent);
    card->setObjectName(qs("automation-step-" + pathName(path)));
    card->setFocusPolicy(Qt::NoFocus);
    Card& c = cards_[path];
    c = Card{};
    c.frame = card;
    const auto found = findings_.find(path);
    show(c, item);
    showState(c, path, model_->selectedPath == path, found == findings_.end() ? Findings{} : found->second);
    if (item.step.kind() != DA::StepKind::forEachFile) return card;

    // A loop: its card on top, its body indented below, inside one block.
    auto* block = new QFrame(parent);
    block->setObjectName(qs("automation-loop-" + pathName(path)));
    block->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px dashed %3; border-radius: 12px; }")
                             .arg(block->objectName(), css(T::accentSecondary, 0.05), css(T::accentSecondary, 0.5)));
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(6, 6, 6, 8);
    v->setSpacing(6);
    card->setParent(block);
    v->addWidget(card);
    auto* body = new QWidget(block);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(22, 0, 0, 0);
    bodyLayout->addWidget(list(item.step.items(), path, body));
    v->addWidget(body);
    return block;
}

QWidget* FlowCanvas::list(const std::vector<DA::WorkflowItem>& items, const IndexPath& container, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        IndexPath path = container;
        path.push_back(static_cast<std::int64_t>(i));
        if (i > 0) {
            auto* connector = new QFrame(w);
            connector->setFixedSize(2, 14);
            connector->setStyleSheet(QStringLiteral("background: %1;").arg(css(T::hairline)));
            v->addWidget(connector, 0, Qt::AlignHCenter);
        }
        v->addWidget(new CardSlot(card(items[i], path, w), w));
    }
    // The end of the list: drops land after the last card, and the add-step button adds there.
    IndexPath end = container;
    end.push_back(static_cast<std::int64_t>(items.size()));
    auto* tail = new DropTarget(model_, end, w);
    auto* h = new QHBoxLayout(tail);
    h->setContentsMargins(0, 8, 0, 4);
    auto* add = new QToolButton(tail);
    const bool inside = !container.empty();
    add->setObjectName(inside ? "automation-add-step-inside" : "automation-add-step");
    add->setText(qs(inside ? AT("Add step inside") : AT("Add step")));
    add->setAccessibleName(add->text());
    add->setIcon(DiduzUI::symbolIcon("plus"));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setPopupMode(QToolButton::InstantPopup);
    add->setMenu(addStepMenu(model_, inside ? std::optional<IndexPath>(container) : std::nullopt, add));
    add->setEnabled(model_->isEditable());
    add->setVisible(model_->isEditable());  // a template takes no step
    h->addStretch(1);
    h->addWidget(add);
    h->addStretch(1);
    v->addWidget(tail);
    return w;
}

void FlowCanvas::refreshCards(const std::vector<IndexPath>& changed) {
    const Workflow* w = model_->workflow();
    if (!w) return;
    for (const auto& path : changed) {
        const auto it = cards_.find(path);
        const auto* item = WorkflowEditing::itemAt(*w, path);
        if (it == cards_.end() || !item) return rebuild();  // a card the canvas does not hold: built again
        show(it->second, *item);
    }
    // Only the cards whose findings changed, whose outline changed, get their state again.
    auto findings = currentFindings();
    std::set<IndexPath> touched;
    for (const auto& [path, f] : findings)
        if (const auto old = findings_.find(path); old == findings_.end() || !(old->second == f)) touched.insert(path);
    for (const auto& [path, f] : findings_)
        if (!findings.contains(path)) touched.insert(path);
    if (selected_ != model_->selectedPath) {
        if (selected_) touched.insert(*selected_);
        if (model_->selectedPath) touched.insert(*model_->selectedPath);
    }
    findings_ = std::move(findings);
    selected_ = model_->selectedPath;
    for (const auto& path : touched) {
        const auto it = cards_.find(path);
        if (it == cards_.end()) continue;  // a finding about no card, or nothing selected
        const auto f = findings_.find(path);
        showState(it->second, path, selected_ == path, f == findings_.end() ? Findings{} : f->second);
    }
}

void FlowCanvas::rebuild() {
    cards_.clear();
    findings_ = currentFindings();
    selected_ = model_->selectedPath;
    auto* content = new QWidget;
    content->setObjectName("automation-flow-content");
    content->setStyleSheet(QStringLiteral("QWidget#automation-flow-content { background: %1; }").arg(css(T::canvas)));
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(24, 20, 24, 20);
    const Workflow* w = model_->workflow();
    if (!w) {
        auto* none = new QWidget(content);
        auto* nv = new QVBoxLayout(none);
        nv->setSpacing(10);
        auto* mark = new QLabel(none);
        mark->setPixmap(symbolPixmap("flowchart", T::textTertiary, 34));
        nv->addWidget(mark, 0, Qt::AlignHCenter);
        nv->addWidget(label(AT("Choose a workflow, or create one from a template."), 13, T::textSecondary, false, none), 0, Qt::AlignHCenter);
        v->addStretch(1);
        v->addWidget(none, 0, Qt::AlignCenter);
    } else {
        auto* column = new QWidget(content);
        column->setMaximumWidth(560);
        auto* cv = new QVBoxLayout(column);
        cv->setContentsMargins(0, 0, 0, 0);
        cv->setSpacing(0);
        // The header: what the workflow does and what it asks for when it starts.
        if (!w->summary.empty()) {
            auto* summary = label(w->summary, 12, T::textSecondary, false, column);
            summary->setObjectName("automation-flow-summary");
            summary->setWordWrap(true);
            cv->addWidget(summary);
            cv->addSpacing(6);
        }
        if (!w->parameters.empty()) {
            // The chips flow onto further lines in a narrow canvas, each whole.
            auto* asks = new DiduzUI::FlowLayout(5, 4);
            asks->addWidget(label(AT("Asks for"), 11, T::textTertiary, false, column));
            for (std::size_t i = 0; i < w->parameters.size() && i < 5; ++i) asks->addWidget(new WrappingChip(w->parameters[i].label, T::accentSecondary, column));
            if (w->parameters.size() > 5) asks->addWidget(label("+" + std::to_string(w->parameters.size() - 5), 11, T::textTertiary, false, column));
            cv->addLayout(asks);
        }
        if (!w->summary.empty() || !w->parameters.empty()) cv->addSpacing(12);
        if (w->steps.empty()) {
            auto* empty = new QFrame(column);
            empty->setObjectName("automation-flow-empty");
            empty->setStyleSheet(QStringLiteral("QFrame#automation-flow-empty { border: 1px dashed %1; border-radius: 14px; }").arg(css(T::hairline)));
            auto* ev = new QVBoxLayout(empty);
            ev->setContentsMargins(24, 24, 24, 24);
            ev->setSpacing(6);
            auto* first = label(AT("This workflow has no step yet."), 13, T::textPrimary, true, empty);
            auto* hint = label(AT("Start with an input step: open a workbook, import a file, or work on the open workbook."), 12, T::textSecondary, false, empty);
            hint->setWordWrap(true);
            hint->setAlignment(Qt::AlignHCenter);
            ev->addWidget(first, 0, Qt::AlignHCenter);
            ev->addWidget(hint);
            cv->addWidget(empty);
            cv->addSpacing(12);
        }
        cv->addWidget(list(w->steps, {}, column));
        if (!model_->isEditable()) {
            // A built-in template: read as it is, copied to be changed.
            auto* hint = new QHBoxLayout;
            hint->setSpacing(8);
            auto* lock = new QLabel(column);
            lock->setPixmap(symbolPixmap("lock", T::textTertiary, 12));
            hint->addStretch(1);
            hint->addWidget(lock);
            hint->addWidget(label(AT("Templates are read-only."), 12, T::textSecondary, false, column));
            auto* copy = new QPushButton(qs(AT("Duplicate to edit")), column);
            copy->setObjectName("automation-duplicate-template");
            QObject::connect(copy, &QPushButton::clicked, copy, [model = model_] {
                QMetaObject::invokeMethod(qApp, [=] { model->duplicateSelected(); }, Qt::QueuedConnection);
            });
            hint->addWidget(copy);
            hint->addStretch(1);
            cv->addSpacing(8);
            cv->addLayout(hint);
        }
        // Centred by stretches rather than by alignment: the layout then asks the cards' heights at
        // the width they get, one width, so the heights Qt keeps for every card stay valid when one
        // card changes (asked at two widths, every card's text would be laid out again after each edit).
        auto* centred = new QHBoxLayout;
        centred->setSpacing(0);
        centred->addStretch(1);
        centred->addWidget(column);
        centred->addStretch(1);
        v->addLayout(centred);
    }
    v->addStretch(1);
    setWidget(content);  // deletes the previous content
}

bool FlowCanvas::isCanvasKey(const QKeyEvent* event) {
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
    return (vertical && (mods == Qt::ControlModifier || mods == (Qt::AltModifier | Qt::ShiftModifier))) ||
           (key == Qt::Key_D && mods == Qt::ControlModifier) || (key == Qt::Key_Backspace && mods == Qt::ControlModifier) ||
           (key == Qt::Key_Delete && mods == Qt::NoModifier) || (key == Qt::Key_Insert && mods == Qt::NoModifier);
}

bool FlowCanvas::event(QEvent* event) {
    // The window's own shortcuts (Ctrl+D fills down in the grid) give way to the canvas's while it has
    // the focus.
    if (event->type() == QEvent::ShortcutOverride && isCanvasKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QScrollArea::event(event);
}

void FlowCanvas::keyPressEvent(QKeyEvent* event) {
    const Workflow* w = model_->workflow();
    const auto mods = event->modifiers();
    const bool up = event->key() == Qt::Key_Up, down = event->key() == Qt::Key_Down;
    if (!w) return QScrollArea::keyPressEvent(event);
    const auto flat = w->flattened();
    const auto at = model_->selectedPath;
    if ((up || down) && mods == Qt::ControlModifier) {
        // Through every step in document order, loop bodies included.
        std::size_t index = 0;
        bool found = false;
        for (std::size_t i = 0; i < flat.size(); ++i)
            if (at && IndexPath(flat[i].path.begin(), flat[i].path.end()) == *at) {
                index = i;
                found = true;
            }
        if (flat.empty()) return;
        std::size_t next = !found ? 0 : up ? (index == 0 ? 0 : index - 1) : std::min(index + 1, flat.size() - 1);
        model_->selectStep(IndexPath(flat[next].path.begin(), flat[next].path.end()));
        return;
    }
    if (event->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
        // The add-step menu of the top level, from the keyboard.
        if (auto* add = findChild<QToolButton*>("automation-add-step"); add && add->isEnabled()) add->showMenu();
        return;
    }
    if (!at) return QScrollArea::keyPressEvent(event);
    if ((up || down) && mods == (Qt::AltModifier | Qt::ShiftModifier)) return model_->moveStep(*at, up ? -1 : 1);
    if (event->key() == Qt::Key_D && mods == Qt::ControlModifier) return model_->duplicateStep(*at);
    if ((event->key() == Qt::Key_Backspace && mods == Qt::ControlModifier) || (event->key() == Qt::Key_Delete && mods == Qt::NoModifier))
        return model_->removeStep(*at);
    QScrollArea::keyPressEvent(event);
}

}  // namespace FeatureAutomation
