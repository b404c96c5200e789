/*
 * Draws one step of a workflow on the canvas and turns clicks, drags and buttons into calls on the
 * model. Number, title, chips, check mark and summary are painted boxes, and only the action
 * buttons are child widgets. Painting, hit testing, button geometry and height all get their boxes
 * from place() for the same span, so they agree. Setters store a value, measure it and then call
 * changed(), which asks for a new layout only if a size differs. Edits of the workflow are queued,
 * because they rebuild the canvas and the card with it.
 */
#include "FeatureAutomation/Views/Workflows/StepCard.hpp"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>

#include <cmath>

#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureAutomation/Views/Workflows/FlowCanvas.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace DA = DiduzAutomation;
namespace T = DiduzUI::ZELK::Tokens;
using namespace WorkflowKit;
using CardText::brokenHeight;
using CardText::drawBroken;

namespace {

// Text broken onto lines at word boundaries, and inside a word only where the word alone is wider than
// the line: a narrow card shows every word of a title or a chip, none cut off at its edge.
QTextOption brokenOption() {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}
// Lays the text out at `width` (at least one pixel) and answers its height.
qreal layOutBroken(QTextLayout& layout, int width) {
    // The option has to be set before the layout begins, as it decides where the lines break.
    layout.setTextOption(brokenOption());
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A narrow card can leave a width of zero or less, which is raised to one pixel so that
        // the text is still laid out.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

}  // namespace

namespace CardText {

// Measures with the same layout that drawBroken() paints. The result holds only if both get the
// same font and width.
int brokenHeight(const QFont& font, const QString& text, int width) {
    QTextLayout layout(text, font);
    // Line heights are fractional, so the sum is rounded up: 33.4 needs 34 pixels, and cutting it
    // to 33 would clip the last line.
    return static_cast<int>(std::ceil(layOutBroken(layout, width)));
}
// Draws the text in the painter's font and pen from the box's top left, as brokenHeight measured it.
void drawBroken(QPainter& painter, const QRect& box, const QString& text) {
    // Uses only the position and width of the box. The text is not clipped to its height, so the
    // caller has to size the box with brokenHeight().
    QTextLayout layout(text, painter.font());
    layOutBroken(layout, box.width());
    layout.draw(&painter, box.topLeft());
}

}  // namespace CardText

DropTarget::DropTarget(std::shared_ptr<AutomationModel> model, IndexPath dropPath, QWidget* parent)
    : QFrame(parent), model_(std::move(model)), drop_(std::move(dropPath)) {
    setAcceptDrops(true);
}

// Checks only that the format is present. Whether the data holds a valid ID is decided at the
// drop.
void DropTarget::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasFormat(FlowCanvas::mimeType())) e->acceptProposedAction();
}

void DropTarget::dropEvent(QDropEvent* e) {
    const auto id = Platform::Uuid::fromString(e->mimeData()->data(FlowCanvas::mimeType()).toStdString());
    // Data that does not parse as an ID leaves the event unaccepted and the model untouched.
    if (!id) return;
    e->acceptProposedAction();
    auto model = model_;
    const IndexPath drop = drop_;
    // The drop rebuilds the canvas, this widget included: it is applied once the event is over.
    QMetaObject::invokeMethod(qApp, [model, id = *id, drop] { model->dropStep(id, drop); }, Qt::QueuedConnection);
}

// The base class is initialised first and gets a copy of the path, and only then is the path moved
// into path_. For a card, the place to drop at is therefore its own position.
StepCard::StepCard(std::shared_ptr<AutomationModel> model, const DA::WorkflowItem& item, IndexPath path, QWidget* parent)
    : DropTarget(model, path, parent), id_(item.id), path_(std::move(path)) {
    symbol_ = std::string(DA::systemImage(item.step.kind()));
    tint_ = categoryTint(DA::category(item.step.kind()));
    number_ = qs(pathLabel(path_));
    title_ = qs(AT(item.step.title()));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth(), and a card whose text wraps would
    // keep the height of its one-line form.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Read once: a card made while the workflow is read-only has no buttons for its whole life,
    // and actions_ stays empty.
    editable_ = model_->isEditable();
    if (editable_) makeActions();
    measureFonts();
}

// The translated names also serve as keys, since doAction() of the accessible interface finds an
// action by comparing them. Two actions must therefore not share a name.
std::string StepCard::actionName(Action a) {
    switch (a) {
    case Action::moveUp: return AT("Move up");
    case Action::moveDown: return AT("Move down");
    case Action::duplicate: return AT("Duplicate");
    case Action::remove: return AT("Delete step");
    }
    return {};
}

