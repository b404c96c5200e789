/*
 * Builds the widgets, small layouts and modal sheets that panes and dialogs are put together from,
 * and holds the colour, icon and accessibility helpers behind them. The builder functions return
 * widgets owned by their Qt parent, and the bound fields write the user's input straight back into
 * a caller's variable. Style sheets take palette colours as they resolve when the sheet is built,
 * so a styled widget keeps them until it is styled again. The sheets share one piece of state, the
 * grid widget stored on the session: it decides which window a sheet opens on, and the focus goes
 * back to the grid in that window when the sheet closes.
 */
#include "FeatureAudit/Views/PaneKit.hpp"
#include <algorithm>
#include <cmath>

#include <QAbstractSpinBox>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QChildEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/EmptyStateText.hpp"
#include "DiduzUI/Views/GridWidget.hpp"
#include "DiduzUI/Views/HeadingLabel.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"

namespace FeatureAudit {

namespace P = DiduzUI::ZELK::Palette;

const std::vector<std::pair<std::string_view, std::string_view>>& symbolTable() {
    // Built once, on the first call. The views point into string literals, so they stay valid for
    // the whole run. Several symbols may share one theme icon, so the table cannot be read
    // backwards from icon to symbol.
    static const std::vector<std::pair<std::string_view, std::string_view>> table = {
        {"checklist", "edit-find-replace"},
        {"plus", "list-add"},
        {"minus.circle", "list-remove"},
        {"chevron.up", "go-up"},
        {"chevron.down", "go-down"},
        {"pencil", "document-edit"},
        {"trash", "edit-delete"},
        {"circle.hexagongrid", "applications-graphics"},
        {"arrow.up.right", "go-up"},
        {"square.dashed", "edit-select-all"},
        {"exclamationmark.triangle", "dialog-warning"},
        {"point.3.connected.trianglepath.dotted", "network-workgroup"},
        {"sparkle.magnifyingglass", "system-search"},
        {"paintbrush.pointed", "applications-graphics"},
        {"checkmark.shield", "dialog-information"},
        {"tablecells", "x-office-spreadsheet"},
        {"line.3.horizontal.decrease.circle", "edit-find"},
        {"line.3.horizontal.decrease.circle.fill", "edit-clear"},
        {"arrow.up.arrow.down", "go-down"},
        {"square.on.square.dashed", "edit-delete"},
        {"questionmark.square.dashed", "help-browser"},
        {"tag", "bookmark-new"},
        {"square.on.square", "edit-copy"},
        {"paintpalette", "applications-graphics"},
        {"chart.bar.fill", "x-office-presentation"},
        {"trophy", "emblem-favorite"},
        {"list.bullet.rectangle", "format-justify-left"},
        {"play.fill", "media-playback-start"},
        {"doc.text", "x-office-document"},
        {"square.and.arrow.up", "document-save-as"},
        {"plus.rectangle.on.rectangle", "list-add"},
        {"rectangle.bottomhalf.inset.filled", "go-bottom"},
        {"arrow.up.left.and.arrow.down.right", "view-fullscreen"},
        {"arrow.uturn.backward", "edit-undo"},
        {"info.circle.fill", "dialog-information"},
        {"exclamationmark.triangle.fill", "dialog-warning"},
        {"xmark.octagon.fill", "dialog-error"},
        {"sidebar.right", "go-next"},
        {"eye.slash", "edit-clear"},
        {"arrow.turn.down.right", "go-jump"},
        {"clock.arrow.circlepath", "view-refresh"},
        {"minus.magnifyingglass", "list-remove"},
        {"plus.magnifyingglass", "list-add"},
        {"arrow.triangle.2.circlepath", "view-refresh"},
        {"ellipsis.circle", "document-properties"},
        {"function", "accessories-calculator"},
        {"equal.circle.fill", "emblem-favorite"},
        {"notequal.circle.fill", "dialog-warning"},
        {"arrow.left", "go-previous"},
        {"lightbulb", "dialog-information"},
    };
    return table;
}

// Tries three sources in order: the drawn check for the two success symbols, the theme icon the
// table names, and last the shared symbolIcon for a symbol the table does not hold.
QIcon auditIcon(std::string_view symbol) {
    // Success is a drawn check in the success colour: the icon theme's nearest emblem is a heart.
    if (symbol == "checkmark.circle.fill" || symbol == "checkmark.seal")
        return DiduzUI::chromeIcon("checkmark.circle.fill", qcolor(DiduzUI::ZELK::Palette::success()));
    (void)DiduzUI::symbolIcon("tablecells");  // sets up the theme search paths once
    // A linear search in which the first match wins. The size goes along with the pointer because
    // a string_view need not end in a null character.
    for (const auto& [name, icon] : symbolTable())
        if (name == symbol) return QIcon::fromTheme(QString::fromUtf8(icon.data(), static_cast<qsizetype>(icon.size())));
    // Reached only by symbols that are not in the table.
    return DiduzUI::symbolIcon(symbol);
}

QColor qcolor(const DiduzUI::DynamicColor& color, double opacity) {
    const auto c = color.resolve(DiduzUI::drawingAppearance());
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha * opacity));
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

