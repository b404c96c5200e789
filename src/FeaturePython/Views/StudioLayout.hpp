#pragma once

// Layout pieces of Python Studio: ResizableStack, a vertical split whose lower part the user resizes by
// dragging the divider (the lower part keeps its height when the window grows or shrinks, within limits
// that leave both parts usable), and the small shared helpers of the studio's widgets. Rows that wrap (the
// interpreter's package chips) use DiduzUI::FlowLayout.

#include <QLabel>
#include <QLayout>
#include <QSplitter>
#include <QString>
#include <QToolButton>
#include <string>

#include "DiduzUI/Design/Tokens.hpp"

namespace FeaturePython::Views {

QString color(const DiduzUI::ZELK::Token& token);
QString q(const std::string& text);
QLabel* textLabel(const QString& text, QWidget* parent, const QString& style = {});
// A small capsule label in a tint (at 14 % behind its text).
QLabel* badge(const QString& text, const DiduzUI::ZELK::Token& tint, QWidget* parent);

class ResizableStack : public QSplitter {
    Q_OBJECT
  public:
    static constexpr int minTop = 130;
    static constexpr int minBottom = 110;
    ResizableStack(QWidget* top, QWidget* bottom, int bottomHeight, QWidget* parent = nullptr);
    int bottomHeight() const { return bottomHeight_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place();
    int bottomHeight_;
};

}  // namespace FeaturePython::Views
