#include "FeatureData/Views/ProfilePanel.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <tuple>
#include <cmath>

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureData/Support/Fmt.hpp"
#include "FeatureData/Views/StepSymbols.hpp"
#include "FeatureData/Views/StudioWidgets.hpp"
#include "FeatureData/Views/Texts.hpp"

namespace FeatureData {

namespace {
namespace Z = DiduzUI::ZELK::Tokens;
using Studio::q;

QLabel* small(const std::string& text, QWidget* parent, const DiduzUI::ZELK::Token& tint = Z::textSecondary) {
    auto* l = Studio::plainLabel(q(text), parent);
    l->setStyleSheet(QString("font-size: 10.5pt; color: %1;").arg(Studio::color(tint)));
    l->setWordWrap(true);
    return l;
}

constexpr const char* topValueKey = "featureDataTopValueBar";

// A frequent value's bar as a screen reader reads it: named by the value, its value the share of the
// card's largest count that the bar draws (out of 1, whatever steps the bar counts in), and its text the
// rows holding the value with their share of the dataset.
class TopValueBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit TopValueBarAccessible(QProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return widget()->accessibleDescription();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override {
        const auto* bar = static_cast<const QProgressBar*>(widget());
        const int span = bar->maximum() - bar->minimum();
        return span > 0 ? static_cast<double>(bar->value() - bar->minimum()) / span : 0.0;
    }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }
};

void readAsTopValue(QProgressBar& bar) {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key != QLatin1String("QProgressBar")) return nullptr;
            auto* b = qobject_cast<QProgressBar*>(object);
            return b && b->property(topValueKey).toBool() ? new TopValueBarAccessible(b) : nullptr;
        });
        return true;
    }();
    (void)installed;
    bar.setProperty(topValueKey, true);
}

}  // namespace

QuartileBar::QuartileBar(double min, double q25, double median, double q75, double max, QWidget* parent)
    : QWidget(parent), v_{min, q25, median, q75, max} {
    setObjectName("profile-quartiles");
    setFixedHeight(14);
}

void QuartileBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double lo = v_[0], hi = v_[4], w = width() - 2;
    const auto x = [&](double v) { return 1 + (hi > lo ? (v - lo) / (hi - lo) * w : w / 2); };
    const QColor accent(Studio::color(Z::accent));
    p.setPen(QPen(QColor(Studio::color(Z::textTertiary)), 1));
    p.drawLine(QPointF(x(v_[0]), 7), QPointF(x(v_[4]), 7));
    QColor fill = accent;
    fill.setAlpha(70);
    p.setBrush(fill);
    p.setPen(QPen(accent, 1));
    p.drawRoundedRect(QRectF(x(v_[1]), 2, std::max(2.0, x(v_[3]) - x(v_[1])), 10), 2, 2);
    p.setPen(QPen(accent, 2));
    p.drawLine(QPointF(x(v_[2]), 1), QPointF(x(v_[2]), 13));
}

