#include "FeatureData/Views/StudioWidgets.hpp"

#include "DiduzUI/Views/BreakPoints.hpp"
#include "FeatureData/Views/StepSymbols.hpp"
#include "FeatureData/Views/Texts.hpp"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTimer>
#include <QVBoxLayout>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/HeadingLabel.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"

namespace FeatureData::Studio {

namespace Z = DiduzUI::ZELK::Tokens;

QString color(const DiduzUI::ZELK::Token& token) { return QString("#%1").arg(DiduzUI::drawingHex(token), 6, 16, QChar('0')); }
QString q(const std::string& s) { return QString::fromStdString(s); }

QLabel* plainLabel(const QString& text, QWidget* parent, const char* objectName) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    if (objectName) l->setObjectName(objectName);
    return l;
}

Chip::Chip(const QString& text, std::string_view systemImage, const DiduzUI::ZELK::Token& tint,
           std::function<void()> onTap, std::function<void()> onRemove, QWidget* parent)
    : QFrame(parent) {
    const QColor ink(color(tint));
    QColor fill = ink;
    fill.setAlphaF(0.12);
    setObjectName("chip");
    setAccessibleName(text);
    setStyleSheet(
        QString(".QFrame { background: %1; border-radius: 10px; }").arg(fill.name(QColor::HexArgb)));
    auto* h = new QHBoxLayout(this);
    // Compact: a row of chips shares its line with the bar's buttons and counts.
    h->setContentsMargins(5, 0, onRemove ? 2 : 5, 0);
    h->setSpacing(1);
    tap_ = new QToolButton(this);
    tap_->setObjectName("chip-text");
    tap_->setText(text);
    tap_->setAutoRaise(true);
    tap_->setToolButtonStyle(systemImage.empty() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    if (!systemImage.empty()) tap_->setIcon(StepSymbols::icon(systemImage, ink, ink, 12));
    tap_->setStyleSheet(
        QString("QToolButton { color: %1; font-size: 11pt; font-weight: 500; border: none; padding: 1px; }")
            .arg(ink.name()));
    if (onTap) QObject::connect(tap_, &QToolButton::clicked, this, [tap = std::move(onTap)] { tap(); });
    h->addWidget(tap_);
    if (onRemove) {
        remove_ = new QToolButton(this);
        remove_->setObjectName("chip-remove");
        remove_->setAutoRaise(true);
        remove_->setIcon(StepSymbols::icon("xmark", ink, ink, 10));
        remove_->setAccessibleName(tx("Remove %@", {text.toStdString()}));
        remove_->setToolTip(remove_->accessibleName());
        remove_->setStyleSheet("QToolButton { border: none; padding: 0px; }");
        remove_->setFixedSize(14, 14);
        QObject::connect(remove_, &QToolButton::clicked, this, [remove = std::move(onRemove)] { remove(); });
        h->addWidget(remove_);
    }
}

QLabel* groupLabel(const QString& text, QWidget* parent, const char* objectName) {
    auto* l = new DiduzUI::SectionHeaderLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (objectName) l->setObjectName(objectName);
    return l;
}

QWidget* hairline(QWidget* parent, bool vertical) {
    auto* line = new QFrame(parent);
    line->setStyleSheet(QString("background: %1;").arg(color(Z::hairline)));
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

MiddleElidedLabel::MiddleElidedLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(full_);
    setToolTip(full_);
    setAccessibleName(full_);
}

void MiddleElidedLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    setToolTip(full_);
    setAccessibleName(full_);
    setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
    updateGeometry();
}

QSize MiddleElidedLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(full_), QLabel::sizeHint().height()}; }

QSize MiddleElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 4, QLabel::minimumSizeHint().height()};
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
}

WrappingLine::WrappingLine(const QString& text, QWidget* parent, const char* objectName) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
    if (objectName) setObjectName(objectName);
}

QSize WrappingLine::sizeHint() const {
    const QMargins m = contentsMargins();
    int line = 0;
    for (const QString& l : text().split('\n')) line = std::max(line, fontMetrics().horizontalAdvance(l));
    const int w = line + m.left() + m.right() + 2 * margin() + std::max(0, indent()) + 1;
    return {w, heightForWidth(w)};
}

WrappingToolButton::WrappingToolButton(QWidget* parent) : QToolButton(parent) {
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);  // a long text never widens what holds it
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAutoRaise(true);
}

int WrappingToolButton::textLeft() const { return padding + iconSize().width() + 6; }

QRect WrappingToolButton::textBounds(int width) const {
    return fontMetrics().boundingRect(QRect(0, 0, std::max(1, width - textLeft() - padding), 1 << 20), Qt::AlignLeft | Qt::TextWordWrap,
                                      text());
}

int WrappingToolButton::heightForWidth(int width) const {
    return std::max(iconSize().height(), textBounds(width).height()) + 2 * padding;
}

QSize WrappingToolButton::sizeHint() const {
    int word = 0;
    for (const QString& w : text().split(' ', Qt::SkipEmptyParts)) word = std::max(word, fontMetrics().horizontalAdvance(w));
    return {textLeft() + word + padding, heightForWidth(width())};
}

void WrappingToolButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    option.features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup);
    p.drawComplexControl(QStyle::CC_ToolButton, option);
    const QSize icon = iconSize();
    const int textHeight = textBounds(width()).height();
    const int top = std::max(0, (height() - std::max(icon.height(), textHeight)) / 2);
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    p.drawPixmap(padding, top + std::max(0, (fontMetrics().height() - icon.height()) / 2), this->icon().pixmap(icon, mode));
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(QRect(textLeft(), top, std::max(0, width() - textLeft() - padding), textHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               text());
}

// ---- banner ----

Banner::Banner(Kind kind, QWidget* parent) : QFrame(parent) {
    // `drawn`: what the chrome paints in the tint where the icon theme has no such symbol (the info
    // banner takes the theme's plain information icon instead).
    struct Look {
        const char* symbol;
        const char* drawn;
        DiduzUI::ZELK::Token tint;
    };
    const Look looks[] = {{"exclamationmark.octagon.fill", "xmark.octagon.fill", Z::danger},
                          {"exclamationmark.triangle.fill", "exclamationmark.triangle.fill", Z::warning},
                          {"info.circle.fill", nullptr, Z::accent},
                          {"checkmark.circle.fill", "checkmark.circle.fill", Z::success}};
    const Look& look = looks[static_cast<int>(kind)];
    setObjectName("studio-banner");
    // The frame is selected by a property, not by the name: the views name their banners ("data-error",
    // "sql-error", …), and a name selector then left those without their frame and tint.
    setProperty("studioBanner", true);
    setStyleSheet(QString("QFrame[studioBanner=\"true\"] { border: 1px solid %1; border-radius: 6px; background: %2; }")
                      .arg(color(look.tint), color(Z::surfaceRaised)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 6, 5);
    auto* icon = new QLabel(this);
    QIcon symbol = DiduzUI::symbolIcon(look.symbol);
    if (symbol.isNull())
        symbol = look.drawn ? DiduzUI::chromeIcon(look.drawn, QColor(color(look.tint)), 14) : DiduzUI::symbolIcon("info.circle");
    icon->setPixmap(symbol.pixmap(14, 14));
    text_ = plainLabel({}, this);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setStyleSheet(QString("color: %1; font-size: 11.5pt;").arg(color(Z::textPrimary)));
    action_ = new QPushButton(this);
    action_->setVisible(false);
    dismiss_ = new QToolButton(this);
    dismiss_->setText(tx("\u2715"));
    dismiss_->setAutoRaise(true);
    dismiss_->setAccessibleName("Dismiss");
    dismiss_->setVisible(false);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text_, 1);
    row->addWidget(action_);
    row->addWidget(dismiss_, 0, Qt::AlignTop);
    connect(action_, &QPushButton::clicked, this, [this] {
        if (onAction_) onAction_();
    });
    connect(dismiss_, &QToolButton::clicked, this, [this] {
        if (onDismiss_) onDismiss_();
    });
}

void Banner::setText(const std::string& text) { text_->setText(q(text)); }

void Banner::setAction(const QString& title, std::function<void()> action) {
    action_->setText(title);
    action_->setVisible(!title.isEmpty());
    onAction_ = std::move(action);
}

void Banner::setDismiss(std::function<void()> dismiss) {
    onDismiss_ = std::move(dismiss);
    dismiss_->setVisible(static_cast<bool>(onDismiss_));
}

bool FollowVisibility::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShowToParent) holder_->setVisible(true);
    if (event->type() == QEvent::HideToParent) holder_->setVisible(false);
    return QObject::eventFilter(watched, event);
}

QWidget* padded(QWidget* widget, QWidget* parent, QMargins margins) {
    auto* holder = new QWidget(parent);
    auto* pad = new QHBoxLayout(holder);
    pad->setContentsMargins(margins);
    widget->setParent(holder);
    pad->addWidget(widget);
    widget->installEventFilter(new FollowVisibility(holder));
    return holder;
}

// ---- chip ----

QToolButton* chip(const QString& text, const DiduzUI::ZELK::Token& tint, QWidget* parent, std::function<void()> tap,
                  std::function<void()> remove) {
    auto* b = new QToolButton(parent);
    b->setText(remove ? text + "  \u2715" : text);
    b->setStyleSheet(QString("QToolButton { color: %1; border: 1px solid %1; border-radius: 9px; padding: 1px 8px; }").arg(color(tint)));
    b->setAccessibleName(remove ? "Remove " + text : text);
    QObject::connect(b, &QToolButton::clicked, b, [tap, remove] {
        if (remove) remove();
        else if (tap) tap();
    });
    return b;
}

// ---- card ----

