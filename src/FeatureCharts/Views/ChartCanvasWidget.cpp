#include "FeatureCharts/Views/ChartCanvasWidget.hpp"

#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include "FeatureCharts/Core/ChartsState.hpp"
#include "FeatureCharts/Render/ChartAccessibility.hpp"
#include "FeatureCharts/Views/ChartImage.hpp"

namespace FeatureCharts {

namespace {

class CanvasAccessible : public QAccessibleWidget {
  public:
    explicit CanvasAccessible(ChartCanvasWidget* w) : QAccessibleWidget(w, QAccessible::Chart) {}
    QString text(QAccessible::Text t) const override {
        auto* canvas = static_cast<ChartCanvasWidget*>(widget());
        if (t == QAccessible::Value || t == QAccessible::Description) return canvas->description();
        if (t == QAccessible::Name) return "Chart";
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* canvasFactory(const QString& className, QObject* object) {
    if (className == "FeatureCharts::ChartCanvasWidget" && object && object->isWidgetType())
        return new CanvasAccessible(static_cast<ChartCanvasWidget*>(object));
    return nullptr;
}

}  // namespace

ChartCanvasWidget::ChartCanvasWidget(DiduzUI::WorkbookSession& session, QWidget* parent)
    : QWidget(parent), session_(session), model_(ChartViewerModel::of(session)) {
    static const bool installed = (QAccessible::installFactory(canvasFactory), true);
    (void)installed;
    setObjectName("chart-viewer-canvas");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setCursor(Qt::CrossCursor);
    auto again = [this](const auto&) { update(); };
    watches_.push_back(model_.viewport.observe(again));
    watches_.push_back(model_.hiddenSeries.observe(again));
    watches_.push_back(ChartsState::of(session).viewerObjectID.observe(again));
    watches_.push_back(session.addListener([this] { update(); }));
}

ChartCanvasWidget::~ChartCanvasWidget() = default;

QString ChartCanvasWidget::description() const {
    auto f = model_.frame(size(), false);
    if (!f) return "No chart";
    return QString::fromStdString(ChartAccessibility::describe(f->spec, f->data));
}

void ChartCanvasWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    auto f = model_.frame(size(), dark);
    if (!f) {
        p.drawText(rect(), Qt::AlignCenter, "Select a chart to view it here.");
        return;
    }
    p.drawImage(QPointF(0, 0), drawScene(f->scene, width(), height(), devicePixelRatioF()));
    if (!model_.hover.get() || tooltip_.isEmpty()) return;
    // The inspection overlay: a ring at the mark and the tooltip beside it.
    const auto& layout = std::get<DiduzCharts::ChartScene>(f->scene).layout;
    const auto h = *model_.hover.get();
    const auto* item = layout.hitTest(h, 12);
    if (!item) return;
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF anchor(item->anchor.x, item->anchor.y);
    p.setPen(QPen(QColor(0, 122, 255), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(anchor, 6, 6);
    const QFontMetrics fm(font());
    QRectF box(anchor + QPointF(10, -fm.height() - 14), QSizeF(fm.horizontalAdvance(tooltip_) + 16, fm.height() + 10));
    if (box.right() > width()) box.moveRight(anchor.x() - 10);
    if (box.top() < 0) box.moveTop(anchor.y() + 10);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    p.fillPath(path, QColor(30, 30, 36, 230));
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, tooltip_);
}

void ChartCanvasWidget::updateHover(QPointF at) {
    model_.hover.set(DiduzCharts::Point{at.x(), at.y()});
    tooltip_.clear();
    if (auto f = model_.frame(size(), false)) {
        const auto& layout = std::get<DiduzCharts::ChartScene>(f->scene).layout;
        if (const auto* item = layout.hitTest({at.x(), at.y()}, 12))
            tooltip_ = QString::fromStdString(chartTooltip(*item, f->spec, f->data));
    }
    ChartsState::of(session_).previewHover.set(std::pair{at.x() / std::max(1, width()), at.y() / std::max(1, height())});
    update();
}

void ChartCanvasWidget::wheelEvent(QWheelEvent* event) {
    const double steps = !event->pixelDelta().isNull() ? event->pixelDelta().y() / 120.0 : event->angleDelta().y() / 120.0;
    if (steps == 0) return;
    const QPointF at = event->position();
    model_.zoomBy(std::pow(1.25, steps), {at.x(), at.y()}, size());
    event->accept();
}

void ChartCanvasWidget::mousePressEvent(QMouseEvent* event) {
    setFocus();
    dragFrom_ = event->position();
    pressAt_ = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void ChartCanvasWidget::mouseMoveEvent(QMouseEvent* event) {
    if (dragFrom_) {
        const QPointF d = event->position() - *dragFrom_;
        dragFrom_ = event->position();
        model_.pan(d.x(), d.y(), size());
        return;
    }
    updateHover(event->position());
}

void ChartCanvasWidget::mouseReleaseEvent(QMouseEvent* event) {
    dragFrom_.reset();
    // A press that hardly moved is a click: the mark under it links its source cell.
    if (pressAt_ && QLineF(*pressAt_, event->position()).length() < 3) linkAt(event->position());
    pressAt_.reset();
    setCursor(model_.viewport.get() ? Qt::OpenHandCursor : Qt::CrossCursor);
}

bool ChartCanvasWidget::linkAt(QPointF at) {
    auto f = model_.frame(size(), false);
    if (!f || !std::holds_alternative<DiduzCharts::ChartScene>(f->scene)) return false;
    const auto* item = std::get<DiduzCharts::ChartScene>(f->scene).layout.hitTest({at.x(), at.y()}, 16);
    return item && model_.link(*item, *f);
}

void ChartCanvasWidget::leaveEvent(QEvent*) {
    model_.hover.set(std::nullopt);
    ChartsState::of(session_).previewHover.set(std::nullopt);
    tooltip_.clear();
    update();
}

void ChartCanvasWidget::keyPressEvent(QKeyEvent* event) {
    const DiduzCharts::Point centre{width() / 2.0, height() / 2.0};
    switch (event->key()) {
    case Qt::Key_Plus: case Qt::Key_Equal: model_.zoomBy(1.25, centre, size()); break;
    case Qt::Key_Minus: model_.zoomBy(0.8, centre, size()); break;
    case Qt::Key_0: model_.resetView(); break;
    case Qt::Key_Return: case Qt::Key_Enter:
        if (const auto h = model_.hover.get()) linkAt({h->x, h->y});
        break;
    case Qt::Key_Left: model_.pan(40, 0, size()); break;
    case Qt::Key_Right: model_.pan(-40, 0, size()); break;
    case Qt::Key_Up: model_.pan(0, 40, size()); break;
    case Qt::Key_Down: model_.pan(0, -40, size()); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

bool ChartCanvasWidget::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            model_.zoomBy(1 + g->value(), {g->position().x(), g->position().y()}, size());
            return true;
        }
    }
    return QWidget::event(event);
}

}  // namespace FeatureCharts