ProfileStatRow::ProfileStatRow(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ProfileStatRow::add(QLabel* title, QLabel* value) {
    title->setParent(this);
    value->setParent(this);
    title->ensurePolished();
    value->ensurePolished();
    stats_.push_back({title, value});
    updateGeometry();
}

int ProfileStatRow::natural(const Stat& s) const {
    return std::max(s.title->sizeHint().width(), s.value->sizeHint().width());
}

int ProfileStatRow::statHeight(const Stat& s) const { return s.title->sizeHint().height() + 1 + s.value->sizeHint().height(); }

// Equal columns as long as each value fits its column with the gap after it.
bool ProfileStatRow::sideBySide(int width) const {
    if (stats_.size() < 2) return true;
    const int column = (width + gap) / static_cast<int>(stats_.size());
    return std::all_of(stats_.begin(), stats_.end(), [&](const Stat& s) { return natural(s) + gap <= column; });
}

int ProfileStatRow::heightForWidth(int width) const {
    int tallest = 0, total = 0;
    for (const auto& s : stats_) {
        tallest = std::max(tallest, statHeight(s));
        total += statHeight(s);
    }
    return sideBySide(width) ? tallest : total + 4 * std::max(0, static_cast<int>(stats_.size()) - 1);
}

QSize ProfileStatRow::sizeHint() const {
    int width = 0;
    for (const auto& s : stats_) width += natural(s) + gap;
    return {std::max(0, width - gap), heightForWidth(std::max(0, width - gap))};
}

// Room for any figure whole; a longer text (the least and greatest of a text column) is shortened instead.
QSize ProfileStatRow::minimumSizeHint() const {
    int width = 0;
    for (const auto& s : stats_) width = std::max(width, std::min(natural(s), 180));
    return {width, heightForWidth(width)};
}

void ProfileStatRow::resizeEvent(QResizeEvent*) {
    const int width = this->width();
    const bool across = sideBySide(width);
    const int n = static_cast<int>(stats_.size());
    const int column = n > 0 ? (width + gap) / n : width;
    int y = 0;
    for (int i = 0; i < n; ++i) {
        const auto& s = stats_[static_cast<std::size_t>(i)];
        const int x = across ? i * column : 0, w = !across ? width : i + 1 < n ? column - gap : width - x;
        const int top = across ? 0 : y;
        const int th = s.title->sizeHint().height();
        s.title->setGeometry(x, top, w, th);
        s.value->setGeometry(x, top + th + 1, w, s.value->sizeHint().height());
        y += statHeight(s) + 4;
    }
}

ProfilePanel::ProfilePanel(std::shared_ptr<DataStudioModel> studio, QWidget* parent) : QWidget(parent), studio_(std::move(studio)) {
    setObjectName("profile-panel");
    setFixedWidth(290);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    auto* head = new QHBoxLayout;
    auto* title = Studio::plainLabel(tx("Column Profile"), this);
    title->setStyleSheet("font-size: 12pt; font-weight: 600;");
    auto* reload = new QToolButton(this);
    reload->setObjectName("profile-refresh");
    reload->setIcon(DiduzUI::symbolIcon("arrow.clockwise"));
    reload->setAutoRaise(true);
    reload->setAccessibleName(tx("Recompute the profile"));
    reload->setToolTip(tx("Recompute the profile"));
    reload_ = reload;
    connect(reload, &QToolButton::clicked, this, [this] { studio_->loadProfile(true); });
    head->addWidget(title);
    head->addStretch(1);
    head->addWidget(reload);
    column->addLayout(head);
    state_ = Studio::plainLabel({}, this, "profile-state");
    state_->setWordWrap(true);
    column->addWidget(state_);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget(scroll);
    cardsLayout_ = new QVBoxLayout(list_);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    cardsLayout_->setSpacing(8);
    notes_ = small({}, list_, Z::textTertiary);
    notes_->setObjectName("profile-notes");
    cardsLayout_->addWidget(notes_);
    cardsLayout_->addStretch(1);
    scroll->setWidget(list_);
    column->addWidget(scroll, 1);
    watch_ = studio_->changed.subscribe([this] { refresh(); });
    refresh();
}

ProfilePanel::~ProfilePanel() { watch_.cancel(); }

void ProfilePanel::refresh() {
    const auto& m = *studio_;
    reload_->setEnabled(!m.profileLoading && m.selected().has_value());
    // The error, else (without cards) the empty state; with cards, the notes under them.
    std::string state;
    if (m.profileError) state = *m.profileError;
    else if (m.profiles.empty()) state = m.profileLoading ? L("Computing statistics\u2026") : L("Select a dataset to see its column statistics.");
    state_->setText(q(state));
    state_->setVisible(!state.empty());
    state_->setAlignment(m.profileError ? Qt::AlignLeft : Qt::AlignCenter);
    state_->setStyleSheet(QString("color: %1;").arg(Studio::color(m.profileError ? Z::danger : Z::textTertiary)));
    std::string notes;
    if (m.profileTruncated) notes = L("Only the first %d columns are profiled.", {static_cast<long long>(DataStudioModel::profiledColumns)}) + "\n";
    notes += L("Statistics cover the whole dataset, not the filtered rows. Distinct counts are estimates.");
    notes_->setText(q(notes));
    notes_->setVisible(!m.profileError && !m.profiles.empty());
    bool same = shownAny_ && shown_.size() == m.profiles.size();
    for (std::size_t i = 0; same && i < shown_.size(); ++i)
        same = shown_[i].name == m.profiles[i].name && shown_[i].count == m.profiles[i].count &&
               shown_[i].nullCount == m.profiles[i].nullCount && shown_[i].topValues == m.profiles[i].topValues;
    if (same) return;
    shown_ = m.profiles;
    shownAny_ = true;
    while (cardsLayout_->count() > 2) {
        auto* item = cardsLayout_->takeAt(0);
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    cards_ = 0;
    for (const auto& p : m.profiles) {
        cardsLayout_->insertWidget(cardsLayout_->count() - 2, card(p));
        ++cards_;
    }
}

QWidget* ProfilePanel::card(const DiduzData::ColumnProfile& p) {
    using DiduzData::DataType;
    using Kind = DiduzData::DataValue::Kind;
    auto* box = new QFrame(list_);
    box->setObjectName(q("profile-card-" + p.name));
    box->setAccessibleName(tx("Profile of %@", {p.name}));
    box->setStyleSheet(QString("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                           .arg(box->objectName(), Studio::color(Z::surface), Studio::color(Z::hairline)));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(9, 9, 9, 9);
    v->setSpacing(7);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(StepSymbols::typeSymbol(p.type, QColor(Studio::color(Z::accent)), 10.5, 12, box));
    auto* name = new Studio::MiddleElidedLabel(q(Fmt::visible(p.name)), box);
    name->setStyleSheet("font-weight: 600;");
    head->addWidget(name, 1);
    std::string tag = p.declaredType.empty() ? Fmt::typeTag(p.type) : p.declaredType;
    for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    head->addWidget(small(tag, box, Z::textTertiary));
    v->addLayout(head);
    // One row of statistics side by side, each a title over its value.
    const auto row = [&](std::vector<std::tuple<std::string, std::string, bool>> stats) {
        auto* line = new ProfileStatRow(box);
        line->setObjectName("profile-stats");
        for (const auto& [title, value, warn] : stats) {
            auto* t = Studio::plainLabel(q(title), line);
            t->setStyleSheet(QString("font-size: 8.5pt; color: %1;").arg(Studio::color(Z::textTertiary)));
            auto* val = new Studio::MiddleElidedLabel(q(value), line);
            val->setStyleSheet(QString("font-weight: 500; color: %1;").arg(Studio::color(warn ? Z::warning : Z::textPrimary)));
            // The value is read with its title, as one figure.
            val->setAccessibleName(q(title + " " + value));
            line->add(t, val);
        }
        v->addWidget(line);
    };
    const double nullShare = p.count > 0 ? static_cast<double>(p.nullCount) / static_cast<double>(p.count) : 0;
    row({{L("Empty"), p.nullCount == 0 ? "0" : Fmt::count(p.nullCount) + " (" + Fmt::percent(nullShare) + ")", p.count > 0 && nullShare > 0.2},
         {L("Distinct"), "\u2248 " + Fmt::count(p.distinctApprox), false}});
    const auto valueText = [](const DiduzData::DataValue& x) -> std::string {
        switch (x.kind()) {
        case Kind::int_: return Fmt::count(x.intValue());
        case Kind::double_: return Fmt::number(x.realValue(), 4);
        case Kind::decimal: {
            const auto d = x.doubleValue();
            return d ? Fmt::number(*d, 4) : x.textValue();
        }
        case Kind::null: return "\u2014";
        default: return x.text();
        }
    };
    if (p.type != DataType::blob && !(p.min.isNull() && p.max.isNull()))
        row({{L("Min"), valueText(p.min), false}, {L("Max"), valueText(p.max), false}});
    // The engine accumulates the mean and the deviation in doubles: their 13th digit on is not to be trusted.
    if (p.mean)
        row({{L("Mean"), Fmt::number(*p.mean, 4, 12), false},
             {L("Std. dev."), p.stddev ? Fmt::number(*p.stddev, 4, 12) : "\u2014", false}});
    const auto lo = p.min.doubleValue(), hi = p.max.doubleValue();
    if (p.q25 && p.median && p.q75 && lo && hi) {
        auto* bar = new QuartileBar(*lo, *p.q25, *p.median, *p.q75, *hi, box);
        bar->setAccessibleName(tx("Quartiles"));
        bar->setAccessibleDescription(tx("Q1 %@, median %@, Q3 %@", {Fmt::number(*p.q25, 2), Fmt::number(*p.median, 2), Fmt::number(*p.q75, 2)}));
        v->addWidget(bar);
        row({{"Q1", Fmt::number(*p.q25, 2), false}, {L("Median"), Fmt::number(*p.median, 2), false}, {"Q3", Fmt::number(*p.q75, 2), false}});
    }
    std::int64_t top = 0;
    for (const auto& t : p.topValues) top = std::max(top, t.count);
    // Values that each occur once are no news, unless the list covers every row.
    if (!p.topValues.empty() && (top > 1 || static_cast<std::int64_t>(p.topValues.size()) >= p.count)) {
        v->addWidget(small(L("Most frequent"), box, Z::textTertiary));
        for (const auto& t : p.topValues) {
            auto* line = new QHBoxLayout;
            const std::string text = t.value.text();
            QLabel* label = small(text.empty() ? "\"\"" : Fmt::visible(text), box, Z::textPrimary);
            label->setWordWrap(false);
            label->ensurePolished();
            // A value too long for the space beside its bar (a timestamp, a sentence) takes a line of its own,
            // shortened in the middle when even that line is too narrow.
            const bool own = label->sizeHint().width() > 120;
            if (own) {
                auto* whole = new Studio::MiddleElidedLabel(label->text(), box);
                whole->setStyleSheet(label->styleSheet());
                delete label;
                label = whole;
                v->addWidget(label);
            }
            auto* bar = new QProgressBar(box);
            bar->setRange(0, 1000);
            bar->setValue(static_cast<int>(1000 * t.count / std::max<std::int64_t>(top, 1)));
            bar->setTextVisible(false);
            bar->setFixedHeight(6);
            readAsTopValue(*bar);
            const double share = p.count >= 1 ? static_cast<double>(t.count) / static_cast<double>(p.count) : 0;
            bar->setAccessibleName(q(text));
            bar->setAccessibleDescription(tx("%@ rows, %@", {Fmt::count(t.count), Fmt::percent(share)}));
            if (!own) line->addWidget(label);
            line->addWidget(bar, 1);
            line->addWidget(small(Fmt::count(t.count), box));
            v->addLayout(line);
        }
    }
    return box;
}

}  // namespace FeatureData
