#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "AnalysisKit/Model/RangeReader.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Views/HeadingLabel.hpp"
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

// One statement line and its picker: side by side, the name right-aligned before the picker, where the
// form gives the whole line; the name above the picker where it is narrower (the inspector's column).
class MappingLine : public QWidget {
  public:
    static constexpr int nameWidth = 178, pickerWidth = 230, gap = 8, warningWidth = 16;
    static constexpr int lineWidth = nameWidth + gap + pickerWidth + gap + warningWidth;

    MappingLine(QLabel* name, QComboBox* picker, QLabel* warning, QWidget* parent)
        : QWidget(parent), name_(name), picker_(picker), warning_(warning) {
        name_->setParent(this);
        picker_->setParent(this);
        if (warning_) warning_->setParent(this);
        // Not fixed in height: a layout holds a fixed widget to its size hint, the side-by-side height.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setMinimumWidth(120);
        name_->setWordWrap(true);
        picker_->setMinimumWidth(0);
        picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        picker_->setMinimumContentsLength(8);
    }
    QSize sizeHint() const override { return {lineWidth, rowHeight()}; }
    QSize minimumSizeHint() const override { return {minimumWidth(), rowHeight()}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        if (w >= lineWidth) return rowHeight();
        return name_->heightForWidth(w) + 3 + picker_->sizeHint().height();
    }

  protected:
    void resizeEvent(QResizeEvent*) override {
        const int w = width();
        const int warn = warning_ ? warningWidth + gap : 0;
        if (w >= lineWidth) {
            const int h = rowHeight();
            name_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            name_->setGeometry(0, 0, nameWidth, h);
            picker_->setGeometry(nameWidth + gap, (h - picker_->sizeHint().height()) / 2, pickerWidth, picker_->sizeHint().height());
            if (warning_) warning_->setGeometry(nameWidth + gap + pickerWidth + gap, 0, warningWidth, h);
            return;
        }
        name_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        const int nameHeight = name_->heightForWidth(w);
        name_->setGeometry(0, 0, w, nameHeight);
        const int ph = picker_->sizeHint().height();
        picker_->setGeometry(0, nameHeight + 3, std::max(0, w - warn), ph);
        if (warning_) warning_->setGeometry(w - warningWidth, nameHeight + 3, warningWidth, ph);
    }

  private:
    // Side by side: as tall as the picker, or as the name where it takes two lines of its width.
    int rowHeight() const { return std::max(picker_->sizeHint().height(), name_->heightForWidth(nameWidth)); }
    QLabel* name_;
    QComboBox* picker_;
    QLabel* warning_;
};

}  // namespace

RatioMappingView::RatioMappingView(AnalysisKit::ToolFormContext context, QWidget* parent) : QWidget(parent), context_(std::move(context)) {
    setObjectName("finance.ratios.mapping");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(6);
    auto* caption = new DiduzUI::HeadingLabel(q(Platform::toUpper(T("Statement lines"))), this);
    caption->setAccessibleName(q(T("Statement lines")));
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
    auto* grid = new DiduzUI::FlowLayout(8, grid_);
    auto items = RatioMapping::items();
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.label < b.label; });
    for (const auto& item : items) {
        auto* name = new QLabel(q(item.label));
        name->setStyleSheet(QString("color:%1;").arg(hex(DiduzUI::ZELK::Palette::textSecondary())));
        DiduzUI::hideFromAccessibility(*name);  // the picker carries it as its name
        auto* combo = new QComboBox;
        combo->setObjectName(q("finance.ratios.map." + item.id));
        combo->setAccessibleName(q(item.label));
        DiduzUI::setAccessiblePickerName(*combo);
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
        // The whole choice on hover, where a narrow picker cuts it.
        combo->setToolTip(combo->currentText());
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
        pickers_[item.id] = combo;
        QLabel* warn = nullptr;
        if (e == explicitMapping.end() && a == automatic.end()) {
            warn = new QLabel("\xE2\x9A\xA0");
            warn->setObjectName(q("finance.ratios.unmatched." + item.id));
            warn->setToolTip(q(T("No line matched")));
            warn->setAccessibleName(warn->toolTip());
            warn->setStyleSheet(QString("color:%1;font-size:10pt;").arg(hex(DiduzUI::ZELK::Palette::warning())));
        }
        auto* cell = new MappingLine(name, combo, warn, grid_);
        grid->addWidget(cell);
    }
    host_->addWidget(grid_);
}

}  // namespace FinanceStudio
