#include "FeatureIntelligence/Views/Components.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextBoundaryFinder>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Views/BreakPoints.hpp"
#include "DiduzUI/Views/SelectableText.hpp"

// The mini table of the assistant's cards: its columns' widths, its cells' places, its drawing.

namespace FeatureIntelligence::Views {

namespace P = DiduzUI::ZELK::Palette;

// ---- MiniTable ----

namespace {

constexpr int cellPaddingX = 6, cellPaddingY = 4;

// The widths of the runs of `text` that the text layout cannot break.
std::vector<int> wordWidths(const QString& text, const QFontMetrics& fm) {
    std::vector<int> words;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    for (qsizetype from = 0; from < text.size();) {
        breaks.setPosition(from);
        qsizetype to = breaks.toNextBoundary();
        if (to <= from || to > text.size()) to = text.size();
        qsizetype last = to;
        while (last > from && (text[last - 1].isSpace() || text[last - 1] == QChar(DiduzUI::breakPoint))) --last;
        if (last > from) words.push_back(fm.horizontalAdvance(text.mid(from, last - from)));
        from = to;
    }
    return words;
}

}  // namespace

MiniTable::MiniTable(std::vector<std::vector<std::string>> rows, int headerRows, QWidget* parent)
    : QFrame(parent), rows_(std::move(rows)), headerRows_(headerRows) {
    for (const auto& r : rows_) columns_ = std::max(columns_, static_cast<int>(r.size()));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const QFont header = typeface(10.5, QFont::DemiBold), body = typeface(11);
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const bool isHeader = r < headerRows_;
        for (int c = 0; c < columns_; ++c) {
            const std::string text = c < static_cast<int>(rows_[r].size()) ? rows_[r][c] : std::string();
            auto* cell = label(text, isHeader ? header : body, qcolor(isHeader ? P::textSecondary() : P::textPrimary()), true, this);
            cell->setContentsMargins(cellPaddingX, cellPaddingY, cellPaddingX, cellPaddingY);
            cell->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
            DiduzUI::copyAsWritten(*cell);
            cells_.push_back(cell);
            texts_.push_back(qs(text));
        }
    }
    measuring_ = label("", body, qcolor(P::textPrimary()), true, this);
    measuring_->setContentsMargins(cellPaddingX, cellPaddingY, cellPaddingX, cellPaddingY);
    measuring_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    measuring_->hide();
    if (rows_.empty()) setFixedHeight(0);
    measure();
}

void MiniTable::measure() {
    // A selectable label lays its text out as a document, whose fractional advances may need a pixel
    // more than the font's whole ones: a column's width for one line is the label's own.
    textMargin_ = 1;
    const int pad = 2 * cellPaddingX + textMargin_;
    whole_.assign(static_cast<std::size_t>(columns_), pad);
    word_ = least_ = whole_;
    words_.assign(static_cast<std::size_t>(columns_), {});
    measuring_->setWordWrap(false);
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const auto c = i % static_cast<std::size_t>(columns_);
        const QFontMetrics fm(cells_[i]->font());
        measuring_->setFont(cells_[i]->font());
        measuring_->setText(texts_[i]);
        int word = 0;
        const bool header = i < static_cast<std::size_t>(headerRows_ * columns_);
        for (const int w : wordWidths(texts_[i], fm)) {
            words_[c].push_back({w + pad, header ? 4 : 1});
            word = std::max(word, w);
        }
        whole_[c] = std::max({whole_[c], measuring_->sizeHint().width(), word + pad});
        word_[c] = std::max(word_[c], word + pad);
        least_[c] = std::max(least_[c], fm.horizontalAdvance(QLatin1Char('W')) + pad);
    }
    measuring_->setWordWrap(true);
    for (auto& w : words_) std::sort(w.begin(), w.end());
    heightCache_ = {-1, 0};
}