PaneCard::PaneCard(const QString& title, const QString& subtitle, int width, QWidget* pane) : QWidget(pane) {
    setObjectName("pane-card-cover");
    setAttribute(Qt::WA_StyledBackground, false);
    // A card taller than the pane (a long engine message on it) scrolls, so that its buttons stay reachable.
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    holder_ = new QWidget;
    scroll_->setWidget(holder_);
    // The pane's dimming shows through: neither the scroll area nor the widget it was given paints.
    holder_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    card_ = new QFrame(holder_);
    card_->setObjectName("pane-card");
    card_->setStyleSheet(QString("#pane-card { background: %1; border: 1px solid %2; border-radius: 14px; }")
                             .arg(color(Z::surface), color(Z::hairline)));
    width_ = width;
    card_->setFixedWidth(width);
    auto* layout = new QVBoxLayout(card_);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(12);
    auto* head = new QVBoxLayout;
    head->setSpacing(3);
    title_ = plainLabel(title, card_);
    title_->setWordWrap(true);
    title_->setStyleSheet("font-size: 15pt; font-weight: 600;");
    head->addWidget(title_);
    // A path breaks at its slashes in a narrow card.
    subtitle_ = plainLabel({}, card_);
    subtitle_->setWordWrap(true);
    DiduzUI::setBreakableText(*subtitle_, subtitle);
    subtitle_->setStyleSheet(QString("font-size: 11.5pt; color: %1;").arg(color(Z::textSecondary)));
    subtitle_->setVisible(!subtitle.isEmpty());
    head->addWidget(subtitle_);
    layout->addLayout(head);
    content_ = new QVBoxLayout;
    content_->setSpacing(8);
    layout->addLayout(content_);
    pane->installEventFilter(this);
    card_->installEventFilter(this);  // its content arrives after this constructor: place it again then
    place();
    raise();
    QWidget::show();
}

void PaneCard::setTitles(const QString& title, const QString& subtitle) {
    if (title_->text() != title) title_->setText(title);
    if (this->subtitle() != subtitle) DiduzUI::setBreakableText(*subtitle_, subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

QString PaneCard::title() const {
    return title_->text();
}
QString PaneCard::subtitle() const {
    return DiduzUI::withoutBreakPoints(subtitle_->text());
}

void PaneCard::setDefaultButton(QPushButton* button, QWidget* focus) {
    default_ = button;
    QWidget* target = focus ? focus : button;
    target->setFocus(Qt::OtherFocusReason);
    // A card opened from a menu: the menu gives the focus back to where it was when it closes, after this.
    QTimer::singleShot(50, target, [target] { target->setFocus(Qt::OtherFocusReason); });
}

void PaneCard::keyPressEvent(QKeyEvent* event) {
    // Text fields, buttons and boxes of the card leave Return to their parents, as in a dialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && default_ && default_->isEnabled() &&
        default_->isVisible()) {
        default_->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PaneCard::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == parent() && event->type() == QEvent::Resize) || (watched == card_ && event->type() == QEvent::LayoutRequest))
        place();
    return QWidget::eventFilter(watched, event);
}

void PaneCard::place() {
    auto* pane = parentWidget();
    if (!pane) return;  // taken off its pane, to be deleted
    setGeometry(0, 0, pane->width(), pane->height());
    scroll_->setGeometry(rect());
    // The card's own width where the pane has room for it and 16 points on either side, else the pane's
    // width less those margins, down to what its content needs; as tall as its content at that width.
    const int across = std::max(card_->minimumSizeHint().width(), std::min(width_, pane->width() - 32));
    card_->setFixedWidth(across);
    const int needed = card_->hasHeightForWidth() ? card_->heightForWidth(across) : -1;
    card_->resize(across, std::max(needed >= 0 ? needed : card_->sizeHint().height(),
                                   card_->minimumSizeHint().height()));
    const bool tall = card_->height() + 32 > height();
    const int room = tall ? width() - scroll_->verticalScrollBar()->sizeHint().width() : width();
    holder_->resize(std::max(room, card_->width()), std::max(height(), card_->height() + 32));
    card_->move(std::max(0, (holder_->width() - card_->width()) / 2), std::max(16, (holder_->height() - card_->height()) / 2));
}

void PaneCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 56));  // black at 0.22
}

// ---- overlay ----

MessageOverlay::MessageOverlay(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignCenter);
    title_ = plainLabel({}, this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setStyleSheet("font-size: 14pt; font-weight: 600;");
    title_->setWordWrap(true);
    message_ = plainLabel({}, this);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setStyleSheet(QString("color: %1;").arg(color(Z::textSecondary)));
    layout->addWidget(icon_);
    layout->addWidget(title_);
    layout->addWidget(message_);
    layout->addStretch(1);
}

void MessageOverlay::show(const std::string& symbol, const std::string& title, const std::string& message,
                          const DiduzUI::ZELK::Token& tint) {
    // The symbol carries the state's colour (drawn in it where the studio draws the symbol itself); the
    // title reads in the primary text colour.
    const QColor shade(color(tint));
    QIcon icon = StepSymbols::icon(symbol, shade, shade, 30);
    if (icon.isNull()) icon = DiduzUI::symbolIcon(symbol);
    icon_->setPixmap(icon.pixmap(30, 30));
    title_->setText(q(title));
    title_->setStyleSheet(
        QString("font-size: 14pt; font-weight: 600; color: %1;").arg(color(Z::textPrimary)));
    message_->setText(q(message));
}

}  // namespace FeatureData::Studio
