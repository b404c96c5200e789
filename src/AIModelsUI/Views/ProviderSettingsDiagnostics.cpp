/*
 * Lays out two kinds of read-only widget from finished texts: a tinted card for the outcome of a
 * connection test, and a row for one model of a provider. Each is built once in its constructor
 * and keeps a copy of its input, so a changed result needs a new widget. Each also joins its texts
 * into one accessible name, which has to follow what is drawn.
 */
#include "AIModelsUI/Views/ProviderSettingsDiagnostics.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "AIModelsUI/Views/ProviderSettingsKit.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Design/Tokens.hpp"

namespace AIModelsUI {

using namespace Detail;
namespace P = DiduzUI::ZELK::Palette;

DiagnosticView::DiagnosticView(const DiagnosticCard& card, QWidget* parent) : QWidget(parent), card_(card) {
    setObjectName(QStringLiteral("ai-settings-diagnostic"));
    // Only the good tone gets the success colour; every other tone is drawn as a warning.
    const QColor tint = color(card.tone == Tone::good ? P::success() : P::warning());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new AICard(tint, 12, this);
    outer->addWidget(box);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    box->body()->addLayout(row);
    row->addWidget(symbolGlyph(card.symbol, tint, 15, box), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    row->addLayout(column, 1);
    column->addWidget(plainLabel(card.title, systemFont(12.5, QFont::DemiBold), color(P::textPrimary()), true, box));
    explanation_ = plainLabel(card.explanation, systemFont(11.5), color(P::textSecondary()), true, box);
    makeSelectable(*explanation_);
    column->addWidget(explanation_);
    // Without figures no container is made, as an empty one would still add spacing to the column.
    if (!card.figures.empty()) {
        auto* figures = new QWidget(box);
        auto* flow = new DiduzUI::FlowLayout(6, 4, figures);
        for (const auto& f : card.figures) flow->addWidget(metricChip(f.label, f.value, figures));
        column->addWidget(figures);
    }
    // One element for assistive technology: the title, the explanation and the figures in order.
    // A part that ends its own sentence (the explanations mostly do) gets no second full stop.
    std::string spoken = card.title;
    const auto add = [&spoken](const std::string& part) {
        if (part.empty()) return;
        // An empty title counts as ended, which avoids calling back() on an empty string.
        // Otherwise "Connected" and "The key works." give "Connected. The key works.", and a
        // figure then follows after a single space.
        const char last = spoken.empty() ? '.' : spoken.back();
        spoken += (last == '.' || last == '!' || last == '?' ? " " : ". ") + part;
    };
    add(card.explanation);
    for (const auto& f : card.figures) add(f.label + ": " + f.value);
    setAccessibleName(qs(spoken));
}

DiscoveredModelRow::DiscoveredModelRow(const DiscoveredModelText& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 5, 0, 5);
    column->setSpacing(3);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    auto* name = plainLabel(model.name, systemFont(12, QFont::Medium), color(P::textPrimary()), false, this);
    name->setObjectName(QStringLiteral("model-name"));
    head->addWidget(name);
    head->addWidget(plainLabel(model.context, systemFont(10.5), color(P::textTertiary()), false, this));
    // Keeps the name and the context side by side at the leading edge.
    head->addStretch(1);
    column->addLayout(head);
    auto* facts = new QWidget(this);
    auto* flow = new DiduzUI::FlowLayout(5, 3, facts);
    flow->addWidget(new CapabilityChips(model.capabilities, false, facts));
    flow->addWidget(plainLabel(model.source, systemFont(10.5), color(P::textTertiary()), false, facts));
    column->addWidget(facts);
    column->addWidget(plainLabel(model.price, systemFont(10.5), color(P::textTertiary()), model.pricePublished, this));
    setAccessibleName(qs(model.name + ", " + model.context + ", " + model.source + ", " + model.price));
    // The row tells its parent layout that its height depends on its width, and the Minimum policy
    // makes the hint the least height, so a long list does not squeeze it.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

}  // namespace AIModelsUI