std::vector<int> MiniTable::columnWidths(int width) const {
    const auto n = static_cast<std::size_t>(columns_);
    if (n == 0) return {};
    const auto sum = [](const std::vector<int>& v) { return std::accumulate(v.begin(), v.end(), 0); };
    const int whole = sum(whole_), word = sum(word_), least = sum(least_);
    width = std::max(width, least);
    std::vector<double> w(n);
    if (whole <= width) {
        // Room for every cell on one line: the rest is shared after the columns' widths.
        for (std::size_t c = 0; c < n; ++c) w[c] = whole_[c] + double(width - whole) * whole_[c] / whole;
    } else if (word <= width) {
        // Room for every word: a column gets more the more its lines would have to wrap.
        const int wraps = whole - word;
        for (std::size_t c = 0; c < n; ++c) w[c] = word_[c] + double(width - word) * (whole_[c] - word_[c]) / wraps;
    } else {
        // Not even the longest words fit, and some must break. From there, the width goes where it saves
        // the most breaks inside words for each pixel it takes (a word cut twice counts
        // four times, three times nine, a word of a column's title four times more), so that no word is
        // left a letter a line and titles stay whole before the words under them; then width moves from
        // one column to another while that saves breaks. What is left goes to the columns whose lines
        // wrap most.
        const int pad = 2 * cellPaddingX + textMargin_;
        const auto breaks = [&](std::size_t c, int columnWidth) {
            const double room = std::max(1, columnWidth - pad);
            long count = 0;
            for (const auto& [word, weight] : words_[c]) {
                const long cuts = static_cast<long>(std::ceil((word - pad) / room)) - 1;
                count += weight * cuts * cuts;
            }
            return count;
        };
        constexpr int steps[] = {64, 32, 16, 8, 4, 2, 1};
        std::vector<int> give = least_;
        int left = width - least;
        // First the columns whose longest word is shortest get room for it, while it fits: a column of
        // short words keeps them whole rather than giving way to one word too long for any column.
        std::vector<std::size_t> byWord(n);
        std::iota(byWord.begin(), byWord.end(), std::size_t{0});
        std::ranges::stable_sort(byWord, {}, [&](std::size_t c) { return word_[c]; });
        for (const std::size_t c : byWord)
            if (word_[c] - give[c] <= left) left -= word_[c] - give[c], give[c] = word_[c];
        const std::vector<int> kept = give;
        while (left > 0) {
            std::size_t best = n;
            int bestStep = 0;
            double bestRate = 0;
            for (std::size_t c = 0; c < n; ++c) {
                const long now = breaks(c, give[c]);
                if (now == 0) continue;
                for (const int step : steps) {
                    if (step > left) continue;
                    const double rate = double(now - breaks(c, give[c] + step)) / step;
                    if (rate > bestRate) bestRate = rate, best = c, bestStep = step;
                }
            }
            if (best == n) break;
            left -= bestStep;
            give[best] += bestStep;
        }
        for (int round = 0; round < 16; ++round) {
            bool better = false;
            for (std::size_t from = 0; from < n; ++from)
                for (std::size_t to = 0; to < n; ++to) {
                    if (from == to) continue;
                    for (const int step : steps) {
                        if (give[from] - step < kept[from]) continue;
                        const long before = breaks(from, give[from]) + breaks(to, give[to]);
                        const long after = breaks(from, give[from] - step) + breaks(to, give[to] + step);
                        if (after < before) {
                            give[from] -= step, give[to] += step, better = true;
                            break;
                        }
                    }
                }
            if (!better) break;
        }
        double wrapping = 0;
        for (std::size_t c = 0; c < n; ++c) wrapping += std::max(0, whole_[c] - give[c]);
        for (std::size_t c = 0; c < n; ++c)
            w[c] = give[c] + (wrapping > 0 ? left * std::max(0, whole_[c] - give[c]) / wrapping : 0);
    }
    std::vector<int> out(n);
    int given = 0;
    for (std::size_t c = 0; c < n; ++c) given += out[c] = static_cast<int>(std::floor(w[c]));
    out[n - 1] += width - given;
    return out;
}

