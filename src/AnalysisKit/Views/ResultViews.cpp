#include "AnalysisKit/Views/ResultViews.hpp"

#include <algorithm>

#include <QGridLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QLabel>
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

// A metric's value on one line: where the chip has less room than the text needs (a narrow inspector, a
// long number) the text is set smaller, down to 9 points, instead of being cut at the chip's edge.
class FittedValue : public QLabel {
  public:
    FittedValue(const QString& text, QWidget* parent) : QLabel(text, parent) {}
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    void setBaseFont(const QFont& f) {
        base_ = f;
        setFont(f);
    }

  protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        QFont f = base_;
        const int needed = QFontMetrics(base_).horizontalAdvance(text());
        if (needed > width() && needed > 0)
            f.setPointSizeF(std::max(9.0, base_.pointSizeF() * width() / needed));
        if (f != font()) setFont(f);
    }

  private:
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
        l->addWidget(label(m.label, DiduzUI::ZELK::Palette::textTertiary(), 10.5, false, chip));
        QLabel* shape = label(m.display(locale), DiduzUI::ZELK::Palette::textPrimary(), 15, true, chip);
        auto* value = new FittedValue(shape->text(), chip);
        value->setPalette(shape->palette());
        value->setBaseFont(shape->font());
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setToolTip(shape->text());
        delete shape;
        l->addWidget(value);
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
    if (b.title) lines->addWidget(label(*b.title, DiduzUI::ZELK::Palette::textSecondary(), 11.5, true, box));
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

}  // namespace

ReportTableView::ReportTableView(const ReportTable& table, std::string locale, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    setAccessibleName(q(table.title ? *table.title : L("Table")));
    if (table.title) column->addWidget(label(*table.title, DiduzUI::ZELK::Palette::textPrimary(), 12.5, true, this));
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
            grid_->setItem(r, col, item);
        }
    grid_->resizeColumnsToContents();
    for (int col = 0; col < grid_->columnCount(); ++col)
        grid_->setColumnWidth(col, std::max(grid_->columnWidth(col) + 20, col == 0 && table.headerColumn ? 120 : 64));
    grid_->resizeRowsToContents();
    int h = 2;
    for (int r = 0; r < grid_->rowCount(); ++r) h += grid_->rowHeight(r);
    int w = 2;
    for (int col = 0; col < grid_->columnCount(); ++col) w += grid_->columnWidth(col);
    grid_->setMaximumWidth(w);
    grid_->setFixedHeight(h + grid_->horizontalScrollBar()->sizeHint().height());
    grid_->setStyleSheet(QString("QTableWidget{border:1px solid %1;border-radius:8px;}").arg(c(DiduzUI::ZELK::Palette::hairline()).name()));
    column->addWidget(grid_);
    if (table.rowCount() > shownTableRows)
        column->addWidget(label(AnalysisLocalization::format("Showing the first %d of %d rows; the report written to the sheet contains all of them.",
                                                             kitBundle(), {}, {shownTableRows - table.headerRows, table.rowCount() - table.headerRows}),
                                DiduzUI::ZELK::Palette::textTertiary(), 11, false, this));
    if (table.note) {
        auto* n = label(*table.note, DiduzUI::ZELK::Palette::textTertiary(), 11, false, this);
        n->setWordWrap(true);
        column->addWidget(n);
    }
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
    head->addWidget(label(chart.title, DiduzUI::ZELK::Palette::textPrimary(), 12.5, true, this));
    head->addStretch();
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
            auto* grid = new QWidget(this);
            auto* g = new QGridLayout(grid);
            g->setContentsMargins(0, 0, 0, 0);
            g->setSpacing(10);
            const int columns = compact ? 1 : std::max(1, std::min<int>(static_cast<int>(cs->size()), 2));
            for (std::size_t i = 0; i < cs->size(); ++i)
                g->addWidget(new ChartBlockView((*cs)[i], bind((*cs)[i]), grid), static_cast<int>(i) / columns,
                             static_cast<int>(i) % columns);
            column->addWidget(grid);
        }
    }
    // In a narrow column (the inspector) a chart takes the column's width rather than the studio's
    // least chart width, so that it never runs past the column's edge.
    if (compact)
        for (auto* host : findChildren<ChartHostView*>()) host->setMinimumWidth(120);
}

}  // namespace AnalysisKit
