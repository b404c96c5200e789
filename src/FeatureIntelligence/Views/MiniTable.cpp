#include "FeatureIntelligence/Views/Components.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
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

// A cell's padding: 6 at the sides while the columns' longest words fit with it, narrowing to 3 before
// a word would break.
constexpr int cellPaddingX = 6, narrowestPaddingX = 3, cellPaddingY = 4;

// The runs of `text` that the text layout cannot break, each with its width up to every place where a
// character ends.
std::vector<std::vector<int>> wordEnds(const QString& text, const QFontMetrics& fm) {
    std::vector<std::vector<int>> words;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    for (qsizetype from = 0; from < text.size();) {
        breaks.setPosition(from);
        qsizetype to = breaks.toNextBoundary();
        if (to <= from || to > text.size()) to = text.size();
        qsizetype last = to;
        while (last > from && (text[last - 1].isSpace() || text[last - 1] == QChar(DiduzUI::breakPoint))) --last;
        if (last > from) {
            const QString word = text.mid(from, last - from);
            std::vector<int> ends{0};
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
            for (qsizetype at = characters.toNextBoundary(); at > 0 && at <= word.size();
                 at = characters.toNextBoundary())
                ends.push_back(fm.horizontalAdvance(word.left(at)));
            words.push_back(std::move(ends));
        }
        from = to;
    }
    return words;
}

// How many lines a word takes in `room`, cut where it reaches the edge, as cell texts are cut (a line
// holds at least one character, however wide).
int pieces(const std::vector<int>& ends, int room) {
    int count = 0;
    for (std::size_t from = 0; from + 1 < ends.size(); ++count) {
        std::size_t to = from + 1;
        while (to + 1 < ends.size() && ends[to + 1] - ends[from] <= room) ++to;
        from = to;
    }
    return count;
}

// The narrowest room in which a word takes at most `lines` lines.
int roomFor(const std::vector<int>& ends, int lines) {
    int low = 1, high = std::max(1, ends.back());
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (pieces(ends, mid) <= lines)
            high = mid;
        else
            low = mid + 1;
    }
    return high;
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
    whole_.assign(static_cast<std::size_t>(columns_), textMargin_);
    word_ = least_ = whole_;
    words_.assign(static_cast<std::size_t>(columns_), {});
    measuring_->setWordWrap(false);
    measuring_->setContentsMargins(cellPaddingX, cellPaddingY, cellPaddingX, cellPaddingY);
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const auto c = i % static_cast<std::size_t>(columns_);
        const QFontMetrics fm(cells_[i]->font());
        measuring_->setFont(cells_[i]->font());
        measuring_->setText(texts_[i]);
        int word = 0;
        const bool header = i < static_cast<std::size_t>(headerRows_ * columns_);
        for (auto& ends : wordEnds(texts_[i], fm)) {
            const int w = ends.back();
            words_[c].push_back({w, header ? 4 : 1, std::move(ends)});
            word = std::max(word, w);
        }
        whole_[c] =
            std::max({whole_[c], measuring_->sizeHint().width() - 2 * cellPaddingX, word + textMargin_});
        word_[c] = std::max(word_[c], word + textMargin_);
        least_[c] = std::max(least_[c], fm.horizontalAdvance(QLatin1Char('W')) + textMargin_);
    }
    measuring_->setWordWrap(true);
    heightCache_ = {-1, 0};
}

std::vector<int> MiniTable::columnWidths(int width) const {
    return arrange(width).widths;
}

