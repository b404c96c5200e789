#include "AnalysisKit/Views/ResultViews.hpp"

#include <algorithm>
#include <tuple>

#include <QGridLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QLabel>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "AnalysisKit/Localization/AnalysisLocalization.hpp"
#include "AnalysisKit/Views/ChartHostView.hpp"
#include "AnalysisKit/Views/FlowLayout.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"

namespace AnalysisKit {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
QColor c(const DiduzUI::DynamicColor& d) { return DiduzUI::chromeColor(d); }

QLabel* label(const std::string& text, const DiduzUI::DynamicColor& color, double points, bool bold, QWidget* parent) {
    auto* l = new QLabel(q(text), parent);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c(color));
    l->setPalette(p);
    QFont f = l->font();
    f.setPointSizeF(points);
    if (bold) f.setWeight(QFont::DemiBold);
    l->setFont(f);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// The title of a block: it wraps onto further lines where the column is narrower than the title, so that
// the title never sets the least width of its block (an inspector, a chart beside another).
QLabel* title(const std::string& text, const DiduzUI::DynamicColor& color, double points, QWidget* parent) {
    QLabel* l = label(text, color, points, true, parent);
    l->setWordWrap(true);
    return l;
}

// A metric's value on one line: where the chip has less room than the text needs (a narrow inspector, a
// long number) the text is set smaller, down to 9 points, instead of being cut at the chip's edge; what
// does not fit even then ends in an ellipsis, the whole text in the tooltip.
class FittedValue : public QLabel {
  public:
    FittedValue(const QString& text, QWidget* parent) : QLabel(text, parent), whole_(text) {}
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    void setBaseFont(const QFont& f) {
        base_ = f;
        setFont(f);
    }

  protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        QFont f = base_;
        const int needed = QFontMetrics(base_).horizontalAdvance(whole_);
        if (needed > width() && needed > 0) {
            f.setPointSizeF(std::max(9.0, base_.pointSizeF() * width() / needed));
            // Glyph widths do not scale exactly with the size: step down until the text fits.
            while (f.pointSizeF() > 9.0 && QFontMetrics(f).horizontalAdvance(whole_) > width())
                f.setPointSizeF(std::max(9.0, f.pointSizeF() - 0.25));
        }
        if (f != font()) setFont(f);
        const QString shown = QFontMetrics(f).elidedText(whole_, Qt::ElideRight, width());
        if (shown != text()) setText(shown);
    }

  private:
    QString whole_;
    QFont base_;
};

QWidget* metricsView(const std::vector<Metric>& metrics, const std::string& locale, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* flow = new FlowLayout(8, box);
    const QColor raised = c(DiduzUI::ZELK::Palette::surfaceRaised());
    for (const auto& m : metrics) {
        auto* chip = new QWidget(box);
        chip->setObjectName("metric");
        chip->setAccessibleName(q(m.label + ": " + m.display(locale)));
        chip->setAttribute(Qt::WA_StyledBackground, true);
        chip->setStyleSheet(QString("QWidget#metric{background:rgba(%1,%2,%3,178);border-radius:8px;}")
                                .arg(raised.red()).arg(raised.green()).arg(raised.blue()));
        chip->setMinimumWidth(96);
        auto* l = new QVBoxLayout(chip);
        l->setContentsMargins(11, 7, 11, 7);
        l->setSpacing(2);
        // The label and the value each keep one line and shrink to the chip (down to 9 points) rather than
        // make the chip wider than its column.
        for (auto [text, color, points, bold] : {std::tuple{m.label, &DiduzUI::ZELK::Palette::textTertiary, 10.5, false},
                                                 std::tuple{m.display(locale), &DiduzUI::ZELK::Palette::textPrimary, 15.0, true}}) {
            QLabel* shape = label(text, color(), points, bold, chip);
            auto* line = new FittedValue(shape->text(), chip);
            line->setPalette(shape->palette());
            line->setBaseFont(shape->font());
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->setToolTip(shape->text());
            delete shape;
            l->addWidget(line);
        }
        flow->addWidget(chip);
    }
    return box;
}

