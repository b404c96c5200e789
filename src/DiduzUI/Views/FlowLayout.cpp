#include "DiduzUI/Views/FlowLayout.hpp"

#include <algorithm>
#include <limits>

#include <QWidget>

namespace DiduzUI {

FlowLayout::FlowLayout(int spacing, QWidget* parent) : FlowLayout(spacing, spacing, parent) {}

FlowLayout::FlowLayout(int spacing, int lineSpacing, QWidget* parent) : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::setSpacing(int spacing) {
    spacing_ = spacing;
    invalidate();
}

void FlowLayout::setLineSpacing(int lineSpacing) {
    lineSpacing_ = lineSpacing;
    invalidate();
}

FlowLayout::Arrangement FlowLayout::arrange(const std::vector<QSize>& sizes, int width, int spacing, int lineSpacing) {
    const int limit = width < 0 ? std::numeric_limits<int>::max() : width;
    Arrangement out;
    out.places.reserve(sizes.size());
    // First the lines, as ranges of children, then each child centred in its line's height.
    int x = 0, y = 0, lineHeight = 0, widest = 0;
    std::size_t first = 0;
    const auto closeLine = [&](std::size_t end) {
        for (std::size_t i = first; i < end; ++i) out.places[i].moveTop(y + (lineHeight - sizes[i].height() + 1) / 2);
        first = end;
    };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const QSize s = sizes[i];
        if (x > 0 && s.width() > limit - x) {
            closeLine(i);
            y += lineHeight + lineSpacing;
            x = 0;
            lineHeight = 0;
        }
        out.places.emplace_back(QPoint(x, y), s);
        lineHeight = std::max(lineHeight, s.height());
        widest = std::max(widest, x + s.width());
        x += s.width() + spacing;
    }
    closeLine(sizes.size());
    out.size = QSize(widest, sizes.empty() ? 0 : y + lineHeight);
    return out;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_[index] : nullptr; }

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

std::vector<QLayoutItem*> FlowLayout::shown() const {
    std::vector<QLayoutItem*> out;
    for (auto* item : items_)
        if (!item->isEmpty()) out.push_back(item);
    return out;
}

std::vector<QSize> FlowLayout::sizes(const std::vector<QLayoutItem*>& items, int width) const {
    std::vector<QSize> out;
    out.reserve(items.size());
    for (auto* item : items) {
        QSize s = item->sizeHint();
        // A child wider than the line gets the line, down to its own minimum: a narrow pane shows it
        // whole, wrapped or shrunk, instead of letting it run past the pane's edge.
        if (width >= 0 && s.width() > width) {
            s.setWidth(std::max(width, item->minimumSize().width()));
            if (item->hasHeightForWidth()) s.setHeight(std::max(s.height(), item->heightForWidth(s.width())));
        }
        out.push_back(s);
    }
    return out;
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const int inner = std::max(0, width - m.left() - m.right());
    const auto items = shown();
    return arrange(sizes(items, inner), inner, spacing_, lineSpacing_).size.height() + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    const auto items = shown();
    return arrange(sizes(items, -1), -1, spacing_, lineSpacing_).size.grownBy(m);
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest child, as low as the tallest: the height at a width is the container's to
    // ask (heightForWidth), so a row that fits on one line at the width it gets takes no more.
    QSize least;
    for (auto* item : shown()) least = least.expandedTo(item->minimumSize());
    return least.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect r = contentsRect();
    const auto items = shown();
    const auto a = arrange(sizes(items, r.width()), r.width(), spacing_, lineSpacing_);
    for (std::size_t i = 0; i < items.size(); ++i) items[i]->setGeometry(a.places[i].translated(r.topLeft()));
}

}  // namespace DiduzUI