// Works on the position the step has at the click. The path and the model are copied because the
// card may be gone when the queued call runs.
void StepCard::perform(Action a) {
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

void StepCard::select() {
    if (model_->selectedPath != path_) model_->selectStep(path_);
}

// The value is stored even when no assistive technology is active, so a later query gets the
// current one. Only the notification is skipped.
void StepCard::setAccessibleValue(const QString& value) {
    if (value == value_) return;
    value_ = value;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, value_);
        QAccessible::updateAccessibility(&event);
    }
}

void StepCard::setSummary(const QString& text) {
    if (summary_.set(text, summaryFont_)) changed();
}

void StepCard::setPolicy(std::optional<Chip> chip) {
    if (chip == policy_) return;
    policy_ = std::move(chip);
    // Measured before changed(), which lays the card out with this width. Without a chip the width
    // is 0.
    policyWidth_ = policy_ ? chipWidth(*policy_) : 0;
    changed();
}

void StepCard::setBadge(std::optional<Chip> chip) {
    if (chip == badge_) return;
    badge_ = std::move(chip);
    badgeWidth_ = badge_ ? chipWidth(*badge_) : 0;
    changed();
}

void StepCard::setOutline(int width, const QColor& color) {
    if (width == outline_ && color == outlineColor_) return;
    // The outline takes room inside the card: going from 1 to 2 moves the content by one pixel and
    // adds two to the height. That is why this ends in changed() and not in a mere repaint.
    outline_ = width;
    outlineColor_ = color;
    showActions();
    changed();
}

// Keeps the order and the conditions of boxes(), so that entry i here is the text in box i there.
// A change to one needs the same change in the other.
std::vector<std::string> StepCard::texts() const {
    std::vector<std::string> out{str(number_), str(title_)};
    if (policy_) out.push_back(str(policy_->text));
    if (badge_) out.push_back(str(badge_->text));
    out.push_back(str(summary_.text()));
    return out;
}

// Answers the boxes in card coordinates as laid out left to right, without the mirroring that
// painting applies in a right-to-left layout.
std::vector<QRect> StepCard::boxes() const {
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

// The card may shrink until it holds just the tools, or the number with about three characters of
// the title, whichever is wider, but it never asks for more than its one-line width. With 47 for
// the title part, 120 for the tools and 260 for the line, the result is 120 plus outside().
QSize StepCard::minimumSizeHint() const {
    const int title = numberWidth_ + lineSpacing + 3 * QFontMetrics(titleFont_).averageCharWidth();
    return {outside() + std::min(lineWidth(), std::max(toolsWidth(), title)), heightForWidth(-1)};
}

// A negative width means no limit and gives the height of the one-line form. Otherwise the taller
// of the icon and the text column counts: with a first part of 22, a spacing of 4, a summary of 30
// and an icon of 28 that is 56, to which outline and margin are added at top and bottom.
int StepCard::heightForWidth(int width) const {
    const int span = width < 0 ? -1 : width - outside();
    const int column = width < 0 ? summary_.sizeHint().height() : summary_.heightForWidth(span);
    return 2 * (outline_ + marginY) + std::max(iconSize().height(), place(span).height + columnSpacing + column);
}

void StepCard::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        // The press position is kept for mouseMoveEvent(), which measures from it whether a drag
        // has begun.
        press_ = e->position().toPoint();
        select();
    }
}

void StepCard::dragEnterEvent(QDragEnterEvent* e) {
    if (!editable_ || !e->mimeData()->hasFormat(FlowCanvas::mimeType())) return e->ignore();
    setDropTargeted(true);
    e->acceptProposedAction();
}

void StepCard::dragLeaveEvent(QDragLeaveEvent* e) {
    setDropTargeted(false);
    DropTarget::dragLeaveEvent(e);
}

void StepCard::dropEvent(QDropEvent* e) {
    // A drop is not followed by a leave event, so the highlight has to be cleared here as well,
    // before any of the early exits.
    setDropTargeted(false);
    const auto id = Platform::Uuid::fromString(e->mimeData()->data(FlowCanvas::mimeType()).toStdString());
    // A card dropped on itself is refused, since the step is already there.
    if (!editable_ || !id || *id == id_) return e->ignore();
    DropTarget::dropEvent(e);
}

void StepCard::enterEvent(QEnterEvent* e) {
    hover_ = true;
    showActions();
    DropTarget::enterEvent(e);
}