QWidget* textBlockView(const TextBlock& b, QWidget* parent) {
    struct Look {
        const char* symbol;
        const DiduzUI::DynamicColor& tint;
        double fill;
    };
    const Look look = b.kind == TextBlock::Kind::interpretation ? Look{"\xE2\x80\x9D", DiduzUI::ZELK::Palette::accent(), 0.08}
                      : b.kind == TextBlock::Kind::warning     ? Look{"\xE2\x9A\xA0", DiduzUI::ZELK::Palette::warning(), 0.1}
                      : b.kind == TextBlock::Kind::note        ? Look{"i", DiduzUI::ZELK::Palette::textTertiary(), 0}
                                                               : Look{"\xE2\x9C\x93", DiduzUI::ZELK::Palette::textTertiary(), 0};
    auto* box = new QWidget(parent);
    box->setObjectName("textblock");
    box->setAttribute(Qt::WA_StyledBackground, true);
    const QColor t = c(look.tint);
    box->setStyleSheet(QString("QWidget#textblock{background:rgba(%1,%2,%3,%4);border-radius:8px;}")
                           .arg(t.red()).arg(t.green()).arg(t.blue()).arg(int(look.fill * 255)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    auto* symbol = label(look.symbol, look.tint, 11.5, false, box);
    symbol->setFixedWidth(16);
    symbol->setAlignment(Qt::AlignTop);
    row->addWidget(symbol);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    if (b.title) lines->addWidget(title(*b.title, DiduzUI::ZELK::Palette::textSecondary(), 11.5, box));
    const bool bullets = b.kind != TextBlock::Kind::interpretation && b.lines.size() > 1;
    const bool primary = b.kind == TextBlock::Kind::interpretation || b.kind == TextBlock::Kind::warning;
    for (const auto& line : b.lines) {
        auto* l = label((bullets ? "\xE2\x80\xA2 " : "") + line,
                        primary ? DiduzUI::ZELK::Palette::textPrimary() : DiduzUI::ZELK::Palette::textSecondary(),
                        b.kind == TextBlock::Kind::interpretation ? 13 : 12, false, box);
        l->setWordWrap(true);
        lines->addWidget(l);
    }
    row->addLayout(lines, 1);
    std::string all;
    for (const auto& line : b.lines) all += line + " ";
    box->setAccessibleName(q(all));
    return box;
}

// The cards of a group of charts in a grid of one or two columns that share the width evenly. Two
// columns stand side by side only while each has its least width; a narrower studio puts the charts one
// under the other rather than run past its edge.
class ChartGrid : public QWidget {
  public:
    ChartGrid(std::vector<QWidget*> cards, int most, QWidget* parent)
        : QWidget(parent), cards_(std::move(cards)), most_(std::max(1, std::min<int>(most, static_cast<int>(cards_.size())))) {
        grid_ = new QGridLayout(this);
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setSpacing(spacing);
        for (auto* card : cards_) card->setParent(this);
        arrange(most_);
    }
    QSize minimumSizeHint() const override {
        int least = 0;
        for (auto* card : cards_) least = std::max(least, card->minimumSizeHint().width());
        return {least, QWidget::minimumSizeHint().height()};
    }

  protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        int least = 0;
        for (auto* card : cards_) least = std::max(least, card->minimumSizeHint().width());
        const int columns = most_ > 1 && width() >= 2 * least + spacing ? most_ : 1;
        if (columns != columns_) arrange(columns);
    }

  private:
    static constexpr int spacing = 10;
    void arrange(int columns) {
        columns_ = columns;
        for (auto* card : cards_) grid_->removeWidget(card);
        for (int c = 0; c < 2; ++c) grid_->setColumnStretch(c, c < columns ? 1 : 0);
        for (std::size_t i = 0; i < cards_.size(); ++i)
            grid_->addWidget(cards_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    }
    std::vector<QWidget*> cards_;
    int most_;
    int columns_ = 0;
    QGridLayout* grid_ = nullptr;
};

}  // namespace

ReportTableView::ReportTableView(const ReportTable& table, std::string locale, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    setAccessibleName(q(table.title ? *table.title : L("Table")));
    if (table.title) column->addWidget(title(*table.title, DiduzUI::ZELK::Palette::textPrimary(), 12.5, this));
    // Only the rows on screen are formatted: the formats are resolved once for the table, then 61 rows.
    const ResolvedFormats formats(table);
    const auto rows = formats.displayRows(locale, 0, shownTableRows);
    grid_ = new QTableWidget(static_cast<int>(rows.size()), static_cast<int>(table.columnCount()), this);
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setShowGrid(false);
    // Wide tables scroll rather than cut their last columns off.
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click on a cell never scrolls the table to it: a narrow table keeps its first column, the labels,
    // in view, and only the scroll bar moves it.
    grid_->setAutoScroll(false);
    grid_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    const QColor raised = c(DiduzUI::ZELK::Palette::surfaceRaised()), canvas = c(DiduzUI::ZELK::Palette::canvas()),
                 surface = c(DiduzUI::ZELK::Palette::surface());
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int col = 0; col < static_cast<int>(rows[static_cast<std::size_t>(r)].size()); ++col) {
            auto* item = new QTableWidgetItem(q(rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)]));
            const bool header = r < table.headerRows;
            const Value& raw = table.rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)];
            item->setTextAlignment((raw.isNumber() || (header && col > 0) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            QFont f = item->font();
            f.setPointSizeF(header ? 11.5 : 12);
            if (header) f.setWeight(QFont::DemiBold);
            item->setFont(f);
            item->setForeground(c(header ? DiduzUI::ZELK::Palette::textSecondary() : DiduzUI::ZELK::Palette::textPrimary()));
            QColor back = header ? raised : (r % 2 ? canvas : surface);
            if (!header && r % 2) back.setAlphaF(0.55);
            item->setBackground(back);
            item->setToolTip(item->text());  // whole, where a narrow column elides it
            grid_->setItem(r, col, item);
        }
    grid_->setWordWrap(false);
    grid_->resizeColumnsToContents();
    for (int col = 0; col < grid_->columnCount(); ++col) {
        const int least = col == 0 && table.headerColumn ? 120 : 64;
        natural_.push_back(std::max(grid_->columnWidth(col) + 20, least));
        // A column of text can wrap down to its longest word; a column of numbers keeps its width.
        bool text = false;
        int word = 0;
        for (int r = 0; r < grid_->rowCount(); ++r) {
            const QTableWidgetItem* item = grid_->item(r, col);
            if (!item) continue;
            const Value& raw = table.rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)];
            if (r >= table.headerRows && !raw.isNumber() && !item->text().isEmpty()) text = true;
            const QFontMetrics metrics(item->font());
            for (const QString& w : item->text().split(' ', Qt::SkipEmptyParts)) word = std::max(word, metrics.horizontalAdvance(w));
        }
        // Its least width holds the longest word within the item view's margins, with a little air.
        const int margins = 2 * (grid_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid_) + 1) + 4;
        least_.push_back(text ? std::min(natural_.back(), std::max(word + margins, 48)) : natural_.back());
    }
    int w = 2;
    for (int col = 0; col < grid_->columnCount(); ++col) {
        grid_->setColumnWidth(col, natural_[static_cast<std::size_t>(col)]);
        w += natural_[static_cast<std::size_t>(col)];
    }
    grid_->setMaximumWidth(w);
    grid_->resizeRowsToContents();
    for (int r = 0; r < grid_->rowCount(); ++r) rowHeights_.push_back(grid_->rowHeight(r));
    fit(w);
    grid_->setStyleSheet(QString("QTableWidget{border:1px solid %1;border-radius:8px;}").arg(c(DiduzUI::ZELK::Palette::hairline()).name()));
    column->addWidget(grid_);
    if (table.rowCount() > shownTableRows) {
        auto* cap = label(AnalysisLocalization::format("Showing the first %d of %d rows; the report written to the sheet contains all of them.",
                                                       kitBundle(), {}, {shownTableRows - table.headerRows, table.rowCount() - table.headerRows}),
                          DiduzUI::ZELK::Palette::textTertiary(), 11, false, this);
        cap->setWordWrap(true);
        column->addWidget(cap);
    }
    if (table.note) {
        auto* n = label(*table.note, DiduzUI::ZELK::Palette::textTertiary(), 11, false, this);
        n->setWordWrap(true);
        column->addWidget(n);
    }
}