namespace {
// Gives #AARRGGBB, with alpha first, which Qt style sheets accept; opaque red becomes #ffff0000.
// The default name() would drop the alpha and turn the tints solid.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }
}  // namespace

QLabel* secondary(const std::string& text, QWidget* parent) {
    auto* l = new QLabel(qs(text), parent);
    l->setWordWrap(true);
    // name() without a format gives #rrggbb, so this text is drawn opaque whatever the alpha of
    // the palette colour.
    l->setStyleSheet(QStringLiteral("color: %1;").arg(qcolor(P::textSecondary()).name()));
    return l;
}

QLabel* paneHeader(const std::string& title, QWidget* parent) {
    // A heading on the accessibility bus, so that a screen reader's heading navigation moves from
    // section to section.
    auto* l = new DiduzUI::SectionHeaderLabel(qs(title), parent);
    l->setWordWrap(true);  // a long heading takes two lines in the inspector's narrowest column
    return l;
}

// Stacks a heading row over the content. Both trailing and content may be null and are then left
// out; otherwise the section becomes their parent through its layouts.
QWidget* paneSection(const std::string& title, QWidget* trailing, QWidget* content, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(12, 8, 12, 8);
    col->setSpacing(8);
    auto* head = new QHBoxLayout();
    head->setSpacing(6);
    // The stretch gives the heading all the spare width, which pushes the trailing widget to the
    // right edge.
    head->addWidget(paneHeader(title, w), 1);
    if (trailing) head->addWidget(trailing);
    // The row has no parent widget until it joins the column; this is the step that makes w the
    // parent of the trailing widget.
    col->addLayout(head);
    if (content) col->addWidget(content);
    return w;
}

namespace {
// The dynamic property that carries the role from setAccessibleRole to the factory. It is the only
// link between the two, so both must use this name.
constexpr const char* roleProperty = "featureAuditAccessibleRole";

// A frame read in a role of its own whose children are its named parts.
using FrameAccessible = NamedPartsAccessible;
}  // namespace

// Stores the role on the frame, where the factory finds it when Qt asks for the frame's accessible
// interface. Qt caches the interface it makes for an object, so set the role while building the
// frame.
void setAccessibleRole(QFrame* frame, QAccessible::Role role) {
    // The static initialiser installs the factory once, on the first call; installing it on each
    // call would pile up identical factories.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key != QLatin1String("QFrame")) return nullptr;
            auto* w = qobject_cast<QWidget*>(object);
            const QVariant role = w ? w->property(roleProperty) : QVariant();
            // A frame without the property gets nullptr, which lets Qt carry on to its usual
            // interface. Without this check, plain frames would be read in role 0.
            if (!role.isValid()) return nullptr;
            return new FrameAccessible(w, static_cast<QAccessible::Role>(role.toInt()));
        });
        return true;
    }();
    (void)installed;
    frame->setProperty(roleProperty, static_cast<int>(role));
}

QFrame* hairlineRule(QWidget* parent) {
    auto* r = new QFrame(parent);
    setAccessibleRole(r, QAccessible::Separator);
    r->setFixedHeight(1);
    r->setStyleSheet(QStringLiteral("background: %1;").arg(css(qcolor(P::hairline()))));
    return r;
}

QWidget* paneDivider(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(12, 0, 12, 0);
    row->addWidget(hairlineRule(w));
    return w;
}

// Puts a label of fixed width before the content, so that rows given the same width line up in a
// column. The content must not be null; the row becomes its parent.
QWidget* fieldRow(const std::string& label, int width, QWidget* content, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* l = new QLabel(qs(label), w);
    l->setFixedWidth(width);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(css(qcolor(P::textSecondary()))));
    row->addWidget(l, 0, Qt::AlignBaseline);
    row->addWidget(content, 1);
    // The field the label stands for (the content itself, or the first field inside it) is named by the
    // label for screen readers where it has no name of its own; a picker by it rather than by its choice.
    const auto isField = [](QWidget* x) {
        return qobject_cast<QLineEdit*>(x) || qobject_cast<QComboBox*>(x) || qobject_cast<QAbstractSpinBox*>(x);
    };
    QWidget* field = isField(content) ? content : nullptr;
    // findChildren lists a widget before its own descendants, so a spin box is met before the line
    // edit inside it. Once a field is found, the rest are passed over.
    for (QWidget* child : content->findChildren<QWidget*>())
        if (!field && isField(child)) field = child;
    if (field) {
        // The buddy lets a mnemonic in the label move the focus to the field.
        l->setBuddy(field);
        if (field->accessibleName().isEmpty()) field->setAccessibleName(qs(label));
        if (auto* picker = qobject_cast<QComboBox*>(field)) DiduzUI::setAccessiblePickerName(*picker);
    }
    return w;
}

