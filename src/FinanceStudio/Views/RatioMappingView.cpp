#include <algorithm>
#include <vector>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "AnalysisKit/Model/RangeReader.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"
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

// One statement line and its picker: the name right-aligned before the picker (which takes what the line
// leaves it, at most 230 pixels); the name above the picker where the line is too narrow for both.
class MappingLine : public QWidget {
  public:
    static constexpr int nameWidth = 178, pickerWidth = 230, gap = 8, warningWidth = 16, leastPicker = 80;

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
    QSize sizeHint() const override { return {nameWidth + gap + pickerWidth + warn(), rowHeight()}; }
    QSize minimumSizeHint() const override { return {minimumWidth(), rowHeight()}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        if (sideBySide(w)) return rowHeight();
        return name_->heightForWidth(w) + 3 + picker_->sizeHint().height();
    }

  protected:
    void resizeEvent(QResizeEvent*) override {
        const int w = width();
        if (sideBySide(w)) {
            const int h = rowHeight(), ph = picker_->sizeHint().height();
            const int pw = std::min(pickerWidth, w - nameWidth - gap - warn());
            name_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            name_->setGeometry(0, 0, nameWidth, h);
            picker_->setGeometry(nameWidth + gap, (h - ph) / 2, pw, ph);
            if (warning_) warning_->setGeometry(nameWidth + gap + pw + gap, 0, warningWidth, h);
            return;
        }
        name_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        const int nameHeight = name_->heightForWidth(w);
        name_->setGeometry(0, 0, w, nameHeight);
        const int ph = picker_->sizeHint().height();
        picker_->setGeometry(0, nameHeight + 3, std::max(0, w - warn()), ph);
        if (warning_) warning_->setGeometry(w - warningWidth, nameHeight + 3, warningWidth, ph);
    }

  private:
    int warn() const { return warning_ ? gap + warningWidth : 0; }
    bool sideBySide(int w) const { return w >= nameWidth + gap + leastPicker + warn(); }
    // Side by side: as tall as the picker, or as the name where it takes two lines of its width.
    int rowHeight() const { return std::max(picker_->sizeHint().height(), name_->heightForWidth(nameWidth)); }
    QLabel* name_;
    QComboBox* picker_;
    QLabel* warning_;
};

// The lines in two columns of equal width, each at least `least` wide, `gap` between them and `rowGap`
// between rows, filled row by row; one column where the width holds no two.
class TwoColumnLayout : public QLayout {
  public:
    static constexpr int least = 300, gap = 12, rowGap = 5;

    explicit TwoColumnLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~TwoColumnLayout() override {
        while (auto* item = takeAt(0)) delete item;
    }
    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int i) const override {
        return i >= 0 && i < count() ? items_[static_cast<std::size_t>(i)] : nullptr;
    }
    QLayoutItem* takeAt(int i) override {
        if (i < 0 || i >= count()) return nullptr;
        QLayoutItem* item = items_[static_cast<std::size_t>(i)];
        items_.erase(items_.begin() + i);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return place(QRect(0, 0, w, 0), false); }
    QSize sizeHint() const override { return {2 * least + gap, heightForWidth(2 * least + gap)}; }
    QSize minimumSize() const override {
        int w = 0;
        for (auto* item : items_) w = std::max(w, item->minimumSize().width());
        return {w, 0};
    }
    void setGeometry(const QRect& r) override {
        QLayout::setGeometry(r);
        place(r, true);
    }
    static int columns(int width) { return width >= 2 * least + gap ? 2 : 1; }

  private:
    int place(const QRect& r, bool apply) const {
        const int n = columns(r.width()), w = n == 2 ? (r.width() - gap) / 2 : r.width();
        int y = r.y();
        for (std::size_t i = 0; i < items_.size(); i += static_cast<std::size_t>(n)) {
            int h = 0;
            for (std::size_t k = i; k < std::min(items_.size(), i + static_cast<std::size_t>(n)); ++k)
                h = std::max(h, items_[k]->hasHeightForWidth() ? items_[k]->heightForWidth(w)
                                                               : items_[k]->sizeHint().height());
            if (apply)
                for (std::size_t k = i; k < std::min(items_.size(), i + static_cast<std::size_t>(n)); ++k)
                    items_[k]->setGeometry(QRect(r.x() + static_cast<int>(k - i) * (w + gap), y, w, h));
            y += h + rowGap;
        }
        return std::max(0, y - r.y() - (items_.empty() ? 0 : rowGap));
    }
    std::vector<QLayoutItem*> items_;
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
    auto* grid = new TwoColumnLayout(grid_);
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
