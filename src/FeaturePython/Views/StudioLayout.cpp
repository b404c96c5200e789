#include "FeaturePython/Views/StudioLayout.hpp"
#include "DiduzUI/Design/DrawingAppearance.hpp"

#include <QResizeEvent>
#include <algorithm>

namespace FeaturePython::Views {

namespace Z = DiduzUI::ZELK::Tokens;

QString color(const DiduzUI::ZELK::Token& token) { return QString("#%1").arg(DiduzUI::drawingHex(token), 6, 16, QChar('0')); }
QString q(const std::string& text) { return QString::fromStdString(text); }

QLabel* textLabel(const QString& text, QWidget* parent, const QString& style) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    if (!style.isEmpty()) label->setStyleSheet(style);
    return label;
}

QLabel* badge(const QString& text, const DiduzUI::ZELK::Token& tint, QWidget* parent) {
    auto* label = textLabel(text, parent);
    const auto hex = DiduzUI::drawingHex(tint);
    label->setStyleSheet(QString("QLabel { color: %1; background: rgba(%2, %3, %4, 36); border-radius: 8px; padding: 1px 7px;"
                                 " font-size: 10pt; font-weight: 600; }")
                             .arg(color(tint))
                             .arg((hex >> 16) & 0xFF)
                             .arg((hex >> 8) & 0xFF)
                             .arg(hex & 0xFF));
    return label;
}

// ---- ResizableStack ----

ResizableStack::ResizableStack(QWidget* top, QWidget* bottom, int bottomHeight, QWidget* parent)
    : QSplitter(Qt::Vertical, parent), bottomHeight_(bottomHeight) {
    setChildrenCollapsible(false);
    setHandleWidth(5);
    top->setMinimumHeight(minTop);
    bottom->setMinimumHeight(minBottom);
    addWidget(top);
    addWidget(bottom);
    setStretchFactor(0, 1);
    setStretchFactor(1, 0);
    connect(this, &QSplitter::splitterMoved, this, [this] { bottomHeight_ = sizes().value(1, bottomHeight_); });
    place();
}

void ResizableStack::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    place();
}

void ResizableStack::place() {
    const int total = std::max(0, height() - handleWidth());
    if (total <= 0) return;
    const int bottom = std::clamp(bottomHeight_, std::min(minBottom, total), std::max(minBottom, total - minTop));
    // Where the space holds less than both minimums the results keep theirs and the editor takes the rest.
    if (auto* top = widget(0)) top->setMinimumHeight(std::clamp(total - bottom, 0, minTop));
    setSizes({total - bottom, bottom});
}

}  // namespace FeaturePython::Views
