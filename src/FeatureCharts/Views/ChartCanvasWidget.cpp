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
    watches_.push_back(model_.focus.observe(again));
    watches_.push_back(model_.mode.observe([this](const auto& m) {
        setCursor(m == ViewerMode::pan ? Qt::OpenHandCursor : Qt::CrossCursor);
    }));
    watches_.push_back(ChartsState::of(session).viewerObjectID.observe(again));
    watches_.push_back(session.addListener([this] { update(); }));
}

ChartCanvasWidget::~ChartCanvasWidget() = default;

QString ChartCanvasWidget::description() const {
    auto f = model_.frame(size(), false);
    if (!f) return "No chart";
    return QString::fromStdString(ChartAccessibility::describe(f->spec, f->data));
}

namespace {
// The point the overlay inspects: the focused one, else the one under the pointer.
const DiduzCharts::ChartHitItem* inspected(const ChartViewerModel& m, const ChartViewerModel::Frame& f) {
    if (const auto* item = ChartViewerModel::focusedItem(f, m.focus.get())) return item;
    if (!m.hover.get() || !std::holds_alternative<DiduzCharts::ChartScene>(f.scene)) return nullptr;
    return std::get<DiduzCharts::ChartScene>(f.scene).layout.hitTest(*m.hover.get(), 28);
}
}  // namespace

