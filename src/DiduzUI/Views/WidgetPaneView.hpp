#pragma once

// What a feature's pane builder returns on the desktop: the pane's widget, handed to the panel that
// shows it (which takes it as a child and so owns it from then on).

#include <QPointer>
#include <QWidget>

#include "DiduzUI/Session/Workspace.hpp"

namespace DiduzUI {

class WidgetPaneView : public PaneView {
  public:
    explicit WidgetPaneView(QWidget* widget) : widget_(widget) {}
    QWidget* widget() const { return widget_; }

  private:
    QPointer<QWidget> widget_;
};

}  // namespace DiduzUI
