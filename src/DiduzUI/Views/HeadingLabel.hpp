#pragma once

// A label that a screen reader meets as a heading (the title of a sheet, a report or a window), so that
// its heading navigation reaches it; Qt's own labels are static text only.
//
// Main thread only.

#include <QLabel>

namespace DiduzUI {

class HeadingLabel : public QLabel {
    Q_OBJECT
  public:
    explicit HeadingLabel(const QString& text, QWidget* parent = nullptr);
};

}  // namespace DiduzUI