QString ChartCanvasWidget::tooltipText() const {
    auto f = model_.frame(size(), false);
    if (!f || !std::holds_alternative<DiduzCharts::ChartScene>(f->scene)) return {};
    const auto* item = inspected(model_, *f);
    if (!item) return {};
    return QString::fromStdString(chartTooltipText(*item, std::get<DiduzCharts::ChartScene>(f->scene).layout, f->spec, f->data).text());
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
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent(0x08, 0x91, 0xB2);
    if (!std::holds_alternative<DiduzCharts::ChartScene>(f->scene)) return;
    const auto& layout = std::get<DiduzCharts::ChartScene>(f->scene).layout;
    const QRectF plot(layout.plotRect.x, layout.plotRect.y, layout.plotRect.width, layout.plotRect.height);
    // The rubber band of a zoom drag, inside the plot.
    if (dragFrom_ && dragCurrent_ && dragMoved_ && !dragIsPan_) {
        const QRectF band = QRectF(*pressAt_, *dragCurrent_).normalized().intersected(plot);
        if (!band.isEmpty()) {
            QColor fill = accent;
            fill.setAlphaF(0.12);
            p.fillRect(band, fill);
            p.setPen(QPen(accent, 1));
            p.drawRect(band.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    if (hasFocus() && model_.focus.get()) {
        QColor ring = accent;
        ring.setAlphaF(0.55);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    const auto* item = inspected(model_, *f);
    if (!item) return;
    const auto tip = chartTooltipText(*item, layout, f->spec, f->data);
    // Guide lines through the point, rings round it and round the marks aligned with it.
    const QPointF anchor(item->anchor.x, item->anchor.y);
    QColor guide = accent;
    guide.setAlphaF(0.45);
    p.setPen(QPen(guide, 1, Qt::DashLine));
    if (plot.contains(anchor)) {
        p.drawLine(QPointF(anchor.x(), plot.top()), QPointF(anchor.x(), plot.bottom()));
        if (tip.aligned.empty()) p.drawLine(QPointF(plot.left(), anchor.y()), QPointF(plot.right(), anchor.y()));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(accent, 1.5));
    for (const auto* other : tip.aligned) p.drawEllipse(QPointF(other->anchor.x, other->anchor.y), 4.5, 4.5);
    p.setPen(QPen(accent, 2));
    p.drawEllipse(anchor, 6, 6);
    const QString text = QString::fromStdString(tip.text());
    const QFontMetrics fm(font());
    const QRect textRect = fm.boundingRect(QRect(0, 0, 400, 1000), Qt::AlignLeft | Qt::TextWordWrap, text);
    QRectF box(anchor + QPointF(12, -textRect.height() - 18), QSizeF(textRect.width() + 16, textRect.height() + 10));
    if (box.right() > width()) box.moveRight(anchor.x() - 12);
    if (box.top() < 0) box.moveTop(anchor.y() + 12);
    if (box.bottom() > height()) box.moveBottom(height() - 2);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    p.fillPath(path, QColor(30, 30, 36, 230));
    p.setPen(Qt::white);
    p.drawText(box.adjusted(8, 5, -8, -5), Qt::AlignLeft | Qt::TextWordWrap, text);
}

void ChartCanvasWidget::updateHover(QPointF at) {
    model_.hover.set(DiduzCharts::Point{at.x(), at.y()});
    model_.focus.set(std::nullopt);
    tooltip_ = tooltipText();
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
    if (event->type() == QEvent::MouseButtonDblClick) return;
    dragFrom_ = event->position();
    pressAt_ = event->position();
    dragCurrent_ = event->position();
    dragMoved_ = false;
    // Fixed at the press: the mode, or Alt for a pan in zoom mode.
    dragIsPan_ = model_.mode.get() == ViewerMode::pan || (event->modifiers() & Qt::AltModifier);
    if (dragIsPan_) setCursor(Qt::ClosedHandCursor);
}

void ChartCanvasWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    model_.resetView();
    dragFrom_.reset();
    pressAt_.reset();
    event->accept();
    update();
}

void ChartCanvasWidget::mouseMoveEvent(QMouseEvent* event) {
    if (dragFrom_) {
        if (QLineF(*pressAt_, event->position()).length() >= 3) dragMoved_ = true;
        if (dragIsPan_) {
            const QPointF d = event->position() - *dragFrom_;
            dragFrom_ = event->position();
            model_.pan(d.x(), d.y(), size());
        }
        dragCurrent_ = event->position();
        update();
        return;
    }
    updateHover(event->position());
}

void ChartCanvasWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressAt_) return;
    const QPointF from = *pressAt_;
    dragFrom_.reset();
    pressAt_.reset();
    dragCurrent_.reset();
    if (dragMoved_ && !dragIsPan_) {
        const QRectF band = QRectF(from, event->position()).normalized();
        model_.zoomTo({band.x(), band.y(), band.width(), band.height()}, size());
    } else if (!dragMoved_) {
        // A press that hardly moved is a click: the mark under it links its source cell.
        linkAt(event->position());
    }
    dragMoved_ = false;
    setCursor(model_.mode.get() == ViewerMode::pan ? Qt::OpenHandCursor : Qt::CrossCursor);
    update();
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
    auto f = model_.frame(size(), false);
    switch (event->key()) {
    case Qt::Key_Plus: case Qt::Key_Equal: model_.zoomBy(1.25, centre, size()); break;
    case Qt::Key_Minus: case Qt::Key_Underscore: model_.zoomBy(0.8, centre, size()); break;
    case Qt::Key_0: model_.resetView(); break;
    case Qt::Key_Return: case Qt::Key_Enter:
        if (f)
            if (const auto* item = ChartViewerModel::focusedItem(*f, model_.focus.get())) model_.link(*item, *f);
        break;
    case Qt::Key_Escape:
        if (!model_.focus.get()) {
            QWidget::keyPressEvent(event);
            return;
        }
        model_.focus.set(std::nullopt);
        break;
    case Qt::Key_Left: model_.moveFocus(-1, 0, size()); break;
    case Qt::Key_Right: model_.moveFocus(1, 0, size()); break;
    case Qt::Key_Up: model_.moveFocus(0, -1, size()); break;
    case Qt::Key_Down: model_.moveFocus(0, 1, size()); break;
    default: QWidget::keyPressEvent(event); return;
    }
    tooltip_ = tooltipText();
    event->accept();
    update();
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