MiniTable::Arrangement MiniTable::arrange(int width) const {
    const auto n = static_cast<std::size_t>(columns_);
    if (n == 0) return {};
    // What the columns need together with a padding: their texts and the padding at both sides of each.
    const auto need = [n](const std::vector<int>& v, int padding) {
        return std::accumulate(v.begin(), v.end(), 0) + 2 * padding * static_cast<int>(n);
    };
    const int whole = need(whole_, 0), word = need(word_, 0);
    width = std::max(width, need(least_, narrowestPaddingX));
    Arrangement out;
    std::vector<double> w(n);
    if (need(whole_, cellPaddingX) <= width) {
        // Room for every cell on one line: the rest is shared after the columns' widths.
        out.padding = cellPaddingX;
        for (std::size_t c = 0; c < n; ++c)
            w[c] =
                whole_[c] + 2 * cellPaddingX + double(width - need(whole_, cellPaddingX)) * whole_[c] / whole;
    } else if (need(word_, narrowestPaddingX) <= width) {
        // Room for every word, with the cells' padding as wide as leaves them whole: a column gets more
        // the more its lines would have to wrap.
        out.padding = std::min(cellPaddingX, (width - word) / (2 * static_cast<int>(n)));
        const int left = width - need(word_, out.padding), wraps = whole - word;
        for (std::size_t c = 0; c < n; ++c)
            w[c] =
                word_[c] + 2 * out.padding +
                (wraps > 0 ? double(left) * (whole_[c] - word_[c]) / wraps : double(left) * word_[c] / word);
    } else {
        return breaking(width);
    }
    out.widths.resize(n);
    int given = 0;
    for (std::size_t c = 0; c < n; ++c) given += out.widths[c] = static_cast<int>(std::floor(w[c]));
    out.widths[n - 1] += width - given;
    return out;
}

MiniTable::Arrangement MiniTable::breaking(int width) const {
    // Not even the longest words fit, and some must break. The columns' widths are those that break
    // the fewest words the least: a word cut into k pieces counts (k - 1)², a word of a column's title four
    // times that, so no word is left a letter a line while a column of short words keeps them whole
    // and titles stay whole before the words under them. A word too long for any column (wider than
    // the table leaves a column beside the others' least) breaks whatever the others give it, so it
    // takes nothing from them. What is left goes to the columns whose lines wrap most. The cells keep
    // the widest padding that breaks no more.
    const auto n = static_cast<std::size_t>(columns_);
    const int leastText = std::accumulate(least_.begin(), least_.end(), 0);
    struct Result {
        long cost = 0;
        std::vector<int> give;
    };
    const auto attempt = [&](int padding) {
        const int pad = 2 * padding + textMargin_;
        const int others = leastText + 2 * padding * static_cast<int>(n);
        constexpr long never = std::numeric_limits<long>::max();
        // For each column, the widths at which its breaks change, with their count. A pixel to spare
        // on each, as the cut places are measured a piece at a time when the text is drawn.
        std::vector<std::vector<std::pair<int, long>>> options(n);
        for (std::size_t c = 0; c < n; ++c) {
            const int least = least_[c] + 2 * padding, most = width - (others - least);
            // Too long for the column even at the narrowest padding, beside the others' least.
            const int room = width - (leastText - least_[c]) - 2 * narrowestPaddingX * static_cast<int>(n);
            const auto hopeless = [&](const Word& w) { return w.width + textMargin_ > room; };
            std::vector<int> widths{least};
            for (const auto& w : words_[c]) {
                if (hopeless(w)) continue;
                for (int lines = 1; lines < static_cast<int>(w.ends.size()); ++lines) {
                    const int at = roomFor(w.ends, lines) + 1 + pad;
                    if (at <= most) widths.push_back(at);
                    if (at <= least) break;
                }
            }
            std::ranges::sort(widths);
            widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
            while (!widths.empty() && widths.front() < least) widths.erase(widths.begin());
            for (const int at : widths) {
                long count = 0;
                for (const auto& w : words_[c]) {
                    if (w.width <= at - pad - 1 || hopeless(w)) continue;
                    const long cuts = pieces(w.ends, at - pad - 1) - 1;
                    count += w.weight * cuts * cuts;
                }
                options[c].push_back({at, count});
            }
        }
        // The least count for each total width of the first columns, and the width each column took.
        std::vector<long> best(static_cast<std::size_t>(width) + 1, never), next(best.size());
        std::vector<std::vector<int>> took(n, std::vector<int>(best.size(), 0));
        best[0] = 0;
        for (std::size_t c = 0; c < n; ++c) {
            std::ranges::fill(next, never);
            for (std::size_t used = 0; used < best.size(); ++used) {
                if (best[used] == never) continue;
                for (const auto& [at, count] : options[c]) {
                    const std::size_t total = used + static_cast<std::size_t>(at);
                    if (total >= best.size()) break;
                    if (best[used] + count < next[total])
                        next[total] = best[used] + count, took[c][total] = at;
                }
            }
            std::swap(best, next);
        }
        Result result{never, {}};
        std::size_t end = 0;
        for (std::size_t used = 0; used < best.size(); ++used)
            if (best[used] < result.cost) result.cost = best[used], end = used;
        result.give.resize(n);
        for (std::size_t c = n; c-- > 0;) {
            result.give[c] = took[c][end];
            end -= static_cast<std::size_t>(result.give[c]);
        }
        return result;
    };
    Arrangement out{{}, narrowestPaddingX};
    Result chosen = attempt(narrowestPaddingX);
    for (int padding = cellPaddingX; padding > narrowestPaddingX; --padding)
        if (const int least = leastText + 2 * padding * static_cast<int>(n); least <= width)
            if (Result wider = attempt(padding); wider.cost <= chosen.cost) {
                chosen = std::move(wider);
                out.padding = padding;
                break;
            }
    const int left = width - std::accumulate(chosen.give.begin(), chosen.give.end(), 0);
    double wrapping = 0;
    for (std::size_t c = 0; c < n; ++c) wrapping += std::max(0, whole_[c] + 2 * out.padding - chosen.give[c]);
    out.widths.resize(n);
    int given = 0;
    for (std::size_t c = 0; c < n; ++c) {
        const double more =
            wrapping > 0 ? left * std::max(0, whole_[c] + 2 * out.padding - chosen.give[c]) / wrapping : 0;
        given += out.widths[c] = chosen.give[c] + static_cast<int>(std::floor(more));
    }
    out.widths[n - 1] += width - given;
    return out;
}

