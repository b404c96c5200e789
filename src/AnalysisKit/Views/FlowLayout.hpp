#pragma once

// A layout that places its items left to right at their ideal sizes and wraps onto a new line when the
// next item would pass the width (metric chips, column chips, action buttons).

#include <vector>

#include <QLayout>
#include <QList>

namespace AnalysisKit {

class FlowLayout : public QLayout {
  public:
    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    struct Arranged {
        std::vector<QPoint> positions;
        QSize size;
    };
    // Positions of items of the given sizes within `width` (unbounded when negative).
    static Arranged arrange(int width, const std::vector<QSize>& sizes, int spacing);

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
    // The items' ideal sizes, each at most `width` wide (down to its minimum; unbounded when negative).
    std::vector<QSize> sizes(int width) const;
    QList<QLayoutItem*> items_;
    int gap_;
};

}  // namespace AnalysisKit
