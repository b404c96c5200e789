#include "FeaturePython/Views/StudioLayout.hpp"
#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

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
    label->setStyleSheet(
        QString("QLabel { color: %1; background: rgba(%2, %3, %4, 36); border-radius: 8px; padding: 2px 6px;"
                " font-size: 7.875pt; font-weight: 600; }")
            .arg(color(tint))
            .arg((hex >> 16) & 0xFF)
            .arg((hex >> 8) & 0xFF)
            .arg(hex & 0xFF));
    return label;
}

void setFilledStyle(QPushButton& button, const QColor& fill) {
    QFont font = button.font();
    font.setPointSizeF(12.5 * 0.75);  // the design's points are pixels at 96 dpi
    font.setWeight(QFont::DemiBold);
    button.setFont(font);
    button.setMinimumSize(68, 26);
    const auto at = [&](double opacity) {
        return QColor(fill.red(), fill.green(), fill.blue(), static_cast<int>(std::lround(255 * opacity)))
            .name(QColor::HexArgb);
    };
    // Disabled after pressed, so that a disabled button keeps its 35 % while the pointer presses it.
    button.setStyleSheet(
        QString("QPushButton { color: white; background: %1; border: none; border-radius: 6px; padding: 0px "
                "12px; }"
                "QPushButton:pressed { background: %2; } QPushButton:disabled { background: %3; }")
            .arg(at(1), at(0.75), at(0.35)));
}

// ---- ResizableStack ----

// The hairline between the two parts. The splitter lays a handle out by its contents rectangle, so the
// margins widen the band the pointer takes without taking room from either part; the mask keeps the
// band's paint to the line. A drag asks for the height shown when it began less the pointer's way up,
// within the limits of the split's height at that moment.
class ResizableStack::Divider final : public QSplitterHandle {
  public:
    explicit Divider(ResizableStack* stack) : QSplitterHandle(Qt::Vertical, stack), stack_(stack) {
        setContentsMargins(0, bandHalf, 0, bandHalf);
        setAttribute(Qt::WA_MouseNoMask);
        DiduzUI::hideFromAccessibility(*this);
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        setMask(QRegion(contentsRect()));
        QWidget::resizeEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(contentsRect(), QColor::fromRgb(DiduzUI::drawingHex(Z::hairline)));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        startY_ = e->globalPosition().y();
        startHeight_ = stack_->shownBottom();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (startHeight_ < 0 || !(e->buttons() & Qt::LeftButton)) return;
        const int asked = startHeight_ - static_cast<int>(std::lround(e->globalPosition().y() - startY_));
        stack_->bottomHeight_ =
            std::min(std::max(asked, minBottom), std::max(minBottom, stack_->height() - minTop));
        stack_->place();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) startHeight_ = -1;
    }

  private:
    ResizableStack* stack_;
    double startY_ = 0;
    int startHeight_ = -1;  // the shown height when the drag began; none while no drag is under way
};

namespace {

// The split as a screen reader meets it: its two parts, without the dividers between them, which are only
// a line to draw and a band for the pointer.
class StackAccessible final : public QAccessibleWidget {
  public:
    explicit StackAccessible(QSplitter* stack) : QAccessibleWidget(stack, QAccessible::Splitter) {}
    QSplitter* stack() const { return static_cast<QSplitter*>(widget()); }
    QList<QWidget*> parts() const {
        QList<QWidget*> shown;
        for (int i = 0; i < stack()->count(); ++i)
            if (QWidget* part = stack()->widget(i); part && !part->isWindow()) shown.push_back(part);
        return shown;
    }
    int childCount() const override { return static_cast<int>(parts().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto all = parts();
        return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        return c && c->object() && c->object()->isWidgetType() ? static_cast<int>(parts().indexOf(static_cast<QWidget*>(c->object()))) : -1;
    }
};

void installStackAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key == QLatin1String(ResizableStack::staticMetaObject.className()))
                if (auto* stack = qobject_cast<ResizableStack*>(object)) return new StackAccessible(stack);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace

QSplitterHandle* ResizableStack::createHandle() {
    return new Divider(this);
}

// Within 110 points and the split's height less 130 (the lower limit winning), and never more than the
// split holds below its divider.
int ResizableStack::shownBottom() const {
    const int shown = std::min(std::max(bottomHeight_, minBottom), std::max(minBottom, height() - minTop));
    return std::min(shown, std::max(0, height() - handleWidth()));
}

ResizableStack::ResizableStack(QWidget* top, QWidget* bottom, int bottomHeight, QWidget* parent)
    : QSplitter(Qt::Vertical, parent), bottomHeight_(bottomHeight) {
    installStackAccessible();
    setChildrenCollapsible(false);
    setHandleWidth(1);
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
    const int bottom = shownBottom();
    // Where the space holds less than both minimums the results keep theirs and the editor takes the rest.
    if (auto* top = widget(0)) top->setMinimumHeight(std::clamp(total - bottom, 0, minTop));
    setSizes({total - bottom, bottom});
}

}  // namespace FeaturePython::Views