RowButton::RowButton(const QString& text, bool selected, QWidget* parent) : QPushButton(text, parent), selected_(selected) {
    setFlat(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    restyle();
}

void RowButton::setSelected(bool selected) {
    // Setting a style sheet makes Qt style the widget anew, so an unchanged state returns early.
    if (selected == selected_) return;
    selected_ = selected;
    restyle();
}

void RowButton::restyle() {
    // A selected row has the same background at rest and under the pointer, so hovering never
    // makes it look unselected. Other rows are transparent until hovered or pressed.
    const QString rest = selected_ ? css(qcolor(P::accent(), 0.16)) : QStringLiteral("transparent");
    const QString hover = selected_ ? rest : css(qcolor(P::surfaceRaised()));
    setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; border-radius: 6px; padding: 4px 6px;"
                                 " background: %1; } QPushButton:hover, QPushButton:pressed { background: %2; }")
                      .arg(rest, hover));
}

// The height-for-width flag in the policy speaks for the button only while it has no layout; after
// that hasHeightForWidth asks the layout.
LayoutButton::LayoutButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// QPushButton measures just its own text and icon, so a button filled through a layout would come
// out too small. This method and the three after it ask the layout first and use the base class
// where there is none.
QSize LayoutButton::sizeHint() const {
    return layout() ? layout()->totalSizeHint() : QPushButton::sizeHint();
}

QSize LayoutButton::minimumSizeHint() const {
    return layout() ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint();
}

bool LayoutButton::hasHeightForWidth() const {
    return layout() ? layout()->hasHeightForWidth() : QPushButton::hasHeightForWidth();
}

int LayoutButton::heightForWidth(int width) const {
    return layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                     : QPushButton::heightForWidth(width);
}

// Makes child widgets let the mouse through as they are added, so a click on a label inside the
// button presses the button. The attribute covers a child's descendants too, so direct children
// are enough.
void LayoutButton::childEvent(QChildEvent* event) {
    if (event->added())
        if (auto* w = qobject_cast<QWidget*>(event->child()))
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPushButton::childEvent(event);
}

TextAndBadgeLayout::TextAndBadgeLayout(int spacing) : gap_(spacing) {}

// A QLayout subclass must delete its own items. The widgets they refer to belong to the parent
// widget and are not touched.
TextAndBadgeLayout::~TextAndBadgeLayout() {
    for (QLayoutItem* item : items_) delete item;
}

// The order of adding gives the roles: the first item is the text, the second the badge. Height
// and placement look at these two only.
void TextAndBadgeLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

// Qt walks a layout by raising the index until it gets nullptr, so an index out of range is a
// normal call and not an error.
QLayoutItem* TextAndBadgeLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// The caller owns the item returned, as the destructor no longer sees it. The invalidate drops
// cached sizes that still counted the item.
QLayoutItem* TextAndBadgeLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

// Decides whether the badge fits beside the text at the text's smallest width. With a gap of 6, a
// text minimum of 80 and a badge of 40, one line needs 126. heightForWidth and setGeometry both
// ask here, so the height promised matches the placement made.
bool TextAndBadgeLayout::oneLine(int width) const {
    if (items_.size() < 2) return true;
    return items_[0]->minimumSize().width() + gap_ + items_[1]->sizeHint().width() <= width;
}

int TextAndBadgeLayout::heightForWidth(int width) const {
    if (items_.empty()) return 0;
    const auto textHeight = [](QLayoutItem* item, int w) {
        return item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
    };
    if (items_.size() < 2) return textHeight(items_[0], width);
    const int badge = items_[1]->sizeHint().height();
    // Beside a badge the text wraps in what is left: at width 200 with a gap of 6 and a badge of
    // 40 it gets 154. The row is as tall as the taller of the two.
    if (oneLine(width)) return std::max(textHeight(items_[0], width - gap_ - items_[1]->sizeHint().width()), badge);
    // Stacked, the text has the full width and the badge sits 2 pixels below it. setGeometry uses
    // the same 2, and the two must change together.
    return textHeight(items_[0], width) + 2 + badge;
}

// The preferred size is everything on one line: widths add up, with a gap once there is some width
// before the item, and the tallest item sets the height.
QSize TextAndBadgeLayout::sizeHint() const {
    QSize size;
    for (QLayoutItem* item : items_)
        size = QSize(size.width() + (size.width() > 0 ? gap_ : 0) + item->sizeHint().width(),
                     std::max(size.height(), item->sizeHint().height()));
    return size;
}

