#pragma once

// Layout pieces of Python Studio: ResizableStack, a vertical split whose lower part the user resizes by
// dragging the divider (the lower part keeps its height when the window grows or shrinks, within limits
// that leave both parts usable); FlowLayout, which places its items left to right at their natural sizes
// and wraps them onto further lines; and the small shared helpers of the studio's widgets.

#include <QLabel>
#include <QLayout>
#include <QSplitter>
#include <QString>
#include <QToolButton>
#include <string>
#include <vector>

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
    static constexpr int minTop = 120;
    static constexpr int minBottom = 90;
    ResizableStack(QWidget* top, QWidget* bottom, int bottomHeight, QWidget* parent = nullptr);
    int bottomHeight() const { return bottomHeight_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place();
    int bottomHeight_;
};

class FlowLayout : public QLayout {
  public:
    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;
    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    int arrange(const QRect& rect, bool place) const;
    std::vector<QLayoutItem*> items_;
    int gap_;
};

}  // namespace FeaturePython::Views
