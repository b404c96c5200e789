/*
 * Turns the provider settings' values into the small widgets and phrases that the page's rows are
 * put together from. Symbols take one path: settingsSymbol tries the strokes drawn here, then the
 * kit's icon, then the kit's icon for the fallback name, and symbolGlyph puts the result into a
 * label of fixed size. The text helpers word a point in time and a key store's name for display.
 * Nothing here keeps state between calls.
 */
#include "AIModelsUI/Views/ProviderSettingsKit.hpp"

#include <chrono>
#include <cmath>

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <unicode/reldatefmt.h>

#include "AIModelsUI/Localization.hpp"
#include "DiduzUI/Design/Tokens.hpp"

namespace AIModelsUI::Detail {

namespace P = DiduzUI::ZELK::Palette;

std::string str(const QString& text) { return text.toStdString(); }

// The format is set before the text, so a name such as "<b>x</b>" shows its tags as typed instead
// of being read as rich text.
void setPlainText(QLabel& l, const std::string& text) {
    l.setTextFormat(Qt::PlainText);
    l.setText(qs(text));
}

namespace {

// Strokes in a unit square for the symbols the page needs that the chrome does not draw.
bool paintSettingsSymbol(QPainter& p, const QRectF& r, std::string_view name, const QColor& tint) {
    auto at = [&r](double fx, double fy) { return QPointF(r.left() + fx * r.width(), r.top() + fy * r.height()); };
    // A ninth of the width, but at least 1.2: a 12-point symbol has an 11-wide square and gets
    // about 1.22, a 10-point one would get 1 and is held at 1.2.
    const double w = std::max(1.2, r.width() / 9);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tint, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (name.starts_with("key")) {
        p.drawEllipse(QRectF(at(0.1, 0.3), at(0.5, 0.7)));
        p.drawLine(at(0.5, 0.5), at(0.92, 0.5));
        p.drawLine(at(0.78, 0.5), at(0.78, 0.68));
        p.drawLine(at(0.9, 0.5), at(0.9, 0.64));
        if (name.find("slash") != std::string_view::npos) p.drawLine(at(0.12, 0.12), at(0.88, 0.88));
        return true;
    }
    // Tested before the plain lock, whose prefix this name also has; in the other order the shield
    // would never be drawn.
    if (name.starts_with("lock.shield")) {
        QPainterPath shield(at(0.5, 0.06));
        shield.cubicTo(at(0.68, 0.16), at(0.8, 0.18), at(0.9, 0.18));
        shield.cubicTo(at(0.9, 0.6), at(0.75, 0.82), at(0.5, 0.96));
        shield.cubicTo(at(0.25, 0.82), at(0.1, 0.6), at(0.1, 0.18));
        shield.cubicTo(at(0.2, 0.18), at(0.32, 0.16), at(0.5, 0.06));
        p.drawPath(shield);
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(at(0.36, 0.46), at(0.64, 0.7)), 1, 1);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(at(0.4, 0.3), at(0.6, 0.56)), 0, 180 * 16);
        return true;
    }
    if (name.starts_with("lock")) {
        const bool open = name.starts_with("lock.open");
        p.drawRoundedRect(QRectF(at(0.2, 0.45), at(0.8, 0.92)), 1.5, 1.5);
        // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half of the
        // ellipse. Its ends lie at mid-height, (0.1 + 0.62) / 2 = 0.36, where the legs begin.
        p.drawArc(QRectF(at(open ? 0.45 : 0.32, 0.1), at(open ? 0.81 : 0.68, 0.62)), 0, 180 * 16);
        if (!open) p.drawLine(at(0.32, 0.36), at(0.32, 0.45));
        p.drawLine(at(0.68, 0.36), at(0.68, 0.45));
        if (open) p.drawLine(at(0.81, 0.36), at(0.81, 0.3));
        return true;
    }
    if (name == "chevron.right") {
        p.drawPolyline(QPolygonF({at(0.38, 0.22), at(0.66, 0.5), at(0.38, 0.78)}));
        return true;
    }
    if (name == "arrow.turn.down.right") {
        p.drawPolyline(QPolygonF({at(0.25, 0.15), at(0.25, 0.65), at(0.85, 0.65)}));
        p.drawPolyline(QPolygonF({at(0.68, 0.48), at(0.85, 0.65), at(0.68, 0.82)}));
        return true;
    }
    return false;
}

}  // namespace

QIcon settingsSymbol(std::string_view name, const QColor& tint, int size, std::string_view fallback) {
    // Twice the pixels at a device pixel ratio of 2: size 12 gives a 24 by 24 pixmap that is still
    // painted in 12-point coordinates.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const bool drawn = paintSettingsSymbol(p, QRectF(0.5, 0.5, size - 1, size - 1), name, tint);
    p.end();
    if (drawn) return QIcon(pixmap);
    const QIcon kit = symbolIcon(name, tint, size);
    // Without a fallback the result may be a null icon, which callers must expect. The fallback is
    // looked up in the kit alone, not among the drawings above.
    if (!kit.isNull() || fallback.empty()) return kit;
    return symbolIcon(fallback, tint, size);
}

QLabel* symbolGlyph(std::string_view name, const QColor& tint, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    const QIcon icon = settingsSymbol(name, tint, size, "exclamationmark.triangle.fill");
    // With no icon the label stays empty but keeps its size, so the line around it does not shift.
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
    // In ascending order, which the search below relies on: the last step that fits wins. A month
    // counts as 30.4375 days, a year as 365.25.
    static constexpr Step steps[] = {{1, UDAT_REL_UNIT_SECOND}, {60, UDAT_REL_UNIT_MINUTE}, {3600, UDAT_REL_UNIT_HOUR},
                                     {86400, UDAT_REL_UNIT_DAY}, {604800, UDAT_REL_UNIT_WEEK},
                                     {2629800, UDAT_REL_UNIT_MONTH}, {31557600, UDAT_REL_UNIT_YEAR}};
    // Two hours ago is -7200 seconds: 3600 is the largest size that fits, and the division gives
    // -2 hours. Less than a second fits no step, stays with seconds and truncates to 0.
    const Step* step = &steps[0];
    for (const auto& s : steps)
        if (std::fabs(seconds) >= s.size) step = &s;
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString out;
    // Whole units toward zero; the locale's named forms ("yesterday", "now") where it has them.
    formatter.format(std::trunc(seconds / step->size), step->unit, out, status);
    // ICU calls do nothing once status holds a failure, so this one check covers both the
    // construction and the formatting.
    if (U_FAILURE(status)) return "—";
    std::string text;
    out.toUTF8String(text);
    return text;
}

// Only an ASCII capital counts as the start of a proper name, and a name that already begins with
// "the " comes back unchanged, so the article is not doubled.
std::string keyStorePhrase(const std::string& name) {
    if (name.empty()) return T("the secret store");
    // A proper name takes the article ("the Secret Service"); a description reads as it stands.
    if (name.rfind("the ", 0) == 0 || !(name[0] >= 'A' && name[0] <= 'Z')) return name;
    return "the " + name;
}

}  // namespace AIModelsUI::Detail