// The narrowest form is the stacked one, so widths are not added but the widest counts. The last
// item counts with its full hint width, since the badge is always placed at that width.
QSize TextAndBadgeLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : items_)
        size = size.expandedTo(QSize(std::max(item->minimumSize().width(), item == items_.back() ? item->sizeHint().width() : 0),
                                     item->minimumSize().height()));
    return size;
}

void TextAndBadgeLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    if (items_.empty()) return;
    if (items_.size() < 2) return items_[0]->setGeometry(rect);
    const QSize badge = items_[1]->sizeHint();
    if (oneLine(rect.width())) {
        const int room = rect.width() - gap_ - badge.width();
        items_[0]->setGeometry(QRect(rect.x(), rect.y(), room, heightForWidth(rect.width())));
        // QRect::right() is x + width - 1, hence the + 1. In a row 200 wide starting at 0, a badge
        // of 40 starts at 160; the text ends at 154, which leaves the gap of 6.
        items_[1]->setGeometry(QRect(rect.right() + 1 - badge.width(), rect.y(), badge.width(), badge.height()));
    } else {
        const int text = items_[0]->hasHeightForWidth() ? items_[0]->heightForWidth(rect.width()) : items_[0]->sizeHint().height();
        items_[0]->setGeometry(QRect(rect.x(), rect.y(), rect.width(), text));
        items_[1]->setGeometry(QRect(rect.x(), rect.y() + text + 2, badge.width(), badge.height()));
    }
}

// Plain text shows markup characters in the string as they are. The mouse passes through, so the
// row behind the label gets the clicks.
QLabel* rowText(const std::string& text, QWidget* parent) {
    auto* l = new QLabel(qs(text), parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// At least one line is kept, because shownAt relies on a last line that it can shorten.
ClampedLabel::ClampedLabel(int lines, QWidget* parent) : QLabel(parent), lines_(std::max(1, lines)) {
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Takes the label's current text as the full text and then replaces it with the shortened one.
// Call it after setting a new text, while the label still holds the whole string. A label with no
// width yet is measured at its size hint.
void ClampedLabel::clamp() {
    full_ = text();
    setText(shownAt(width() > 0 ? width() : sizeHint().width()));
    updateGeometry();
}

// The whole text where it fits in the lines; otherwise the lines before the last as laid out at `width`
// and the rest of the text shortened to one line.
QString ClampedLabel::shownAt(int width) const {
    const int w = std::max(1, width - contentsMargins().left() - contentsMargins().right());
    QTextLayout layout(full_, font());
    QTextOption option;
    // Breaks inside a word when the word alone is wider than the line, so one long word cannot run
    // past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList kept;
    int start = -1;
    for (int n = 0;; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(w);
        // Remembers where the last allowed line begins; the lines before it are kept as they were
        // wrapped.
        if (n == lines_ - 1) start = line.textStart();
        else if (n < lines_ - 1) kept << full_.mid(line.textStart(), line.textLength()).trimmed();
        if (n == lines_) {
            layout.endLayout();
            // simplified() turns line breaks in the remainder into spaces, so that the result is a
            // single line.
            kept << fontMetrics().elidedText(full_.mid(start).simplified(), Qt::ElideRight, w);
            return kept.join(QLatin1Char('\n'));
        }
    }
    layout.endLayout();
    return full_;
}

// Measures the text as it would be shortened at the width asked about, not the text on show, since
// a layout may ask about widths the label does not have. The rectangle is 1 << 20 tall so that it
// never limits the wrapping, and the result is capped at the allowed lines.
int ClampedLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const QRect r = fontMetrics().boundingRect(QRect(0, 0, std::max(1, width - m.left() - m.right()), 1 << 20),
                                               Qt::TextWordWrap | Qt::TextWrapAnywhere, shownAt(width));
    return std::min(r.height(), lines_ * fontMetrics().lineSpacing()) + m.top() + m.bottom();
}

QSize ClampedLabel::sizeHint() const {
    const QSize s = QLabel::sizeHint();
    return {s.width(), heightForWidth(s.width())};
}

// A minimum width of 0 lets a column squeeze the label to any width; the text is then shortened
// instead of holding the column open.
QSize ClampedLabel::minimumSizeHint() const { return {0, fontMetrics().lineSpacing()}; }

void ClampedLabel::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    const QString shown = shownAt(width());
    // setText makes the layout measure the label again, so it is called only when the shortened
    // text differs; otherwise a resize could keep causing further layout work.
    if (shown != text()) setText(shown);
}

IconButton::IconButton(std::string_view symbol, const std::string& label, std::function<void()> action,
                       QWidget* parent)
    : QAbstractButton(parent), icon_(auditIcon(symbol)) {
    setFixedSize(24, 22);
    setCursor(Qt::ArrowCursor);
    setToolTip(qs(label));
    setAccessibleName(qs(label));
    // Focus comes by Tab only, so a mouse click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    // The action runs from the event loop after the click has been handled, so it may rebuild the
    // list that holds this button. The timer has its own copy of the action and does not need the
    // button to exist.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { QTimer::singleShot(0, action); });
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isEnabled();
    if (hover_ && on) {
        p.setPen(Qt::NoPen);
        p.setBrush(qcolor(P::hairline()));
        p.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    // The theme's pictures are in colour, so the symbol is drawn as it is; disabled, it is greyed and
    // drawn at half strength.
    const int side = 14;
    const QPixmap symbol = icon_.pixmap(QSize(side, side), devicePixelRatioF(), on ? QIcon::Normal : QIcon::Disabled);
    if (!on) p.setOpacity(0.5);
    // Centred: in the 24 × 22 button the 14-pixel symbol starts at 5, 4.
    p.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), symbol);
    // Full strength again, so that the focus ring is not dimmed along with a disabled symbol.
    p.setOpacity(1);
    if (hasFocus()) {
        p.setPen(QPen(qcolor(P::accent()), 1.5));
        p.setBrush(Qt::NoBrush);
        // Inset by half the pen's width of 1.5, which keeps the whole stroke inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
    }
}

