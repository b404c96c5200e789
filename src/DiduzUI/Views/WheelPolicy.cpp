#include "DiduzUI/Views/WheelPolicy.hpp"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace DiduzUI {

namespace {

bool isValueControl(const QWidget* w) {
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractSlider*>(w);
}

// The value control a widget is or belongs to (a spin box's entry), within its window. A scroll bar is
// none: a scroll area hands it the wheel turned over its content, which must scroll that content.
QWidget* valueControl(QObject* o) {
    for (auto* w = qobject_cast<QWidget*>(o); w; w = w->parentWidget()) {
        if (qobject_cast<QScrollBar*>(w)) return nullptr;
        if (isValueControl(w)) return w;
        if (w->isWindow()) break;
    }
    return nullptr;
}

// The nearest scroll area around a control, within its window.
QAbstractScrollArea* enclosingScrollArea(QWidget* control) {
    for (auto* w = control->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            if (area->viewport()->isAncestorOf(control)) return area;
    return nullptr;
}

class WheelPolicy : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            // The default wheel focus would let a passing wheel take the focus, and with it the wheel.
            if (auto* w = qobject_cast<QWidget*>(watched); w && isValueControl(w) && w->focusPolicy() == Qt::WheelFocus)
                w->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (event->type() != QEvent::Wheel) return false;
        QWidget* control = valueControl(watched);
        if (!control) return false;
        const QWidget* focused = QApplication::focusWidget();
        if (focused && (focused == control || control->isAncestorOf(focused))) return false;
        QAbstractScrollArea* area = enclosingScrollArea(control);
        if (!area) return false;
        // The turn goes to the pane as if the control were not there.
        auto* wheel = static_cast<QWheelEvent*>(event);
        QWidget* viewport = area->viewport();
        const QPointF at = viewport->mapFromGlobal(wheel->globalPosition());
        QWheelEvent passed(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                           wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
        QCoreApplication::sendEvent(viewport, &passed);
        event->accept();
        return true;
    }
};

}  // namespace

void installWheelPolicy(QApplication& app) {
    static QPointer<WheelPolicy> policy;
    if (policy && policy->parent() == &app) return;
    policy = new WheelPolicy(&app);
    app.installEventFilter(policy);
}

}  // namespace DiduzUI