QString MiniTable::fitted(std::size_t i, int width, int padding) const {
    const QFontMetrics fm(cells_[i]->font());
    const int room = width - 2 * padding - textMargin_;
    const QString full = DiduzUI::breakableToWidth(texts_[i], fm, room);
    const auto breaks = [](const QString& text) { return text.count(QChar(DiduzUI::breakPoint)); };
    const auto cuts = breaks(full);
    if (cuts == breaks(texts_[i])) return full;
    // A word that must break is cut into pieces of even length, not into full lines and a last letter
    // or two: the narrowest room that cuts it no more often.
    int low = 1, high = room;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (breaks(DiduzUI::breakableToWidth(texts_[i], fm, mid)) == cuts)
            high = mid;
        else
            low = mid + 1;
    }
    return high == room ? full : DiduzUI::breakableToWidth(texts_[i], fm, high);
}

std::vector<int> MiniTable::rowHeights(const Arrangement& arrangement) const {
    std::vector<int> heights(rows_.size(), 0);
    measuring_->setContentsMargins(arrangement.padding, cellPaddingY, arrangement.padding, cellPaddingY);
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const int width = arrangement.widths[i % static_cast<std::size_t>(columns_)];
        measuring_->setFont(cells_[i]->font());
        measuring_->setText(fitted(i, width, arrangement.padding));
        auto& h = heights[i / static_cast<std::size_t>(columns_)];
        h = std::max(h, measuring_->heightForWidth(width));
    }
    return heights;
}

int MiniTable::heightForWidth(int width) const {
    if (rows_.empty() || columns_ == 0) return 0;
    if (heightCache_.first != width) {
        const auto heights = rowHeights(arrange(width));
        heightCache_ = {width, std::accumulate(heights.begin(), heights.end(), 0)};
    }
    return heightCache_.second;
}

QSize MiniTable::sizeHint() const {
    const int w = std::accumulate(whole_.begin(), whole_.end(), 0) + 2 * cellPaddingX * columns_;
    return {w, heightForWidth(w)};
}

QSize MiniTable::minimumSizeHint() const {
    const int w = std::accumulate(least_.begin(), least_.end(), 0) + 2 * narrowestPaddingX * columns_;
    return {w, sizeHint().height()};
}

void MiniTable::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    place();
}

void MiniTable::showCell(QLabel* cell, const QString& shown, const QRect& where, int padding) {
    if (cell->contentsMargins().left() != padding)
        cell->setContentsMargins(padding, cellPaddingY, padding, cellPaddingY);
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
    const auto arrangement = arrange(width());
    const auto& widths = arrangement.widths;
    const auto heights = rowHeights(arrangement);
    rowTops_.assign(rows_.size(), 0);
    rowHeightsShown_ = heights;
    int y = 0;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        rowTops_[r] = y;
        int x = 0;
        for (std::size_t c = 0; c < widths.size(); ++c) {
            const std::size_t i = r * widths.size() + c;
            showCell(cells_[i], fitted(i, widths[c], arrangement.padding), QRect(x, y, widths[c], heights[r]),
                     arrangement.padding);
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