void IconButton::enterEvent(QEnterEvent* e) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void IconButton::leaveEvent(QEvent* e) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void IconButton::showEvent(QShowEvent* e) {
    // Asks where the pointer is now, so a hover left over from before the button was hidden is not
    // drawn again.
    hover_ = underMouse();
    QAbstractButton::showEvent(e);
}

void IconButton::changeEvent(QEvent* e) {
    // Enabled and disabled buttons are painted differently, so the change needs a repaint.
    if (e->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(e);
}

// Unpacks red from the top byte down to alpha in the lowest: 0xFF800040 gives red 255, green 128,
// blue 0, alpha 64. rgba() goes the other way.
QColor qcolor(DiduzCore::RGBA c) {
    return QColor(static_cast<int>((c.rgba >> 24) & 0xFF), static_cast<int>((c.rgba >> 16) & 0xFF),
                  static_cast<int>((c.rgba >> 8) & 0xFF), static_cast<int>(c.rgba & 0xFF));
}

DiduzCore::RGBA rgba(const QColor& c) {
    return DiduzCore::RGBA(static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                           static_cast<std::uint8_t>(c.blue()), static_cast<std::uint8_t>(c.alpha()));
}

namespace {
// Shows a colour as the button's background. A disabled well gets alpha 89 of 255, about 35 %, in
// place of the colour's own, so it looks faded but still shows which colour it holds.
void paintWell(QPushButton& well, const QColor& c, bool enabled) {
    well.setEnabled(enabled);
    well.setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 4px;"
                                      " min-width: 36px; min-height: 18px; }")
                           .arg(css(enabled ? c : QColor(c.red(), c.green(), c.blue(), 89)), css(qcolor(P::hairline()))));
}
}  // namespace

ColorField::ColorField(const std::string& label, std::optional<DiduzCore::RGBA> color, DiduzCore::RGBA fallback,
                       std::function<void(std::optional<DiduzCore::RGBA>)> changed, QWidget* parent)
    : QWidget(parent), color_(color), fallback_(fallback), changed_(std::move(changed)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    box_ = new QCheckBox(qs(label), this);
    row->addWidget(box_);
    row->addStretch(1);
    well_ = new QPushButton(this);
    well_->setAccessibleName(qs(label));
    row->addWidget(well_);
    // clicked comes from the user alone. refresh() calls setChecked, and with toggled that would
    // run setEnabledByUser again.
    connect(box_, &QCheckBox::clicked, this, [this](bool on) { setEnabledByUser(on); });
    connect(well_, &QPushButton::clicked, this, [this] {
        const QColor picked = QColorDialog::getColor(qcolor(color_.value_or(fallback_)), this);
        // A cancelled dialog returns an invalid colour, which leaves the field as it was.
        if (picked.isValid()) pick(rgba(picked));
    });
    refresh();
}

// Turning the box on starts from the fallback, and turning it off drops the colour. A colour
// picked earlier is therefore not remembered: off and on again gives the fallback.
void ColorField::setEnabledByUser(bool on) {
    color_ = on ? std::optional<DiduzCore::RGBA>(color_.value_or(fallback_)) : std::nullopt;
    refresh();
    if (changed_) changed_(color_);
}

void ColorField::pick(DiduzCore::RGBA color) {
    if (!color_) return;  // the well is disabled while unset
    color_ = color;
    refresh();
    // Reported after the field has been redrawn, so the callback finds the widget already in its
    // new state.
    if (changed_) changed_(color_);
}

// Brings the checkbox and the well in line with color_, the only state they are drawn from. An
// unset field shows the fallback, faded.
void ColorField::refresh() {
    box_->setChecked(color_.has_value());
    paintWell(*well_, qcolor(color_.value_or(fallback_)), color_.has_value());
}

