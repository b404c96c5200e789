#pragma once

// A scroll area whose content scrolls sideways only, without a scroll bar: a table or a block of code with
// long lines. A wheel turned sideways moves it along, and so does a wheel turned up or down (a mouse often
// has no sideways wheel); once it is at that end, the turn goes on to the pane around it.
//
// Main thread only.

#include <QScrollArea>

namespace DiduzUI {

class SidewaysScroll : public QScrollArea {
    Q_OBJECT
  public:
    using QScrollArea::QScrollArea;

  protected:
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace DiduzUI
