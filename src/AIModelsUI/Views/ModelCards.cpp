#include "AIModelsUI/Views/ModelCards.hpp"

#include <cmath>

#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/TabStates.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "AIModelsUI/Views/Kit.hpp"
#include "AIModelsUI/Views/ManagerWidgets.hpp"

namespace AIModelsUI {

using namespace LocalModelRuntime;
namespace P = DiduzUI::ZELK::Palette;
using Class = CompatibilityReport::Class;
using Basis = CompatibilityReport::Basis;

namespace {
// A decimal in the user's locale with between 0 and `decimals` fraction digits.
std::string decimal(double x, int decimals) {
    QLocale locale;
    QString text = locale.toString(x, 'f', decimals);
    if (decimals > 0) {
        const QString point = locale.decimalPoint();
        if (text.contains(point)) {
            while (text.endsWith(QLatin1Char('0'))) text.chop(1);
            if (text.endsWith(point)) text.chop(point.size());
        }
    }
    return text.toStdString();
}
}  // namespace

namespace ModelFacts {

std::optional<std::string> parameters(std::optional<std::int64_t> count) {
    if (!count || *count < 1) return std::nullopt;
    const double billions = static_cast<double>(*count) / 1e9;
    if (billions >= 1) return T("%@ B", {decimal(billions, 1)});
    // Below a million (a test or toy model) in thousands, never "0 M".
    if (*count >= 1'000'000) return T("%@ M", {decimal(static_cast<double>(*count) / 1e6, 0)});
    if (*count >= 1'000) return T("%@ K", {decimal(static_cast<double>(*count) / 1e3, 0)});
    return decimal(static_cast<double>(*count), 0);
}

std::vector<Fact> facts(const ModelRegistryEntry& entry) {
    const auto& card = entry.card;
    std::vector<Fact> out;
    out.emplace_back(T("Architecture"), card.architecture);
    if (auto p = parameters(card.parameterCount)) out.emplace_back(T("Parameters"), *p);
    if (!card.quantization.empty()) out.emplace_back(T("Quantization"), card.quantization);
    out.emplace_back(T("Download"), AIFormat::disk(card.totalBytes));
    const auto& report = entry.compatibility;
    // What a benchmark measured here is shown as measured; otherwise the governor's estimate, named so.
    const bool measured = report.basis == Basis::measuredOnThisMac && report.measuredPeakBytes;
    const std::int64_t memory = measured        ? *report.measuredPeakBytes
                                : report.load   ? report.load->estimatedNeedBytes
                                                : card.estimatedRuntimeMemoryBytes;
    out.emplace_back(T(measured ? "Memory (measured here)" : "Memory (estimate)"), AIFormat::bytes(memory));
    out.emplace_back(T("Context"), AIFormat::tokens(card.contextLength));
    return out;
}

std::string pressure(MemoryPressure level) {
    static constexpr const char* titles[] = {"Normal", "Warning", "Critical"};
    return T(titles[static_cast<int>(level)]);
}

std::string categoryTitle(ModelCategory category) {
    static constexpr const char* titles[] = {"Installed", "Recommended", "Lightweight", "Reasoning", "Coding",
                                             "Mathematics", "Data Analysis", "Vision", "Experimental"};
    return T(titles[static_cast<int>(category)]);
}

std::string capabilityName(LocalCapability capability) {
    static constexpr const char* titles[] = {"Text", "Vision", "Tools", "Reasoning", "Structured"};
    return T(titles[static_cast<int>(capability)]);
}

std::string compatibilityTitle(Class c) {
    static constexpr const char* titles[] = {"Unsupported", "Experimental", "Memory Intensive", "Compatible", "Excellent Fit"};
    return T(titles[static_cast<int>(c)]);
}

std::string basisTitle(Basis basis) {
    static constexpr const char* titles[] = {"Measured on this computer", "Measured on another computer", "Estimate"};
    return T(titles[static_cast<int>(basis)]);
}

}  // namespace ModelFacts

QWidget* modelCardHeader(const ModelRegistryEntry& entry, bool loaded, bool isDefault, QWidget* parent) {
    struct Look {
        const char* symbol;
        BadgeTone tone;
    };
    // By compatibility class, in the order of its cases.
    static constexpr Look classes[] = {{"xmark", BadgeTone::bad},
                                       {"flask", BadgeTone::indigo},
                                       {"memorychip", BadgeTone::warn},
                                       {"checkmark", BadgeTone::accent},
                                       {"checkmark.seal", BadgeTone::good}};
    auto* header = new QWidget(parent);
    // The texts beside the mark, or under it in a card too narrow for its widest badge there.
    auto* mark = new ProviderMark(HalyxCore::ProviderKind::mlx, 30, std::nullopt, header);
    auto* column = new QWidget(header);
    auto* texts = new QVBoxLayout(column);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    auto* name = textLabel(entry.card.displayName, 14, QFont::DemiBold, P::textPrimary(), true, column);
    name->setObjectName("models-card-name");
    texts->addWidget(name);
    texts->addWidget(textLabel(entry.card.publisher, 11.5, QFont::Normal, P::textSecondary(), true, column));
    auto* badges = new QWidget(column);
    auto* flow = new DiduzUI::FlowLayout(5, 4, badges);
    const auto& report = entry.compatibility;
    const Look look = classes[static_cast<int>(report.compatibility)];
    flow->addWidget(new AIBadge(ModelFacts::compatibilityTitle(report.compatibility), std::string(look.symbol), look.tone, badges));
    flow->addWidget(new AIBadge(ModelFacts::basisTitle(report.basis), std::string(report.basis == Basis::estimated ? "function" : "ruler"),
                                report.basis == Basis::measuredOnThisMac ? BadgeTone::good : BadgeTone::neutral, badges));
    if (loaded) flow->addWidget(new AIBadge(T("Loaded"), std::string("bolt.fill"), BadgeTone::good, badges));
    if (isDefault) flow->addWidget(new AIBadge(T("Default in Zelk AI"), std::string("star.fill"), BadgeTone::accent, badges));
    if (entry.updateAvailable())
        flow->addWidget(new AIBadge(T("Update available"), std::string("arrow.triangle.2.circlepath"), BadgeTone::indigo, badges));
    texts->addWidget(badges);
    new BesideOrBelowLayout(mark, column, 12, 8, BesideOrBelowLayout::Beside::stretchSecond, header);
    return header;
}

QWidget* factGrid(const std::vector<ModelFacts::Fact>& facts, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("models-facts");
    auto* flow = new DiduzUI::FlowLayout(6, 5, box);
    for (const auto& [label, value] : facts) flow->addWidget(metricChip(label, value, box));
    return box;
}

QWidget* localCapabilityRow(const std::vector<LocalCapability>& capabilities, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* flow = new DiduzUI::FlowLayout(4, 4, box);
    for (const auto c : capabilities) {
        const bool struck = c == LocalCapability::vision;
        Chip::Look look;
        look.foreground = color(struck ? P::textTertiary() : P::textSecondary());
        look.fill = color(P::surfaceRaised());
        look.struck = struck;
        look.cornerRadius = 4;
        auto* chip = new Chip(ModelFacts::capabilityName(c), look, box);
        chip->showOnly();
        if (struck) chip->setAccessibleName(qs(T("%@: not supported", {ModelFacts::capabilityName(c)})));
        flow->addWidget(chip);
    }
    return box;
}

QWidget* recordedMeasurement(const VerifiedRecord& record, const std::string& source, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(textLabel(T("%@ — measured on %@, %@", {source, record.machine, record.date}), 11, QFont::Normal,
                           P::textSecondary(), true, box));
    auto* chips = new QWidget(box);
    auto* flow = new DiduzUI::FlowLayout(6, 4, chips);
    flow->addWidget(metricChip(T("Speed"), T("%@ tokens/s", {decimal(record.tokensPerSecond, 1)}), chips));
    flow->addWidget(metricChip(T("First token"), T("%@ s", {QLocale().toString(record.timeToFirstToken, 'f', 2).toStdString()}), chips));
    if (record.peakMemoryBytes) flow->addWidget(metricChip(T("Peak memory"), AIFormat::bytes(std::max<std::int64_t>(0, *record.peakMemoryBytes)), chips));
    flow->addWidget(metricChip("OS", record.platform + " " + record.osVersion, chips));
    v->addWidget(chips);
    return box;
}

QWidget* downloadProgressView(const DownloadStatus& status, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("models-download-progress");
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    const int percent = downloadPercent(status).value_or(0);
    const bool paused = status.state.kind == DownloadStatus::State::Kind::paused;
    const double fraction = status.bytesTotal < 1 ? 0 : status.fraction();
    v->addWidget(progressBar(fraction, color(paused ? P::textTertiary() : P::accent()), T("Download progress of %@", {status.id}),
                             T("%d percent", {static_cast<long long>(percent)}), box));
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    // The bytes go under the state where the line is too short for both beside the percentage.
    auto* texts = new QWidget(box);
    auto* flow = new DiduzUI::FlowLayout(6, 2, texts);
    flow->addWidget(
        textLabel(downloadStateTitle(status.state), 11, QFont::DemiBold, P::textSecondary(), false, texts));
    auto* bytes =
        plainLabel(T("%@ of %@", {AIFormat::disk(status.bytesDone), AIFormat::disk(status.bytesTotal)}),
                   tokenFont(DiduzUI::ZELK::Typeface::caption), color(P::textSecondary()), false, texts);
    bytes->setObjectName("models-download-bytes");
    flow->addWidget(bytes);
    row->addWidget(texts, 1);
    auto* pct = plainLabel(T("%d %%", {static_cast<long long>(percent)}), tokenFont(DiduzUI::ZELK::Typeface::caption),
                           color(P::textSecondary()), false, box);
    pct->setMinimumWidth(40);
    pct->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pct->setObjectName("models-download-percent");
    row->addWidget(pct);
    v->addLayout(row);
    return box;
}

}  // namespace AIModelsUI