SolidColorField::SolidColorField(const std::string& label, DiduzCore::RGBA color, std::function<void(DiduzCore::RGBA)> changed,
                                 QWidget* parent)
    : QPushButton(parent), color_(color), changed_(std::move(changed)) {
    setAccessibleName(qs(label));
    paintWell(*this, qcolor(color_), true);
    connect(this, &QPushButton::clicked, this, [this] {
        const QColor picked = QColorDialog::getColor(qcolor(color_), this);
        if (picked.isValid()) pick(rgba(picked));
    });
}

// Unlike ColorField there is always a colour, so a pick is taken without a check and reported by
// value.
void SolidColorField::pick(DiduzCore::RGBA color) {
    color_ = color;
    paintWell(*this, qcolor(color_), true);
    if (changed_) changed_(color_);
}

QWidget* inlineNote(Tone tone, const std::string& text, QWidget* parent) {
    // Starts with the plain information look; warning, error and success replace both the colour
    // and the symbol.
    const DiduzUI::DynamicColor* c = &P::accentSecondary();
    std::string_view symbol = "info.circle.fill";
    if (tone == Tone::warning) c = &P::warning(), symbol = "exclamationmark.triangle.fill";
    if (tone == Tone::error) c = &P::danger(), symbol = "xmark.octagon.fill";
    if (tone == Tone::success) c = &P::success(), symbol = "checkmark.circle.fill";
    auto* box = new QWidget(parent);
    // Makes a plain QWidget paint the background given in its style sheet.
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(css(qcolor(*c, 0.10))));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 6, 8, 6);
    auto* icon = new QLabel(box);
    icon->setPixmap(auditIcon(symbol).pixmap(14, 14));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new QLabel(qs(text), box);
    label->setWordWrap(true);
    // The box's style has no selector and so reaches its children too; without the transparent
    // background the tint would be laid over itself behind the text.
    label->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(css(qcolor(P::textPrimary()))));
    row->addWidget(label, 1);
    box->setAccessibleName(qs(text));
    return box;
}

QLabel* pill(const std::string& text, const DiduzUI::DynamicColor& color, QWidget* parent) {
    auto* l = new QLabel(qs(text), parent);
    // Text and background come from the same colour, the background at 14 % of its strength, so
    // one argument sets the whole look.
    l->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 7px; padding: 1px 6px; font-size: 10pt;")
                         .arg(css(qcolor(color)), css(qcolor(color, 0.14))));
    return l;
}

QPushButton* refLink(const std::string& text, const std::string& help, std::function<void()> action, QWidget* parent) {
    auto* b = new QPushButton(qs(text), parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 4px;"
                                    " padding: 1px 5px; font-family: monospace; }"
                                    " QPushButton:hover { background: %3; }")
                         .arg(css(qcolor(P::accent())), css(qcolor(P::accent(), 0.10)), css(qcolor(P::accent(), 0.2))));
    // The accessible name is this text in both cases, while the tooltip prefers the caller's help
    // when there is some.
    const std::string goTo = T("Go to %@", {text});
    b->setToolTip(qs(help.empty() ? goTo : help));
    b->setAccessibleName(qs(goTo));
    QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] {
        if (action) action();
    });
    return b;
}

QWidget* paneEmpty(std::string_view symbol, const std::string& title, const std::string& message, bool compact,
                   const std::string& actionTitle, std::function<void()> action, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("pane-empty"));
    auto* col = new QVBoxLayout(w);
    col->setSpacing(compact ? 6 : 10);
    // The stretch here and the one at the end centre the message vertically. The compact form
    // leaves both out and stays at its natural height.
    if (!compact) col->addStretch();
    auto* icon = new QLabel(w);
    icon->setPixmap(auditIcon(symbol).pixmap(compact ? 22 : 34, compact ? 22 : 34));
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    QFont f = w->font();
    f.setPointSizeF(compact ? 12 : 14);
    f.setBold(true);
    col->addWidget(new DiduzUI::EmptyStateText(qs(title), f, qcolor(P::textPrimary()), 480, w));
    col->addWidget(new DiduzUI::EmptyStateText(qs(message), w->font(), qcolor(P::textSecondary()), 380, w));
    // The button needs both a title and an action; with only one of them it is left out.
    if (!actionTitle.empty() && action) {
        auto* b = new QPushButton(qs(actionTitle), w);
        b->setObjectName(QStringLiteral("pane-empty-action"));
        QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
        col->addWidget(b, 0, Qt::AlignHCenter);
    }
    if (!compact) col->addStretch();
    return w;
}

// ---- modal sheets ----

