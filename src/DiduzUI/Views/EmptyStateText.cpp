#include "DiduzUI/Views/EmptyStateText.hpp"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>

namespace DiduzUI {

namespace {
constexpr int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
// The narrowest column a message is wrapped to: below it the text would stand a word a line.
constexpr int narrowest = 120;
}  // namespace

EmptyStateText::EmptyStateText(const QString& text, const QFont& font, const QColor& color, int maxWidth, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), maxWidth_(std::max(maxWidth, narrowest)) {
    setFont(font);
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void EmptyStateText::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QRect EmptyStateText::textBox(int width) const {
    const int column = std::clamp(width, 1, maxWidth_);
    return QFontMetrics(font()).boundingRect(QRect(0, 0, column, 1 << 20), flags, text_);
}

int EmptyStateText::heightForWidth(int width) const { return text_.isEmpty() ? 0 : textBox(width).height() + 2; }

QSize EmptyStateText::sizeHint() const {
    const int width = std::min(maxWidth_, textBox(maxWidth_).width() + 2);
    return {width, heightForWidth(width)};
}

QSize EmptyStateText::minimumSizeHint() const { return {std::min(narrowest, sizeHint().width()), heightForWidth(narrowest)}; }

void EmptyStateText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width is a new height: tell the layout when the lines no longer fit.
    if (heightForWidth(width()) != height()) updateGeometry();
}

void EmptyStateText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(color_);
    p.setFont(font());
    const int column = std::min(width(), maxWidth_);
    p.drawText(QRect((width() - column) / 2, 0, column, height()), flags, text_);
}

}  // namespace DiduzUI
