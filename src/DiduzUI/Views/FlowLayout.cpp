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

void FlowLayout::markSeparator(QWidget* widget) { widget->setProperty(separatorProperty, true); }

FlowLayout::Arrangement FlowLayout::arrange(const std::vector<QSize>& sizes, int width, int spacing, int lineSpacing,
                                            const std::vector<bool>& separators) {
    const int limit = width < 0 ? std::numeric_limits<int>::max() : width;
    const auto separator = [&](std::size_t i) { return i < separators.size() && separators[i]; };
    Arrangement out;
    out.places.assign(sizes.size(), QRect());
    // Each line's children are placed along it, then centred in its height (a separator spanning it) once
    // it is closed.
    int x = 0, y = 0, lineHeight = 0, widest = 0;
    std::vector<std::size_t> line;
    bool any = false;
    const auto closeLine = [&] {
        for (std::size_t i : line) {
            if (separator(i)) out.places[i].setHeight(lineHeight);
            out.places[i].moveTop(y + (lineHeight - out.places[i].height() + 1) / 2);
        }
        line.clear();
    };
    const auto newLine = [&] {
        closeLine();
        y += lineHeight + lineSpacing;
        x = 0;
        lineHeight = 0;
    };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const QSize s = sizes[i];
        if (separator(i)) {
            // Left out where it would begin a line, end the row, or part from the child it goes with.
            if (line.empty() || i + 1 == sizes.size()) {
                out.places[i] = QRect(QPoint(x, y), QSize(0, 0));
                continue;
            }
            if (s.width() + spacing + sizes[i + 1].width() > limit - x) {
                out.places[i] = QRect(QPoint(x, y), QSize(0, 0));
                newLine();
                continue;
            }
        } else if (!line.empty() && s.width() > limit - x) {
            newLine();
        }
        out.places[i] = QRect(QPoint(x, y), s);
        line.push_back(i);
        any = true;
        lineHeight = std::max(lineHeight, s.height());
        widest = std::max(widest, x + s.width());
        x += s.width() + spacing;
    }
    closeLine();
    out.size = QSize(widest, any ? y + lineHeight : 0);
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

std::vector<bool> FlowLayout::separators(const std::vector<QLayoutItem*>& items) {
    std::vector<bool> out;
    out.reserve(items.size());
    for (auto* item : items) out.push_back(item->widget() && item->widget()->property(separatorProperty).toBool());
    return out;
}

FlowLayout::Arrangement FlowLayout::arranged(const std::vector<QLayoutItem*>& items, int width) const {
    return arrange(sizes(items, width), width, spacing_, lineSpacing_, separators(items));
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
    return arranged(shown(), inner).size.height() + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    return arranged(shown(), -1).size.grownBy(m);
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
    const auto a = arranged(items, r.width());
    for (std::size_t i = 0; i < items.size(); ++i) items[i]->setGeometry(a.places[i].translated(r.topLeft()));
}

}  // namespace DiduzUI