namespace ModalSheet {

namespace {
constexpr const char* gridKey = "FeatureAudit.gridWidget";
}

void setGridWidget(DiduzUI::WorkbookSession& session, QWidget* grid) {
    // The QPointer turns null when the grid is destroyed, so the session never hands out a
    // dangling widget. parentWindow casts the attachment back without a check, so nothing of
    // another type may be stored under this key.
    session.attachment(gridKey) = std::make_shared<QPointer<QWidget>>(grid);
}

// Looks for the window in order of certainty: the one holding the session's grid, the active
// window, then the first visible top-level window that is not a dialog. It returns null when there
// is none, and callers must allow for that.
QWidget* parentWindow(DiduzUI::WorkbookSession& session) {
    if (auto held = std::static_pointer_cast<QPointer<QWidget>>(session.attachment(gridKey)))
        if (*held && (*held)->window()) return (*held)->window();
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !qobject_cast<QDialog*>(w)) return w;
    return nullptr;
}

// Does nothing when the window or its grid is missing or hidden. A null window, as when the owner
// has been destroyed meanwhile, is looked up again from the session.
void returnFocus(DiduzUI::WorkbookSession& session, QWidget* window) {
    if (!window) window = parentWindow(session);
    if (!window || !window->isVisible()) return;
    auto* grid = window->findChild<DiduzUI::GridWidget*>();
    if (!grid || !grid->isVisible()) return;
    // The window comes first, because a focused widget receives keys only while its window is
    // active.
    window->activateWindow();
    grid->setFocus(Qt::OtherFocusReason);
}

// Call it once w has its parent, since the window to return to is read here. Session and window
// are held weakly: either may be gone by the time w closes.
void returnFocusAfter(DiduzUI::WorkbookSession& session, QWidget* w) {
    std::weak_ptr<DiduzUI::WorkbookSession> weak = session.weak_from_this();
    QWidget* owner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    auto back = [weak, window = QPointer<QWidget>(owner)] {
        // Later: the closing window is still the active one while its close is handled.
        QTimer::singleShot(0, qApp, [weak, window] {
            if (auto s = weak.lock()) returnFocus(*s, window);
        });
    };
    // A dialog reports its end through finished; any other widget is followed until it is
    // destroyed. The receiver is qApp, so the connection does not depend on w's surroundings
    // staying alive.
    if (auto* dialog = qobject_cast<QDialog*>(w)) QObject::connect(dialog, &QDialog::finished, qApp, back);
    else QObject::connect(w, &QObject::destroyed, qApp, back);
}

// Opens a dialog around the widget that content builds and returns without waiting for it to
// close. The dialog deletes itself on closing, so a caller that keeps the pointer should hold it
// in a QPointer. content must return a widget, not null.
QDialog* present(DiduzUI::WorkbookSession& session, QSize size,
                 const std::function<QWidget*(std::function<void()> dismiss)>& content) {
    QWidget* parent = parentWindow(session);
    auto* dialog = new QDialog(parent);
    returnFocusAfter(session, dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // The content may keep dismiss for longer than the dialog lives; the weak pointer makes such a
    // late call do nothing.
    QPointer<QDialog> weak(dialog);
    auto dismiss = [weak] {
        if (weak) weak->close();  // a second call finds nothing to close
    };
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* shown = content(dismiss);
    // This makes the content a child of the dialog, which the search for the title label just
    // below depends on.
    layout->addWidget(shown);
    // The window's title is what a screen reader announces for the sheet: the scaffold's title, or the
    // title the content gives itself.
    if (auto* title = dialog->findChild<QLabel*>(QStringLiteral("dialog-title"))) dialog->setWindowTitle(title->text());
    else dialog->setWindowTitle(shown->windowTitle());
    dialog->setFixedSize(size);
    dialog->open();
    return dialog;
}

}  // namespace ModalSheet

// Lays out a header, the content and a button row with a hairline between them. Neither content
// nor buttons may be null; the scaffold takes both over.
QWidget* dialogScaffold(std::string_view symbol, const std::string& title, QWidget* content, QWidget* buttons,
                        QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new QWidget(w);
    auto* hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(16, 12, 16, 12);
    hrow->setSpacing(8);
    auto* icon = new QLabel(header);
    icon->setPixmap(auditIcon(symbol).pixmap(16, 16));
    hrow->addWidget(icon);
    auto* t = new QLabel(qs(title), header);
    // ModalSheet::present finds the label by this name and copies its text into the window title,
    // so the two strings must stay the same.
    t->setObjectName(QStringLiteral("dialog-title"));
    QFont f = t->font();
    f.setPointSizeF(14);
    f.setBold(true);
    t->setFont(f);
    hrow->addWidget(t);
    hrow->addStretch();
    col->addWidget(header);
    col->addWidget(hairlineRule(w));
    content->setParent(w);
    // The content takes all the height that header and footer leave.
    col->addWidget(content, 1);
    col->addWidget(hairlineRule(w));
    auto* foot = new QWidget(w);
    auto* frow = new QHBoxLayout(foot);
    frow->setContentsMargins(16, 12, 16, 12);
    buttons->setParent(foot);
    frow->addWidget(buttons);
    col->addWidget(foot);
    return w;
}