void ReportTableView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    fit(width());
}

void ReportTableView::fit(int width) {
    int natural = 2, least = 2, give = 0;
    for (std::size_t c = 0; c < natural_.size(); ++c) {
        natural += natural_[c];
        least += least_[c];
        give += natural_[c] - least_[c];
    }
    std::vector<int> widths = natural_;
    // A table of labels and values shares even a column narrower than its longest words; a wider table
    // keeps its words whole and scrolls.
    const bool tight = width < least && natural_.size() <= 2;
    const bool wrap = width < natural && give > 0 && (least <= width || tight);
    if (wrap && tight) {
        // Narrower than the longest words allow (an inspector's narrowest column): the text columns take
        // what is left beside the numbers, in proportion to their longest words; a word still too long
        // ends in an ellipsis, the whole text in the cell's tooltip.
        int text = 0, fixed = 2;
        for (std::size_t c = 0; c < widths.size(); ++c) {
            if (natural_[c] > least_[c]) text += least_[c];
            else fixed += natural_[c];
        }
        const int room = std::max(0, width - fixed);
        for (std::size_t c = 0; c < widths.size(); ++c)
            if (natural_[c] > least_[c] && text > 0)
                widths[c] = std::max(48, static_cast<int>(static_cast<long long>(room) * least_[c] / text));
    } else if (wrap) {
        // Each text column gives up a share of what it can give, in proportion to it.
        const int cut = natural - width;
        int left = cut;
        for (std::size_t c = 0; c < widths.size(); ++c) {
            const int can = natural_[c] - least_[c];
            const int share = c + 1 == widths.size() ? std::min(left, can) : std::min(left, static_cast<int>(static_cast<long long>(cut) * can / give));
            widths[c] -= share;
            left -= share;
        }
        for (std::size_t c = 0; c < widths.size() && left > 0; ++c) {
            const int more = std::min(left, widths[c] - least_[c]);
            widths[c] -= more;
            left -= more;
        }
    }
    if (widths == shownWidths_) return;
    shownWidths_ = widths;
    grid_->setWordWrap(wrap);
    for (std::size_t c = 0; c < widths.size(); ++c) grid_->setColumnWidth(static_cast<int>(c), widths[c]);
    // A row is as high as its one line was, and as many lines more as its most wrapped cell needs.
    // The text of a cell is drawn inside the item view's margins on either side.
    const int margins = 2 * (grid_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid_) + 1);
    int h = 2;
    for (int r = 0; r < grid_->rowCount(); ++r) {
        int lines = 1;
        for (int c = 0; wrap && c < grid_->columnCount(); ++c)
            if (const QTableWidgetItem* item = grid_->item(r, c)) {
                const QFontMetrics metrics(item->font());
                const QRect box = metrics.boundingRect(QRect(0, 0, std::max(1, widths[static_cast<std::size_t>(c)] - margins), 100000),
                                                       Qt::TextWordWrap, item->text());
                lines = std::max(lines, (box.height() + metrics.lineSpacing() / 2) / metrics.lineSpacing());
            }
        const int one = rowHeights_[static_cast<std::size_t>(r)];
        const int row = one + (lines - 1) * QFontMetrics(grid_->item(r, 0) ? grid_->item(r, 0)->font() : grid_->font()).lineSpacing();
        grid_->setRowHeight(r, row);
        h += row;
    }
    grid_->setFixedHeight(h + grid_->horizontalScrollBar()->sizeHint().height());
}

