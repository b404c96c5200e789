#pragma once

// A wrapping layout for rows of badges, chips, buttons and short texts: children left to right at their
// ideal sizes, a new line when the next child would pass the width (a child ending exactly at the width
// still fits), each line as tall as its tallest child with the others centred in it; `spacing` between
// neighbours on a line and `lineSpacing` between lines. A child wider than the width gets a line of its
// own and is given the width. Hidden children take no room. Main thread only.

#include <vector>

#include <QLayout>
#include <QList>

namespace AIModelsUI {

class FlowLayout : public QLayout {
  public:
    // The same gap between neighbours and between lines.
    explicit FlowLayout(double spacing, QWidget* parent = nullptr);
    FlowLayout(double spacing, double lineSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    struct Placed {
        int index;
        QSizeF size;
    };
    using Line = std::vector<Placed>;
    // The lines of children of these sizes within `width` (negative or not a number: one line).
    static std::vector<Line> rows(const std::vector<QSizeF>& sizes, double width, double spacing);
    // The size the layout asks for at `width` (negative: unbounded, the width of the longest line).
    static QSizeF fit(const std::vector<QSizeF>& sizes, double width, double spacing, double lineSpacing);

    double lineSpacing() const { return lineSpacing_; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    std::vector<QLayoutItem*> shown() const;
    std::vector<QSizeF> sizes() const;
    QList<QLayoutItem*> items_;
    double spacing_;
    double lineSpacing_;
};

}  // namespace AIModelsUI