// The field is bound by reference and must outlive the widget, as every edit writes through it.
QLineEdit* boundTextField(std::string& field, const char* objectName, QWidget* parent) {
    auto* e = new QLineEdit(qs(field), parent);
    e->setObjectName(QString::fromLatin1(objectName));
    // textEdited fires for the user's edits but not for setText, so filling the widget from code
    // leaves the variable unchanged.
    QObject::connect(e, &QLineEdit::textEdited, e, [&field](const QString& t) { field = t.toStdString(); });
    return e;
}

GrowingTextField::GrowingTextField(int maxLines, QWidget* parent)
    : QPlainTextEdit(parent), maxLines_(std::max(1, maxLines)) {
    // Tab moves to the next field, as in a one-line field, instead of entering a tab character.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The field measures itself again whenever the document changes, whether by typing, pasting or
    // setting the text.
    connect(document(), &QTextDocument::contentsChanged, this, [this] { fit(); });
    fit();
}

// Counts lines as wrapped, not paragraphs. A paragraph without laid-out lines counts as one:
// paragraphs of 1, 3 and 0 lines make 5.
int GrowingTextField::textLines() const {
    int lines = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += b.layout() ? std::max(1, b.layout()->lineCount()) : 1;
    return std::max(1, lines);
}

void GrowingTextField::fit() {
    const int lines = textLines();
    // The scroll bar would take width from the text and wrap it again: it comes only past the last line.
    setVerticalScrollBarPolicy(lines > maxLines_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const QMargins m = contentsMargins();
    const int document = 2 * static_cast<int>(std::ceil(this->document()->documentMargin()));
    // With a line spacing of 16, a document margin of 4, frame margins of 1 and a limit of 4, six
    // lines give 64 + 8 + 2 = 74 pixels.
    setFixedHeight(fontMetrics().lineSpacing() * std::min(lines, maxLines_) + document + m.top() +
                   m.bottom());
    // The height has just changed, which can leave the cursor outside the visible part.
    ensureCursorVisible();
}

void GrowingTextField::keyPressEvent(QKeyEvent* event) {
    // Ignoring the event passes Return on to the parent, where a dialog can press its default
    // button. Only the key is held back; pasted text may still contain line breaks.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return event->ignore();
    QPlainTextEdit::keyPressEvent(event);
}

// fit() sets the height and so causes another resize. That one has the same width, and the width
// check ends the chain there.
void GrowingTextField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // Another width wraps the text onto another number of lines.
    if (event->oldSize().width() != event->size().width()) fit();
}

GrowingTextField* boundGrowingTextField(std::string& field, const char* objectName, int maxLines,
                                        QWidget* parent) {
    auto* e = new GrowingTextField(maxLines, parent);
    e->setPlainText(qs(field));
    e->setObjectName(QString::fromLatin1(objectName));
    // Connected after the first fill, so that filling does not write back. textChanged also fires
    // for text set from code, so later calls to setPlainText do reach the variable, unlike in
    // boundTextField. The variable must outlive the widget.
    QObject::connect(e, &QPlainTextEdit::textChanged, e,
                     [&field, e] { field = e->toPlainText().toStdString(); });
    return e;
}

QCheckBox* boundFlag(const std::string& title, bool& field, const char* objectName, QWidget* parent) {
    auto* b = new QCheckBox(qs(title), parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setChecked(field);
    // toggled also reports changes made from code, hence the connection after the initial
    // setChecked. The flag must outlive the box.
    QObject::connect(b, &QCheckBox::toggled, b, [&field](bool on) { field = on; });
    return b;
}

// Count, child and index all go through parts(), so they agree on the same filtered list. If the
// base class has A, a hidden B and C, the count is 2, child(1) is C, and the index of B is -1.
int NamedPartsAccessible::childCount() const { return static_cast<int>(parts().size()); }

QAccessibleInterface* NamedPartsAccessible::child(int index) const {
    const auto all = parts();
    return index >= 0 && index < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(index)] : nullptr;
}

int NamedPartsAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const auto all = parts();
    const auto at = std::ranges::find(all, child);
    return at == all.end() ? -1 : static_cast<int>(at - all.begin());
}

// Collected afresh on every call, so children added, removed or hidden since the last one are
// taken into account.
std::vector<QAccessibleInterface*> NamedPartsAccessible::parts() const {
    std::vector<QAccessibleInterface*> out;
    // The base class must be named here: a plain childCount() or child() would come back to
    // parts() and never end.
    for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
        QAccessibleInterface* c = QAccessibleWidget::child(i);
        if (!c) continue;
        // Only widgets can be marked as hidden; a child whose object is not a widget is kept.
        if (auto* w = qobject_cast<QWidget*>(c->object()); w && DiduzUI::isHiddenFromAccessibility(*w)) continue;
        out.push_back(c);
    }
    return out;
}

}  // namespace FeatureAudit
