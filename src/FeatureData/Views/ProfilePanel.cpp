#include "FeatureData/Views/ProfilePanel.hpp"

#include <charconv>
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureData/Support/Fmt.hpp"
#include "FeatureData/Views/StudioWidgets.hpp"

namespace FeatureData {

namespace {
namespace Z = DiduzUI::ZELK::Tokens;
using Studio::q;

std::string number(double v) {
    if (!std::isfinite(v)) return v != v ? "NaN" : (v > 0 ? "\u221E" : "-\u221E");
    char buf[64];
    const double a = std::fabs(v);
    const auto r = (a != 0 && (a >= 1e9 || a < 1e-3)) ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 3)
                                                     : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, a >= 100 ? 1 : 3);
    return std::string(buf, r.ptr);
}

QLabel* small(const std::string& text, QWidget* parent, const DiduzUI::ZELK::Token& tint = Z::textSecondary) {
    auto* l = Studio::plainLabel(q(text), parent);
    l->setStyleSheet(QString("font-size: 10.5pt; color: %1;").arg(Studio::color(tint)));
    l->setWordWrap(true);
    return l;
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

ProfilePanel::ProfilePanel(std::shared_ptr<DataStudioModel> studio, QWidget* parent) : QWidget(parent), studio_(std::move(studio)) {
    setObjectName("profile-panel");
    setFixedWidth(290);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    auto* head = new QHBoxLayout;
    auto* title = Studio::plainLabel("Column Profile", this);
    title->setStyleSheet("font-size: 12pt; font-weight: 600;");
    auto* reload = new QToolButton(this);
    reload->setObjectName("profile-refresh");
    reload->setIcon(DiduzUI::symbolIcon("arrow.clockwise"));
    reload->setAutoRaise(true);
    reload->setAccessibleName("Refresh Profile");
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
    list_ = new QWidget(scroll);
    cardsLayout_ = new QVBoxLayout(list_);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    cardsLayout_->setSpacing(8);
    cardsLayout_->addStretch(1);
    scroll->setWidget(list_);
    column->addWidget(scroll, 1);
    watch_ = studio_->changed.subscribe([this] { refresh(); });
    refresh();
}

ProfilePanel::~ProfilePanel() { watch_.cancel(); }

void ProfilePanel::refresh() {
    const auto& m = *studio_;
    std::string state;
    if (m.profileError) state = *m.profileError;
    else if (m.profileLoading && m.profiles.empty()) state = "Profiling the columns\u2026";
    else if (!m.profileOf) state = "Choose a dataset to see its columns.";
    else if (m.profiles.empty()) state = "This dataset has no columns.";
    else if (m.profileTruncated) state = "The first " + std::to_string(DataStudioModel::profiledColumns) + " columns are profiled.";
    state_->setText(q(state));
    state_->setVisible(!state.empty());
    state_->setStyleSheet(QString("color: %1;").arg(Studio::color(m.profileError ? Z::danger : Z::textTertiary)));
    bool same = shownAny_ && shown_.size() == m.profiles.size();
    for (std::size_t i = 0; same && i < shown_.size(); ++i)
        same = shown_[i].name == m.profiles[i].name && shown_[i].count == m.profiles[i].count &&
               shown_[i].nullCount == m.profiles[i].nullCount && shown_[i].topValues == m.profiles[i].topValues;
    if (same) return;
    shown_ = m.profiles;
    shownAny_ = true;
    while (cardsLayout_->count() > 1) {
        auto* item = cardsLayout_->takeAt(0);
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    cards_ = 0;
    for (const auto& p : m.profiles) {
        cardsLayout_->insertWidget(cardsLayout_->count() - 1, card(p));
        ++cards_;
    }
}

QWidget* ProfilePanel::card(const DiduzData::ColumnProfile& p) {
    auto* box = new QFrame(list_);
    box->setObjectName(q("profile-card-" + p.name));
    box->setStyleSheet(QString("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                           .arg(box->objectName(), Studio::color(Z::surface), Studio::color(Z::hairline)));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(10, 8, 10, 8);
    v->setSpacing(4);
    auto* head = new QHBoxLayout;
    auto* name = Studio::plainLabel(q(Fmt::visible(p.name)), box);
    name->setStyleSheet("font-weight: 600;");
    head->addWidget(name, 1);
    head->addWidget(small(Fmt::typeName(p.type), box, Z::accent));
    v->addLayout(head);
    const double pct = p.count > 0 ? 100.0 * static_cast<double>(p.nullCount) / static_cast<double>(p.count) : 0;
    char share[32];
    const auto end = std::to_chars(share, share + sizeof share, pct, std::chars_format::fixed, pct == 0 || pct == 100 ? 0 : 1).ptr;
    v->addWidget(small(Fmt::count(p.nullCount) + " empty (" + std::string(share, end) + " %) \u00B7 ~" + Fmt::count(p.distinctApprox) +
                           " distinct",
                       box));
    if (!p.min.isNull() || !p.max.isNull()) v->addWidget(small("Range " + p.min.text() + " \u2026 " + p.max.text(), box));
    if (p.mean) v->addWidget(small("Mean " + number(*p.mean) + (p.stddev ? " \u00B7 SD " + number(*p.stddev) : ""), box));
    if (p.q25 && p.median && p.q75) {
        const auto lo = p.min.doubleValue(), hi = p.max.doubleValue();
        if (lo && hi) v->addWidget(new QuartileBar(*lo, *p.q25, *p.median, *p.q75, *hi, box));
    }
    std::int64_t top = 1;
    for (const auto& t : p.topValues) top = std::max(top, t.count);
    for (const auto& t : p.topValues) {
        auto* row = new QHBoxLayout;
        auto* label = small(t.value.isNull() ? "(empty)" : Fmt::visible(t.value.text()), box, Z::textPrimary);
        label->setWordWrap(false);
        label->setMaximumWidth(120);
        auto* bar = new QProgressBar(box);
        bar->setRange(0, 1000);
        bar->setValue(static_cast<int>(1000 * t.count / top));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        row->addWidget(label);
        row->addWidget(bar, 1);
        row->addWidget(small(Fmt::count(t.count), box));
        v->addLayout(row);
    }
    return box;
}

}  // namespace FeatureData
