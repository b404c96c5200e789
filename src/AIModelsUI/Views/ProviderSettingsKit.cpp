#include "AIModelsUI/Views/ProviderSettingsKit.hpp"

#include <chrono>
#include <cmath>

#include <QFrame>
#include <QHBoxLayout>

#include <unicode/reldatefmt.h>

#include "AIModelsUI/Localization.hpp"
#include "DiduzUI/Design/Tokens.hpp"

namespace AIModelsUI::Detail {

namespace P = DiduzUI::ZELK::Palette;

std::string str(const QString& text) { return text.toStdString(); }

void setPlainText(QLabel& l, const std::string& text) {
    l.setTextFormat(Qt::PlainText);
    l.setText(qs(text));
}

QLabel* symbolGlyph(std::string_view name, const QColor& tint, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    const QIcon icon = symbolIcon(name, tint, size);
    if (!icon.isNull()) l->setPixmap(icon.pixmap(size, size));
    l->setFixedSize(size + 1, size + 1);
    l->setAccessibleName(QString());
    return l;
}

BadgeTone badgeTone(Tone tone) {
    switch (tone) {
    case Tone::neutral: return BadgeTone::neutral;
    case Tone::good: return BadgeTone::good;
    case Tone::warn: return BadgeTone::warn;
    case Tone::bad: return BadgeTone::bad;
    case Tone::accent: return BadgeTone::accent;
    }
    return BadgeTone::neutral;
}

AIBadge* badge(const Badge& b, QWidget* parent) {
    return new AIBadge(b.text, b.symbol.empty() ? std::nullopt : std::optional<std::string>(b.symbol), badgeTone(b.tone),
                       parent);
}

QWidget* metricChip(const std::string& labelText, const std::string& value, QWidget* parent) {
    auto* chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("ai-metric"));
    chip->setStyleSheet(QStringLiteral("#ai-metric { background: %1; border-radius: 6px; }").arg(color(P::surfaceRaised()).name()));
    auto* h = new QHBoxLayout(chip);
    h->setContentsMargins(7, 3, 7, 3);
    h->setSpacing(5);
    h->addWidget(plainLabel(labelText, systemFont(11), color(P::textSecondary()), false, chip));
    h->addWidget(plainLabel(value, systemFont(11, QFont::DemiBold), color(P::textPrimary()), false, chip));
    chip->setAccessibleName(qs(labelText + ": " + value));
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

std::string relativeTime(DiduzAI::Date when) {
    const double seconds = std::chrono::duration<double>(when - std::chrono::system_clock::now()).count();
    if (!std::isfinite(seconds)) return "—";
    struct Step {
        double size;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step steps[] = {{1, UDAT_REL_UNIT_SECOND}, {60, UDAT_REL_UNIT_MINUTE}, {3600, UDAT_REL_UNIT_HOUR},
                                     {86400, UDAT_REL_UNIT_DAY}, {604800, UDAT_REL_UNIT_WEEK},
                                     {2629800, UDAT_REL_UNIT_MONTH}, {31557600, UDAT_REL_UNIT_YEAR}};
    const Step* step = &steps[0];
    for (const auto& s : steps)
        if (std::fabs(seconds) >= s.size) step = &s;
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString out;
    // Whole units toward zero; the locale's named forms ("yesterday", "now") where it has them.
    formatter.format(std::trunc(seconds / step->size), step->unit, out, status);
    if (U_FAILURE(status)) return "—";
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::string keyStorePhrase(const std::string& name) {
    if (name.empty()) return T("the secret store");
    if (name.rfind("the ", 0) == 0) return name;
    return "the " + name;
}

}  // namespace AIModelsUI::Detail