QString MiniTable::fitted(std::size_t i, int width) const {
    return DiduzUI::breakableToWidth(texts_[i], QFontMetrics(cells_[i]->font()), width - 2 * cellPaddingX - textMargin_);
}

std::vector<int> MiniTable::rowHeights(const std::vector<int>& widths) const {
    std::vector<int> heights(rows_.size(), 0);
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const auto c = i % static_cast<std::size_t>(columns_);
        measuring_->setFont(cells_[i]->font());
        measuring_->setText(fitted(i, widths[c]));
        auto& h = heights[i / static_cast<std::size_t>(columns_)];
        h = std::max(h, measuring_->heightForWidth(widths[c]));
    }
    return heights;
}

int MiniTable::heightForWidth(int width) const {
    if (rows_.empty() || columns_ == 0) return 0;
    if (heightCache_.first != width) {
        const auto heights = rowHeights(columnWidths(width));
        heightCache_ = {width, std::accumulate(heights.begin(), heights.end(), 0)};
    }
    return heightCache_.second;
}

QSize MiniTable::sizeHint() const {
    const int w = std::accumulate(whole_.begin(), whole_.end(), 0);
    return {w, heightForWidth(w)};
}

QSize MiniTable::minimumSizeHint() const {
    const int w = std::accumulate(least_.begin(), least_.end(), 0);
    return {w, heightForWidth(std::accumulate(whole_.begin(), whole_.end(), 0))};
}

void MiniTable::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    place();
}

void MiniTable::showCell(QLabel* cell, const QString& shown, const QRect& where) {
    if (cell->text() != shown) {
        cell->setText(shown);
        const QString written = DiduzUI::withoutBreakPoints(shown);
        cell->setAccessibleName(written != shown ? written : QString());
    }
    cell->setGeometry(where);
    cell->show();
}

void MiniTable::place() {
    if (columns_ == 0) return;
    const auto widths = columnWidths(width());
    const auto heights = rowHeights(widths);
    rowTops_.assign(rows_.size(), 0);
    rowHeightsShown_ = heights;
    int y = 0;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        rowTops_[r] = y;
        int x = 0;
        for (std::size_t c = 0; c < widths.size(); ++c) {
            const std::size_t i = r * widths.size() + c;
            showCell(cells_[i], fitted(i, widths[c]), QRect(x, y, widths[c], heights[r]));
            x += widths[c];
        }
        y += heights[r];
    }
    update();
}

QString MiniTable::cellText(int row, int column) const {
    const auto i = static_cast<std::size_t>(row * columns_ + column);
    return i < cells_.size() ? DiduzUI::withoutBreakPoints(cells_[i]->text()) : QString();
}

void MiniTable::breakAsFormulas() {
    for (std::size_t i = static_cast<std::size_t>(headerRows_ * columns_); i < cells_.size(); ++i)
        if (!texts_[i].isEmpty()) texts_[i] = DiduzUI::breakableFormula(texts_[i]);
    measure();
    updateGeometry();
    place();
}

void MiniTable::paintEvent(QPaintEvent*) {
    if (rows_.empty() || columns_ == 0 || rowTops_.size() != rows_.size()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    p.setClipPath(clip);
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const QRect band(0, rowTops_[r], width(), rowHeightsShown_[r]);
        if (band.height() == 0) continue;
        if (r < headerRows_) p.fillRect(band, qcolor(P::surfaceRaised()));
        else if (r % 2 == 0) p.fillRect(band, qcolor(P::canvas(), 0.45));
        if (r + 1 < static_cast<int>(rows_.size()))
            p.fillRect(QRectF(0, band.bottom() + 0.5, width(), 0.5), qcolor(P::hairline(), 0.7));
    }
    p.setClipping(false);
    p.setPen(QPen(qcolor(P::hairline()), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
}

}  // namespace FeatureIntelligence::Views
