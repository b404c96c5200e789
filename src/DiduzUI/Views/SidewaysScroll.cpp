#include "DiduzUI/Views/SidewaysScroll.hpp"

#include <QScrollBar>
#include <QWheelEvent>
#include <cstdlib>

namespace DiduzUI {

void SidewaysScroll::wheelEvent(QWheelEvent* event) {
    // The wheel turned up or down moves content that scrolls sideways along, and once it is at that end
    // the pane around it.
    QScrollBar* bar = horizontalScrollBar();
    const QPoint delta = event->angleDelta();
    if (bar->maximum() > 0 && std::abs(delta.y()) > std::abs(delta.x()) && delta.y() != 0) {
        const bool atEnd = delta.y() < 0 ? bar->value() >= bar->maximum() : bar->value() <= bar->minimum();
        if (!atEnd) {
            bar->setValue(bar->value() - delta.y() * bar->singleStep() * 3 / 120);
            event->accept();
            return;
        }
        event->ignore();
        return;
    }
    QScrollArea::wheelEvent(event);
}

}  // namespace DiduzUI
