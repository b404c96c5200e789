#pragma once

// A wrapping layout for rows of badges, chips, buttons and short texts: children left to right at their
// ideal sizes, a new line when the next child would pass the width (a child ending exactly at the width
// still fits), each line as tall as its tallest child with the others centred in it; `spacing` between
// neighbours on a line and `lineSpacing` between lines. A child wider than the width gets a line of its
// own and is given the width, down to its own minimum; one whose height depends on its width (a wrapping
// label, a row that stacks its parts) is then as tall as it needs at that width. Hidden children take no
// room and no spacing. The layout asks for its height at its width, and is as narrow as its widest child
// may be: it wraps rather than widening its container.
//
// A child whose widget has the property `separatorProperty` set (a divider between groups of a toolbar)
// goes with the child after it: it is shown only where it and that child both fit on its line, as tall as
// the line, and is left out (given an empty place, so it should ask for no height) where that child
// begins a line, where it would begin one itself, and where no shown child follows it. Main thread only.

#include <vector>

#include <QLayout>
#include <QList>

namespace DiduzUI {

class FlowLayout : public QLayout {
  public:
    // The same gap between neighbours and between lines.
    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    FlowLayout(int spacing, int lineSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    struct Arrangement {
        std::vector<QRect> places;  // one for each size, in order
        QSize size;                 // what the children take: the longest line's width, the lines' height
    };
    // The widget property that marks a child as a separator (see above).
    static constexpr const char* separatorProperty = "flowSeparator";
    // Marks `widget` as a separator between the children before and after it.
    static void markSeparator(QWidget* widget);

    // Where children of these sizes go within `width` (negative: unbounded, all on one line); `separators`
    // (empty: none) flags the children that are separators, and a left-out one gets an empty place.
    static Arrangement arrange(const std::vector<QSize>& sizes, int width, int spacing, int lineSpacing,
                               const std::vector<bool>& separators = {});

    int spacing() const override { return spacing_; }
    void setSpacing(int spacing) override;
    int lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(int lineSpacing);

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
    static std::vector<bool> separators(const std::vector<QLayoutItem*>& items);
    Arrangement arranged(const std::vector<QLayoutItem*>& items, int width) const;
    // The shown children's sizes within `width` of content (negative: their ideal sizes).
    std::vector<QSize> sizes(const std::vector<QLayoutItem*>& items, int width) const;
    QList<QLayoutItem*> items_;
    int spacing_;
    int lineSpacing_;
};

}  // namespace DiduzUI