void StepCard::leaveEvent(QEvent* e) {
    hover_ = false;
    showActions();
    DropTarget::leaveEvent(e);
}

bool StepCard::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // Only the badge has a tip, and without a badge the same rectangle is that of the check
        // mark. Passing the rectangle lets Qt hide the tip once the pointer leaves it.
        if (badgeRect().contains(help->pos())) QToolTip::showText(help->globalPos(), badgeTip_, this, badgeRect());
        else QToolTip::hideText();
        return true;
    }
    return DropTarget::event(e);
}

void StepCard::mouseMoveEvent(QMouseEvent* e) {
    // A drag starts once the pointer has moved the platform's drag distance, counted as horizontal
    // plus vertical way. With a distance of 10, a move of 6 and 3 is still a click and a move of 6
    // and 4 starts the drag.
    if (!(e->buttons() & Qt::LeftButton) || (e->position().toPoint() - press_).manhattanLength() < QApplication::startDragDistance())
        return;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    // The drag carries the step's ID rather than its path, so it names the same step even if
    // positions shift. The drag object takes ownership of the data.
    mime->setData(FlowCanvas::mimeType(), QByteArray::fromStdString(id_.string()));
    drag->setMimeData(mime);
    drag->setPixmap(grab());
    drag->exec(Qt::MoveAction);
}

void StepCard::changeEvent(QEvent* e) {
    if (e->type() == QEvent::FontChange) {
        // The widths and heights that place() works with belong to the old font, so they are
        // measured again before changed() uses them.
        measureFonts();
        changed();
    }
    DropTarget::changeEvent(e);
}

void StepCard::resizeEvent(QResizeEvent* e) {
    // The sizes a later change is compared with are the ones at this width.
    sizes_ = {sizeHint(), minimumSizeHint(), width(), heightForWidth(width())};
    placeActions();
    DropTarget::resizeEvent(e);
}

void StepCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A card a drag is over takes its category's colour, as strong as a selected card's outline.
    const int stroke = dropTargeted_ ? std::max(outline_, 2) : outline_;
    // A pen is centred on its path, so the rectangle is inset by half the stroke to keep the
    // outline inside the widget. The radius shrinks by as much, and the outer corner stays at 10:
    // a stroke of 2 gives an inset of 1 and a radius of 9.
    const double half = stroke / 2.0;
    p.setPen(QPen(dropTargeted_ ? tint_ : outlineColor_, stroke));
    p.setBrush(color(T::surface));
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 10 - half, 10 - half);
    // Offsets use outline_ and not the stroke, so the content does not jump when a drag thickens
    // the outline. They must match those in boxes(), badgeRect() and placeActions().
    const int left = outline_ + marginX, top = outline_ + marginY, right = width() - outline_ - marginX;
    // Placed left to right, mirrored in a right-to-left layout as a row of labels would be.
    const auto at = [&](const QRect& r) { return QStyle::visualRect(layoutDirection(), rect(), r); };
    // The tile stands at the middle of the card's height, as the row's items do.
    paintIconTile(p, at(QRect(QPoint(left, (height() - tileSize) / 2), iconSize())).toRectF(), symbol_,
                  tint_);
    const int column = left + iconSize().width() + iconSpacing, span = right - column;
    const Placement place = this->place(span);
    // Boxes from place() are relative to the text column. They are moved into the card first and
    // mirrored afterwards, because mirroring works on the whole card's width.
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
        // Scales the tint's own alpha: an opaque tint gives 41 of 255 for a filled chip and 23 for
        // a plain one.
        p.setBrush(QColor(c.tint.red(), c.tint.green(), c.tint.blue(), qRound(c.tint.alpha() * (c.filled ? 0.16 : 0.09))));
        p.drawRoundedRect(moved(box), 8, 8);
        p.setFont(chipFont_);
        p.setPen(c.tint);
        const QRect inside = box.adjusted(chipPadX + chipIndent_ / 2, chipPadY, -chipPadX, -chipPadY);
        // A box taller than a one-line chip means that place() had to break the text, so it is
        // drawn broken too.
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
        // The points are fractions of the disc's width, so the tick scales with it. For a disc 15
        // wide it runs through (4.2, 7.8), (6.6, 10.2) and (10.95, 5.4), with a pen of 15 / 8 =
        // 1.875.
        p.drawPolyline(QPolygonF{o + QPointF(s * 0.28, s * 0.52), o + QPointF(s * 0.44, s * 0.68), o + QPointF(s * 0.73, s * 0.36)});
    }
    p.setFont(summaryFont_);
    p.setPen(color(T::textSecondary));
    summary_.draw(p, at(QRect(column, top + place.height + columnSpacing, span, summary_.heightForWidth(span))));
}

