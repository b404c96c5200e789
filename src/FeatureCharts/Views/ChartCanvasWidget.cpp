/*
 * Draws the viewed chart and turns mouse, wheel, pinch and keyboard input into calls on the viewer
 * model. The viewport, hidden series, focus and mode live in the model, while the widget holds the
 * drag under way and the last tooltip text. Observers set up in the constructor schedule repaints,
 * and paintEvent asks the model for a frame at the current size. A drag runs from press through
 * moves to release: the press fixes pan or zoom, a pan is applied with each move, and a zoom
 * rectangle is applied at release.
 */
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
#include "FeatureCharts/Viewer/ChartInspection.hpp"
#include "FeatureCharts/Viewer/SeriesVisibility.hpp"

namespace FeatureCharts {

namespace {

// Gives assistive technology the canvas's description as both value and description, built at each
// request so that it follows the model.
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
    // The name is the one Qt's meta-object reports, so renaming the class or its namespace needs
    // the same change here. Null leaves other objects to other factories.
    if (className == "FeatureCharts::ChartCanvasWidget" && object && object->isWidgetType())
        return new CanvasAccessible(static_cast<ChartCanvasWidget*>(object));
    return nullptr;
}

}  // namespace

ChartCanvasWidget::ChartCanvasWidget(DiduzUI::WorkbookSession& session, QWidget* parent)
    : QWidget(parent), session_(session), model_(ChartViewerModel::of(session)) {
    // Accessibility factories are global to the process, so a static initialiser installs this one
    // with the first canvas and not again.
    static const bool installed = (QAccessible::installFactory(canvasFactory), true);
    (void)installed;
    setObjectName("chart-viewer-canvas");
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held, and hovering would show no
    // tooltip.
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setCursor(Qt::CrossCursor);
    auto again = [this](const auto&) { update(); };
    watches_.push_back(model_.viewport.observe(again));
    watches_.push_back(model_.hiddenSeries.observe(again));
    // A focus change is also announced, because the value read out depends on it. Hover has no
    // observer here; updateHover and leaveEvent schedule their own repaints.
    watches_.push_back(model_.focus.observe([this](const auto&) {
        update();
        announceValue();
    }));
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
    QString text = QString::fromStdString(ChartAccessibility::describe(f->spec, f->data));
    // The point under the pointer or the keyboard focus is read after the chart, its tooltip's lines
    // joined into one sentence.
    if (const auto t = tooltip(*f)) {
        const QString tip = QString::fromStdString(t->text()).replace('\n', QStringLiteral(", "));
        if (!tip.isEmpty()) text += ' ' + tip;
    }
    return text;
}

void ChartCanvasWidget::announceValue() {
    // Skips building the whole description when no assistive technology is listening.
    if (!QAccessible::isActive()) return;
    QAccessibleValueChangeEvent changed(this, description());
    QAccessible::updateAccessibility(&changed);
}

// The pointer over this canvas comes first, then the shared preview hover. That one is stored as
// fractions of the size, so 0.5 and 0.25 on a canvas of 800 by 400 become the point 400, 100.
std::optional<DiduzCharts::Point> ChartCanvasWidget::inspectPoint() const {
    if (const auto h = model_.hover.get()) return h;
    if (const auto p = ChartsState::of(session_).previewHover.get()) return DiduzCharts::Point{p->first * width(), p->second * height()};
    return std::nullopt;
}

std::optional<ChartTooltip> ChartCanvasWidget::tooltip(const ChartViewerModel::Frame& f) const {
    // A pan or zoom drag under way hides the hover tooltip; a keyboard focus keeps its own.
    const bool dragging = pressAt_ && dragMoved_;
    // A focus that yields no tooltip falls through to the drag test and then to the pointer.
    if (model_.focus.get())
        if (auto t = model_.tooltip(f, std::nullopt)) return t;
    if (dragging) return std::nullopt;
    return model_.tooltip(f, inspectPoint());
}

QString ChartCanvasWidget::tooltipText() const {
    auto f = model_.frame(size(), false);
    if (!f) return {};
    const auto t = tooltip(*f);
    return t ? QString::fromStdString(t->text()) : QString();
}

void ChartCanvasWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Lightness runs from 0 to 255, so a window colour in the darker half selects the dark
    // rendering, whatever palette is set.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    auto f = model_.frame(size(), dark);
    if (!f) {
        p.drawText(rect(), Qt::AlignCenter, "Select a chart to view it here.");
        return;
    }
    const auto tip = tooltip(*f);
    const DiduzCore::RGBA accentColor = ChartInspection::accent(dark);
    const bool keyboard = model_.focus.get().has_value();
    p.drawImage(QPointF(0, 0), drawScene(f->scene, width(), height(), devicePixelRatioF(), [&](DiduzCharts::ChartCanvas& canvas) {
        if (!tip || !std::holds_alternative<DiduzCharts::ChartScene>(f->scene)) return;
        const auto& layout = std::get<DiduzCharts::ChartScene>(f->scene).layout;
        ChartInspection::draw(canvas, f->spec.kind, layout, f->spec.theme.background, *tip, accentColor, dark,
                              {0, 0, double(width()), double(height())}, ChartInspection::tooltipPoint(*tip, keyboard, inspectPoint()));
    }));
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent(accentColor.r(), accentColor.g(), accentColor.b());
    // std::get throws for another alternative of the variant, so a scene without this layout must
    // stop here.
    if (!std::holds_alternative<DiduzCharts::ChartScene>(f->scene)) return;
    const auto& layout = std::get<DiduzCharts::ChartScene>(f->scene).layout;
    const QRectF plot(layout.plotRect.x, layout.plotRect.y, layout.plotRect.width, layout.plotRect.height);
    // The rubber band of a zoom drag, inside the plot.
    if (dragFrom_ && dragCurrent_ && dragMoved_ && !dragIsPan_) {
        // pressAt_ is set and cleared together with dragFrom_, so the test of dragFrom_ above
        // covers it too.
        const QRectF band = QRectF(*pressAt_, *dragCurrent_).normalized().intersected(plot);
        if (!band.isEmpty()) {
            QColor fill = accent;
            fill.setAlphaF(0.12);
            p.fillRect(band, fill);
            p.setPen(QPen(accent, 1));
            // The pen is centred on the rectangle's edge, so half a pixel inward keeps the
            // one-pixel outline inside the band.
            p.drawRect(band.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    if (hasFocus() && model_.focus.get()) {
        QColor ring = accent;
        ring.setAlphaF(0.55);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        // Half of the two-pixel pen falls outside its rectangle; moving it in by 1 keeps the ring
        // from being cut off at the widget's edge.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void ChartCanvasWidget::updateHover(QPointF at) {
    model_.hover.set(DiduzCharts::Point{at.x(), at.y()});
    // The pointer takes over from the keyboard. Hover is set first, so that an announcement made
    // by the focus observer already describes the point under the pointer.
    model_.focus.set(std::nullopt);
    const QString before = tooltip_;
    tooltip_ = tooltipText();
    // Announces only a changed text, so moving about within one mark does not repeat the same
    // words.
    if (tooltip_ != before) announceValue();
    // The position is shared as fractions so that a view of another size can use it; the lower
    // bound of 1 prevents a division by zero.
    ChartsState::of(session_).previewHover.set(std::pair{at.x() / std::max(1, width()), at.y() / std::max(1, height())});
    update();
}

void ChartCanvasWidget::wheelEvent(QWheelEvent* event) {
    auto f = model_.frame(size(), false);
    if (!f || !std::holds_alternative<DiduzCharts::ChartScene>(f->scene) ||
        !std::get<DiduzCharts::ChartScene>(f->scene).layout.viewport()) {
        event->ignore();  // a chart without axes: an enclosing scroll area may scroll
        return;
    }
    // A trackpad's pixels are fine steps, a wheel's notches (120 each) coarse ones.
    const double amount = !event->pixelDelta().isNull() ? event->pixelDelta().y() * 0.006 : event->angleDelta().y() / 120.0 * 0.08;
    // Accepted before the zero test, so a purely horizontal scroll over a chart with axes does not
    // move an enclosing scroll area.
    event->accept();
    if (amount == 0) return;
    const QPointF at = event->position();
    // The exponential makes steps multiply: one notch gives exp(0.08), a factor of about 1.083,
    // and a notch back gives its inverse, so equal scrolling both ways restores the scale.
    model_.zoomBy(std::exp(amount), DiduzCharts::Point{at.x(), at.y()}, size());
}

void ChartCanvasWidget::mousePressEvent(QMouseEvent* event) {
    setFocus();
    if (event->type() == QEvent::MouseButtonDblClick) return;
    // dragFrom_ advances with each pan step, while pressAt_ stays at the press to measure the
    // distance moved and to anchor the rubber band.
    dragFrom_ = event->position();
    pressAt_ = event->position();
    dragCurrent_ = event->position();
    dragMoved_ = false;
    // Fixed at the press: the mode, or Alt for a pan in zoom mode.
    dragIsPan_ = model_.mode.get() == ViewerMode::pan || (event->modifiers() & Qt::AltModifier);
    if (dragIsPan_) setCursor(Qt::ClosedHandCursor);
}

void ChartCanvasWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends press, release, double click, release. With the drag cleared here, the last release
    // returns at its first test and does not count as another click.
    model_.resetView();
    dragFrom_.reset();
    pressAt_.reset();
    event->accept();
    update();
}

void ChartCanvasWidget::mouseMoveEvent(QMouseEvent* event) {
    if (dragFrom_) {
        // Once the pointer has been 3 pixels away, the gesture stays a drag, so coming back to the
        // start before release is not taken for a click.
        if (QLineF(*pressAt_, event->position()).length() >= 3) dragMoved_ = true;
        if (dragIsPan_) {
            const QPointF from = *dragFrom_;
            // Each step pans from the previous position, because the model's viewport already
            // contains the earlier steps; measuring from the press would add them again.
            dragFrom_ = event->position();
            model_.pan({from.x(), from.y()}, {event->position().x(), event->position().y()}, size());
            setCursor(Qt::ClosedHandCursor);
        }
        dragCurrent_ = event->position();
        update();
        return;
    }
    updateHover(event->position());
}

void ChartCanvasWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressAt_) return;
    // The start is copied because the zoom needs it after the reset. The drag is cleared before
    // the model is called, so a tooltip requested during that call is no longer suppressed.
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

// Looks for a legend entry under the point first and for a mark second. The result tells whether a
// source cell was linked, so a legend hit gives false even when it toggled a series.
bool ChartCanvasWidget::linkAt(QPointF at) {
    auto f = model_.frame(size(), false);
    if (!f || !std::holds_alternative<DiduzCharts::ChartScene>(f->scene)) return false;
    const auto& layout = std::get<DiduzCharts::ChartScene>(f->scene).layout;
    // A legend entry of a series shows or hides it (the model keeps one series visible).
    if (SeriesVisibility::canToggle(f->fullSpec.kind))
        for (const auto& entry : layout.legend) {
            // A negative inset enlarges the frame by 3 on each side, which makes small entries
            // easier to hit.
            const auto frame = entry.frame.insetBy(-3, -3);
            if (entry.pointIndex || !(at.x() >= frame.minX() && at.x() <= frame.maxX() && at.y() >= frame.minY() && at.y() <= frame.maxY()))
                continue;
            // The entry counts drawn series, while toggleSeries takes an index of the full spec,
            // so the map translates: if it holds 0 and 2, entry 1 toggles series 2. A chart with a
            // single series has nothing to toggle.
            if (entry.seriesIndex && *entry.seriesIndex >= 0 && *entry.seriesIndex < static_cast<std::int64_t>(f->map.size()) &&
                f->fullSpec.series.size() >= 2)
                model_.toggleSeries(f->map[static_cast<std::size_t>(*entry.seriesIndex)]);
            return false;
        }
    const auto tip = ChartTooltip::make(f->spec, f->data, layout, {at.x(), at.y()}, 16, model_.locale());
    return tip && model_.link(tip->primary, *f);
}

void ChartCanvasWidget::leaveEvent(QEvent*) {
    // The keyboard focus is left alone, so its tooltip survives the pointer leaving.
    model_.hover.set(std::nullopt);
    ChartsState::of(session_).previewHover.set(std::nullopt);
    tooltip_.clear();
    update();
}

void ChartCanvasWidget::keyPressEvent(QKeyEvent* event) {
    auto f = model_.frame(size(), false);
    switch (event->key()) {
    // Equal and underscore share keys with plus and minus on common layouts, so Shift does not
    // matter. The factors 1.25 and 0.8 are inverses, so one press undoes the other.
    case Qt::Key_Plus: case Qt::Key_Equal: model_.zoomBy(1.25, std::nullopt, size()); break;
    case Qt::Key_Minus: case Qt::Key_Underscore: model_.zoomBy(0.8, std::nullopt, size()); break;
    case Qt::Key_0: model_.resetView(); break;
    case Qt::Key_Return: case Qt::Key_Enter:
        if (f)
            if (const auto* item = ChartViewerModel::focusedItem(*f, model_.focus.get())) model_.link(*item, *f);
        break;
    case Qt::Key_Escape:
        // With no focus to clear, Escape is passed on so that an enclosing window can use it.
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
    // Keeps the stored text current, so the next hover is compared with what is shown now.
    // Announcing is left to the focus observer.
    tooltip_ = tooltipText();
    event->accept();
    update();
}

bool ChartCanvasWidget::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports a change in scale, so 0.1 means a factor of 1.1. Factors near or
            // below 0 are dropped, since a zoom needs a positive one, but the event still counts
            // as handled.
            if (1 + g->value() > 0.05) model_.zoomBy(1 + g->value(), DiduzCharts::Point{g->position().x(), g->position().y()}, size());
            return true;
        }
    }
    return QWidget::event(event);
}

}  // namespace FeatureCharts