ChartBlockView::ChartBlockView(const ChartBlock& chart, std::function<void()> insert, QWidget* parent) : QWidget(parent) {
    setObjectName("chartcard");
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QString("QWidget#chartcard{background:%1;border:1px solid %2;border-radius:8px;}")
                      .arg(c(DiduzUI::ZELK::Palette::surface()).name(), c(DiduzUI::ZELK::Palette::hairline()).name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(title(chart.title, DiduzUI::ZELK::Palette::textPrimary(), 12.5, this), 1);
    if (insert) {
        auto* b = new QToolButton(this);
        b->setObjectName("insert-chart");
        b->setText(QString::fromUtf8("\xE2\xA4\x93"));
        b->setToolTip(q(L("Insert Chart into Sheet")));
        b->setAccessibleName(q(AnalysisLocalization::format("Insert chart “%@” into the sheet", kitBundle(), {chart.title})));
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, [insert] { insert(); });
        head->addWidget(b);
    }
    column->addLayout(head);
    host_ = new ChartHostView(this);
    host_->setFixedHeight(static_cast<int>(chart.height));
    host_->setMinimumWidth(220);
    host_->setSpec(chart.spec);
    host_->setAccessibleName(q(chart.title));
    host_->setAccessibleDescription(q(chart.summary));
    column->addWidget(host_);
}

ResultBlocksView::ResultBlocksView(std::shared_ptr<const ToolResult> result, std::function<void(const ChartBlock&)> insertChart,
                                   bool compact, std::string locale, QWidget* parent)
    : QWidget(parent), result_(std::move(result)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto bind = [insertChart](const ChartBlock& chart) -> std::function<void()> {
        if (!insertChart) return {};
        return [insertChart, &chart] { insertChart(chart); };
    };
    for (const auto& b : result_->blocks) {
        if (auto* m = std::get_if<ResultBlock::Metrics>(&b.v)) column->addWidget(metricsView(*m, locale, this));
        else if (auto* t = std::get_if<ReportTable>(&b.v)) column->addWidget(new ReportTableView(*t, locale, this));
        else if (auto* tb = std::get_if<TextBlock>(&b.v)) column->addWidget(textBlockView(*tb, this));
        else if (auto* ch = std::get_if<ChartBlock>(&b.v)) column->addWidget(new ChartBlockView(*ch, bind(*ch), this));
        else if (auto* cs = std::get_if<ResultBlock::Charts>(&b.v)) {
            std::vector<QWidget*> cards;
            for (const auto& chart : *cs) cards.push_back(new ChartBlockView(chart, bind(chart), nullptr));
            column->addWidget(new ChartGrid(std::move(cards), compact ? 1 : 2, this));
        }
    }
    // In a narrow column (the inspector) a chart takes the column's width rather than the studio's
    // least chart width, so that it never runs past the column's edge.
    if (compact)
        for (auto* host : findChildren<ChartHostView*>()) host->setMinimumWidth(120);
}

}  // namespace AnalysisKit