void StepCard::makeActions() {
    static constexpr std::pair<const char*, const char*> looks[] = {
        {"arrow.up", "Move up (Alt+Shift+Up)"}, {"arrow.down", "Move down (Alt+Shift+Down)"},
        {"plus.square.on.square", "Duplicate (Ctrl+D)"}, {"trash", "Delete step (Delete)"}};
    static constexpr const char* ids[] = {"move-up", "move-down", "duplicate", "delete"};
    // The looks, the IDs and allActions are matched by index, so a new action has to be added at
    // the same place in each.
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

void StepCard::setDropTargeted(bool on) {
    if (on == dropTargeted_) return;
    dropTargeted_ = on;
    // The highlight changes no size, so a repaint is enough.
    update();
}

void StepCard::showActions() {
    const bool show = editable_ && (hover_ || selected());
    for (auto* b : actions_) b->setVisible(show);
}

void StepCard::placeActions() {
    if (actions_.empty()) return;
    // The buttons stand side by side without a gap, each mirrored on its own: from x = 200 with a
    // size of 22 they are placed at 200, 222, 244 and 266.
    const int left = outline_ + marginX + iconSize().width() + iconSpacing, top = outline_ + marginY;
    const Placement place = this->place(width() - outline_ - marginX - left);
    QPoint at = place.actions + QPoint(left, top);
    for (auto* b : actions_) {
        b->setGeometry(QStyle::visualRect(layoutDirection(), rect(), QRect(at, QSize(actionSize, actionSize))));
        at.rx() += actionSize;
    }
}

QRect StepCard::badgeRect() const {
    const int left = outline_ + marginX + iconSize().width() + iconSpacing, top = outline_ + marginY;
    const Placement place = this->place(width() - outline_ - marginX - left);
    return QStyle::visualRect(layoutDirection(), rect(), place.badge.translated(left, top));
}

// Computes the boxes relative to the text column's top left. If the whole line fits, everything
// stands on it, with the buttons and badge at the right end. Otherwise the title wraps beside the
// number, and the buttons and badge take a line below. The policy chip goes to the first place
// with room: beside a title that did not wrap, beside the buttons and badge, or on a line of its
// own.
StepCard::Placement StepCard::place(int span) const {
    Placement out;
    const int badgeHeight = badge_ ? chipHeight_ : checkSize;
    if (span < 0 || lineWidth() <= span) {
        const int line = lineHeight();
        out.number = QRect(0, 0, numberWidth_, line);
        out.title = QRect(numberWidth_ + lineSpacing, 0, titleWidth_, line);
        out.policy = QRect(out.title.right() + 1 + lineSpacing, (line - chipHeight_) / 2, policyWidth_, chipHeight_);
        // For an unlimited span the line ends at its natural width. With an end of 300, a badge of
        // 15, a spacing of 6 and four buttons of 22, the badge starts at 285 and the buttons at
        // 300 - 15 - 6 - 88 = 191.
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
    // QRect::bottom() is the last row inside the rectangle, so the next free one is one further.
    // The same holds for right() in the tests below.
    int y = std::max(firstLine, out.title.bottom() + 1);
    const int toolsHeight = std::max(badgeHeight, editable_ ? actionSize : 0);
    const int tools = toolsWidth();
    int row = -1, rowHeight = toolsHeight;  // the line the buttons and badge take, and its height
    if (policy_) {
        // A chip wider than the column is cut to the span and gets the height of its broken text.
        // One that fits keeps its single line.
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
    // Still negative unless the policy chip has already opened the shared line, so the buttons and
    // badge open one of their own here.
    if (row < 0) row = y + rowSpacing;
    // Tools wider than the span start at the left edge instead of at a negative position.
    const int from = std::max(0, span - tools);
    out.actions = QPoint(from, row + (rowHeight - actionSize) / 2);
    out.badge = QRect(from + tools - badgeSpan(), row + (rowHeight - badgeHeight) / 2, badgeSpan(), badgeHeight);
    out.height = row + rowHeight;
    return out;
}

// Layouts ask for the height at several widths in turn, so the last six results are kept and the
// oldest is dropped for a seventh. They hold for one title font only, which is why measureFonts()
// clears them.
int StepCard::titleHeightAt(int width) const {
    for (const auto& [w, h] : titleHeights_)
        if (w == width) return h;
    const int h = brokenHeight(titleFont_, title_, width);
    if (titleHeights_.size() >= 6) titleHeights_.erase(titleHeights_.begin());
    titleHeights_.emplace_back(width, h);
    return h;
}

int StepCard::chipHeightAt(int width) const {
    // The text is measured half an indent narrower than paintEvent() draws it, so it does not
    // break into more lines on screen than were counted here.
    return brokenHeight(chipFont_, policy_ ? policy_->text : QString(), width - 2 * chipPadX - chipIndent_) + 2 * chipPadY;
}

QFont StepCard::sized(QFont font, double points, bool bold) {
    font.setPointSizeF(points);
    font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    return font;
}

QSize StepCard::textSize(const QFont& font, const QString& text) {
    // No wrap flag is given, so the text is measured on a single line and the large box only gives
    // it room.
    return QFontMetrics(font).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, text).size();
}

void StepCard::measureFonts() {
    const QFont base = font();
    numberFont_ = sized(base, 10.5, true);
    titleFont_ = sized(base, 12.5, true);
    summaryFont_ = sized(base, 11.5, false);
    chipFont_ = sized(base, 10.5, false);
    // Hands the summary its own text again, so that it is laid out in the new font.
    summary_.set(summary_.text(), summaryFont_);
    titleHeights_.clear();
    const QSize number = textSize(numberFont_, number_), title = textSize(titleFont_, title_);
    numberWidth_ = number.width();
    titleWidth_ = title.width();
    numberHeight_ = number.height();
    titleHeight_ = title.height();
    // A rounded chip is indented as a framed label is: by an "x" in all, half of it before the text.
    chipIndent_ = QFontMetrics(chipFont_).horizontalAdvance(u'x');
    // Taken from a fixed sample and not from the chip's own text, so that chips on one line have
    // the same height.
    chipHeight_ = textSize(chipFont_, QStringLiteral("0")).height() + 2 * chipPadY;
    policyWidth_ = policy_ ? chipWidth(*policy_) : 0;
    badgeWidth_ = badge_ ? chipWidth(*badge_) : 0;
}

int StepCard::lineHeight() const {
    // Counts the buttons even while they are hidden, so the card does not grow when the pointer
    // enters it.
    return std::max({numberHeight_, titleHeight_, policy_ || badge_ ? chipHeight_ : checkSize, editable_ ? actionSize : 0});
}

// The least span for the one-line form. A number of 20, a title of 120, a spacing of 6, four
// buttons of 22 and a check mark of 15 give 152, then 246 with the buttons, then 267: at 267 the
// line holds, and at 266 place() breaks it up.
int StepCard::lineWidth() const {
    int w = numberWidth_ + lineSpacing + titleWidth_ + lineSpacing;  // up to the stretch before the badge
    if (policy_) w += policyWidth_ + lineSpacing;
    if (editable_) w += static_cast<int>(actions_.size()) * actionSize + lineSpacing;
    w += lineSpacing + badgeSpan();
    return w;
}

void StepCard::changed() {
    // The height at the card's width first: a summary that fits there is measured by that one layout.
    const int height = width() > 0 ? heightForWidth(width()) : -1;
    const Sizes now{sizeHint(), minimumSizeHint(), width(), height};
    // updateGeometry() makes the parent lay out again, which is costly on a canvas of many cards,
    // so it is called only when a size really differs.
    if (!(now == sizes_)) {
        sizes_ = now;
        updateGeometry();
    }
    // Needed even with equal sizes, since a chip of another width can move the buttons inside an
    // unchanged card.
    placeActions();
    // A card scrolled out of view needs no repaint now, as it is painted when it is exposed.
    if (isVisible() && !visibleRegion().isEmpty()) update();
}

namespace {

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
        // The press action comes first and stands for selecting the step. The edit actions are
        // listed under their translated names, and doAction() accepts exactly these strings and
        // ignores others.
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

}  // namespace

void installCardAccessibility() {
    // The initialiser of a static runs once, so repeated calls do not install a second factory.
    static const bool installed = [] {
        // A card has no meta-object of its own: it is asked for under its base class's name.
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            // Other frames come under the same key, and the cast picks out the cards. A null
            // answer lets Qt go on to its other factories for the rest.
            if (key == QLatin1String("QFrame"))
                if (auto* card = dynamic_cast<StepCard*>(object)) return new StepCardAccessible(card);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace FeatureAutomation
