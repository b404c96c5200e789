/*
 * Lays out child items in lines, as words in a paragraph, breaking where the next one would pass
 * the available width. rows() alone decides the breaks; fit() turns its lines into a total size
 * for heightForWidth() and sizeHint(), and setGeometry() runs rows() again to place the items.
 * Both paths take their sizes from sizes(), which follows the order of shown(), so the height
 * asked for and the lines placed agree for the same width.
 */
#include "AIModelsUI/Views/FlowLayout.hpp"

#include <algorithm>
#include <cmath>

#include <QWidget>

namespace AIModelsUI {

FlowLayout::FlowLayout(double spacing, QWidget* parent) : FlowLayout(spacing, spacing, parent) {}

FlowLayout::FlowLayout(double spacing, double lineSpacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout deletes the items still in it; takeAt(0) gives null once the list is empty, which
// ends the loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

// With widths 40, 40 and 40, a spacing of 10 and a width of 100, the second child ends at 90 and
// fits, while the third would start at 100 and end at 140, so the lines hold the indices 0, 1 and
// then 2.
std::vector<FlowLayout::Line> FlowLayout::rows(const std::vector<QSizeF>& sizes, double width, double spacing) {
    const double limit = width < 0 || std::isnan(width) ? INFINITY : width;
    std::vector<Line> lines(1);
    double x = 0;
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        const QSizeF size = sizes[static_cast<std::size_t>(i)];
        // Testing x > 0 keeps the first child of a line there however wide it is; without it a
        // child wider than the limit would leave an empty line before it.
        if (x > 0 && x + size.width() > limit) {
            lines.emplace_back();
            x = 0;
        }
        lines.back().push_back({i, size});
        x += size.width() + spacing;
    }
    // With no children the starting line stays empty. Dropping it gives fit() a height of zero and
    // keeps its unsigned size() - 1 from wrapping around.
    std::erase_if(lines, [](const Line& line) { return line.empty(); });
    return lines;
}

QSizeF FlowLayout::fit(const std::vector<QSizeF>& sizes, double width, double spacing, double lineSpacing) {
    const auto lines = rows(sizes, width, spacing);
    double height = 0, widest = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        double lineHeight = 0, lineWidth = 0;
        for (const auto& placed : lines[l]) {
            lineHeight = std::max(lineHeight, placed.size.height());
            lineWidth += placed.size.width();
        }
        lineWidth += spacing * static_cast<double>(lines[l].size() - 1);
        height += lineHeight + (l ? lineSpacing : 0);
        widest = std::max(widest, lineWidth);
    }
    return {width < 0 ? widest : width, height};
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_[index] : nullptr; }

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

std::vector<QLayoutItem*> FlowLayout::shown() const {
    // Hidden children take no room and no spacing.
    std::vector<QLayoutItem*> out;
    for (auto* item : items_)
        if (!item->isEmpty()) out.push_back(item);
    return out;
}

std::vector<QSizeF> FlowLayout::sizes() const {
    std::vector<QSizeF> out;
    for (auto* item : shown()) out.emplace_back(item->sizeHint());
    return out;
}

int FlowLayout::heightForWidth(int width) const {
    const auto m = contentsMargins();
    // The margins come off the width before the lines are broken and go back onto the height.
    // Rounding up keeps a fractional height from cutting the last line.
    return static_cast<int>(std::ceil(fit(sizes(), width - m.left() - m.right(), spacing_, lineSpacing_).height())) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const {
    const QSizeF s = fit(sizes(), -1, spacing_, lineSpacing_);
    const auto m = contentsMargins();
    return {static_cast<int>(std::ceil(s.width())) + m.left() + m.right(),
            static_cast<int>(std::ceil(s.height())) + m.top() + m.bottom()};
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest child: the layout wraps rather than widening its container.
    int widest = 0;
    for (auto* item : items_)
        if (!item->isEmpty()) widest = std::max(widest, item->minimumSize().width());
    const auto m = contentsMargins();
    return {widest + m.left() + m.right(), heightForWidth(widest + m.left() + m.right())};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect r = contentsRect();
    const auto items = shown();
    // placed.index counts within sizes(), and it is valid for items because both lists are built
    // from shown() in the same order.
    const auto lines = rows(sizes(), r.width(), spacing_);
    double y = r.top();
    for (const auto& line : lines) {
        double lineHeight = 0;
        for (const auto& placed : line) lineHeight = std::max(lineHeight, placed.size.height());
        double x = r.left();
        for (const auto& placed : line) {
            const double w = std::min<double>(r.width(), placed.size.width());
            const double top = y + (lineHeight - placed.size.height()) / 2;
            items[static_cast<std::size_t>(placed.index)]->setGeometry(QRect(QPoint(int(std::lround(x)), int(std::lround(top))),
                                                    QSize(int(std::lround(w)), int(std::lround(placed.size.height())))));
            x += placed.size.width() + spacing_;
        }
        y += lineHeight + lineSpacing_;
    }
}

}  // namespace AIModelsUI
