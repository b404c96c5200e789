#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "AnalysisKit/Model/RangeReader.hpp"
#include "AnalysisKit/Views/FlowLayout.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"
#include "FinanceStudio/Planning/RatioMapping.hpp"
#include "FinanceStudio/Support/Support.hpp"
#include "FinanceStudio/Views/FinanceViews.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FinanceStudio {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString hex(const DiduzUI::DynamicColor& c) { return DiduzUI::chromeColor(c).name(); }

// The labels of the chosen label column of the form's range, on the live workbook; empty when the range
// or the column does not resolve.
std::vector<std::string> lineLabels(DiduzUI::WorkbookSession& session, const AnalysisKit::FormValues& v) {
    const auto range = v.range("data");
    const auto column = v.columnIndex("labels");
    if (!column || *column < 0) return {};
    const auto area = AnalysisKit::RangeReader::resolve(range.text, session.engine(), session.sheetIndex());
    if (!area) return {};
    const auto frame = AnalysisKit::RangeReader::read(session.engine(), *area, range.hasHeader, 1'000'000);
    if (!frame || *column >= static_cast<std::int64_t>(frame->columns.size())) return {};
    return frame->columns[static_cast<std::size_t>(*column)].labels();
}

}  // namespace

RatioMappingView::RatioMappingView(AnalysisKit::ToolFormContext context, QWidget* parent) : QWidget(parent), context_(std::move(context)) {
    setObjectName("finance.ratios.mapping");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(6);
    auto* caption = new QLabel(q(Platform::toUpper(T("Statement lines"))), this);
    caption->setStyleSheet(QString("color:%1;font-size:10.5pt;font-weight:600;").arg(hex(DiduzUI::ZELK::Palette::textTertiary())));
    column->addWidget(caption);
    auto* explanation = new QLabel(q(T("Lines are matched from their labels (English or French). Correct any line below; unmatched lines count as 0.")), this);
    explanation->setWordWrap(true);
    explanation->setStyleSheet(QString("color:%1;font-size:11pt;").arg(hex(DiduzUI::ZELK::Palette::textTertiary())));
    column->addWidget(explanation);
    host_ = new QVBoxLayout;
    column->addLayout(host_);
    // The form's values change through the session model (the range taken from the selection, a column
    // chosen) as well as through this view, and the labels change with the content: a cheap key of both
    // is compared a few times a second.
    auto* poll = new QTimer(this);
    poll->setInterval(250);
    connect(poll, &QTimer::timeout, this, [this] {
        if (key() != shownKey_) rebuild();
    });
    poll->start();
    rebuild();
}

std::string RatioMappingView::key() const {
    const auto v = context_.get();
    const auto range = v.range("data");
    const auto column = v.columnIndex("labels");
    return range.text + "|" + (range.hasHeader ? "h" : "") + "|" + (column ? std::to_string(*column) : "") + "|" + v.text("mapping") + "|" +
           (context_.session ? std::to_string(context_.session->contentRevision.get()) : "");
}

QComboBox* RatioMappingView::picker(const std::string& itemID) const {
    auto it = pickers_.find(itemID);
    return it == pickers_.end() ? nullptr : it->second;
}

void RatioMappingView::schedule() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        pending_ = false;
        rebuild();
    });
}

void RatioMappingView::rebuild() {
    shownKey_ = key();
    const auto values = context_.get();
    const auto labels = context_.session ? lineLabels(*context_.session, values) : std::vector<std::string>{};
    const auto automatic = RatioMapping::autoMatch(labels);
    const auto explicitMapping = RatioMapping::decode(values.text("mapping"));
    delete grid_;  // rebuilt from a queued call, never from inside one of its pickers
    pickers_.clear();
    grid_ = new QWidget(this);
    // The lines stand two to a row where the form is wide enough and one under another where it is not.
    auto* grid = new AnalysisKit::FlowLayout(8, grid_);
    auto items = RatioMapping::items();
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.label < b.label; });
    constexpr int lineWidth = 178 + 8 + 230 + 8 + 16;  // the name, the picker and the warning
    for (const auto& item : items) {
        auto* cell = new QWidget(grid_);
        cell->setFixedWidth(lineWidth);
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* name = new QLabel(q(item.label), cell);
        name->setFixedWidth(178);
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        name->setStyleSheet(QString("color:%1;").arg(hex(DiduzUI::ZELK::Palette::textSecondary())));
        row->addWidget(name);
        auto* combo = new QComboBox(cell);
        combo->setObjectName(q("finance.ratios.map." + item.id));
        combo->setAccessibleName(q(item.label));
        combo->setMaximumWidth(230);
        const auto a = automatic.find(item.id);
        combo->addItem(q(a == automatic.end() ? T("Automatic: no match")
                                              : T("Automatic: %@", {labels[static_cast<std::size_t>(a->second)]})),
                       -2);
        combo->addItem(q(T("None (0)")), -1);
        combo->insertSeparator(2);
        for (std::size_t r = 0; r < labels.size(); ++r)
            if (!labels[r].empty()) combo->addItem(q(labels[r]), static_cast<int>(r));
        const auto e = explicitMapping.find(item.id);
        const int selected = combo->findData(e == explicitMapping.end() ? -2 : static_cast<int>(e->second));
        combo->setCurrentIndex(std::max(0, selected));
        const std::string id = item.id;
        connect(combo, &QComboBox::activated, this, [this, combo, id](int at) {
            const int tag = combo->itemData(at).toInt();
            auto v = context_.get();
            auto m = RatioMapping::decode(v.text("mapping"));
            if (tag == -2) m.erase(id);
            else m[id] = tag;
            v.setText("mapping", RatioMapping::encode(m));
            context_.set(v);
            schedule();
        });
        row->addWidget(combo, 1);
        pickers_[item.id] = combo;
        if (e == explicitMapping.end() && a == automatic.end()) {
            auto* warn = new QLabel("\xE2\x9A\xA0", cell);
            warn->setObjectName(q("finance.ratios.unmatched." + item.id));
            warn->setToolTip(q(T("No line matched")));
            warn->setAccessibleName(warn->toolTip());
            warn->setStyleSheet(QString("color:%1;font-size:10pt;").arg(hex(DiduzUI::ZELK::Palette::warning())));
            row->addWidget(warn);
        }
        grid->addWidget(cell);
    }
    host_->addWidget(grid_);
}

}  // namespace FinanceStudio
