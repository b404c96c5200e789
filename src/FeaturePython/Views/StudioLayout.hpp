#pragma once

// Layout pieces of Python Studio: ResizableStack, a vertical split whose lower part the user resizes by
// dragging the divider (the lower part keeps its height when the window grows or shrinks, within limits
// that leave both parts usable), and the small shared helpers of the studio's widgets. Rows that wrap (the
// interpreter's package chips) use DiduzUI::FlowLayout.

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSplitter>
#include <QString>
#include <QToolButton>
#include <string>

#include "DiduzUI/Design/Tokens.hpp"

namespace FeaturePython::Views {

QString color(const DiduzUI::ZELK::Token& token);
QString q(const std::string& text);
QLabel* textLabel(const QString& text, QWidget* parent, const QString& style = {});
// A small capsule label in a tint (at 14 % behind its text): 10.5-point semibold text, 6 points in from
// each side and 2 above and below.
QLabel* badge(const QString& text, const DiduzUI::ZELK::Token& tint, QWidget* parent);

// The filled look of the studio's main actions (Run, Stop, the consent sheet's buttons): the text in white
// at 12.5 points semibold, 12 points in from each side, at least 68 by 26 points, on a rectangle with
// 6-point corners in `fill`, at 75 % while pressed and 35 % while the button is disabled.
void setFilledStyle(QPushButton& button, const QColor& fill);

class ResizableStack : public QSplitter {
    Q_OBJECT
  public:
    static constexpr int minTop = 130;
    static constexpr int minBottom = 110;
    ResizableStack(QWidget* top, QWidget* bottom, int bottomHeight, QWidget* parent = nullptr);
    int bottomHeight() const { return bottomHeight_; }
    // The divider is a line one point high; the band that takes the pointer reaches 4 points above and
    // below it, over the two parts.
    static constexpr int bandHalf = 4;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    QSplitterHandle* createHandle() override;

  private:
    class Divider;
    void place();
    // The lower part's shown height at the split's current height.
    int shownBottom() const;
    int bottomHeight_;
};

}  // namespace FeaturePython::Views
