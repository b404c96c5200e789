#include "AnalysisKit/Views/FlowLayout.hpp"

#include <algorithm>
#include <limits>

#include <QWidget>

namespace AnalysisKit {

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent), gap_(spacing) { setContentsMargins(0, 0, 0, 0); }

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

FlowLayout::Arranged FlowLayout::arrange(int width, const std::vector<QSize>& sizes, int spacing) {
    Arranged out;
    const int limit = width < 0 ? std::numeric_limits<int>::max() : width;
    int x = 0, y = 0, line = 0, widest = 0;
    for (const QSize& s : sizes) {
        if (s.isEmpty()) {  // a hidden item takes no place and no gap
            out.positions.emplace_back(x, y);
            continue;
        }
        if (x > 0 && x + s.width() > limit) {
            y += line + spacing;
            line = 0;
            x = 0;
        }
        out.positions.emplace_back(x, y);
        line = std::max(line, s.height());
        x += s.width() + spacing;
        widest = std::max(widest, x - spacing);
    }
    out.size = QSize(widest, sizes.empty() ? 0 : y + line);
    return out;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }
QLayoutItem* FlowLayout::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_[index] : nullptr; }
QLayoutItem* FlowLayout::takeAt(int index) { return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr; }

std::vector<QSize> FlowLayout::sizes(int width) const {
    std::vector<QSize> out;
    for (auto* item : items_) {
        if (item->isEmpty()) {
            out.emplace_back(0, 0);
            continue;
        }
        QSize s = item->sizeHint();
        // An item wider than the line gets the line, down to its own minimum: a narrow pane shows it
        // whole (it shrinks its text) instead of letting it run past the pane's edge.
        if (width >= 0 && s.width() > width) {
            s.setWidth(std::max(width, item->minimumSize().width()));
            // One that stacks its parts when narrowed (a label above its field) is as tall as it then needs.
            if (item->hasHeightForWidth()) s.setHeight(std::max(s.height(), item->heightForWidth(s.width())));
        }
        out.push_back(s);
    }
    return out;
}

int FlowLayout::heightForWidth(int width) const { return arrange(width, sizes(width), gap_).size.height(); }
QSize FlowLayout::sizeHint() const { return arrange(-1, sizes(-1), gap_).size; }

QSize FlowLayout::minimumSize() const {
    QSize s;
    for (auto* item : items_) s = s.expandedTo(item->minimumSize());
    return s;
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const auto s = sizes(rect.width());
    const auto a = arrange(rect.width(), s, gap_);
    for (int i = 0; i < items_.size(); ++i)
        items_[i]->setGeometry(QRect(rect.topLeft() + a.positions[static_cast<std::size_t>(i)], s[static_cast<std::size_t>(i)]));
}

}  // namespace AnalysisKit
