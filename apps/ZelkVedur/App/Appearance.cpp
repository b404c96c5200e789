/*
 * Turns the chosen appearance and the desktop's answers into what is drawn. Both apply() and the
 * portal's change signal end in reapply(), which works from two remembered values, the last choice
 * and the last desktop reading, so either can change without the other being supplied again. From
 * them it resolves the new appearance, publishes the accessibility flags, sets the application
 * palette and then converts existing widgets from the previous appearance. That conversion works
 * by value: a colour equal to a token in the old appearance is replaced by the same token's colour
 * in the new one, in style sheets and widget palettes alike.
 */
#include "App/Appearance.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <string_view>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>
#include <QRegularExpression>
#include <QStyle>
#include <QWidget>

#include "DiduzUI/Design/Tokens.hpp"

namespace ZelkVedur::Appearance {

namespace {

namespace T = DiduzUI::ZELK::Tokens;
using DiduzUI::isDarkAppearance;
using DiduzUI::isHighContrastAppearance;

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalInterface = "org.freedesktop.portal.Settings";

// Asks for one setting with a blocking call. A missing bus, a missing portal, an error and a
// timeout all come back as nullopt, so callers need a default but no error handling.
std::optional<QVariant> readPortal(const QDBusConnection& bus, const char* ns, const char* key) {
    if (!bus.isConnected()) return std::nullopt;
    QDBusInterface portal(portalService, portalPath, portalInterface, bus);
    if (!portal.isValid()) return std::nullopt;
    // In milliseconds. The caller waits for the reply, so a portal that hangs would otherwise hold
    // up the main thread for the much longer D-Bus default.
    portal.setTimeout(500);
    const QDBusReply<QDBusVariant> reply = portal.call("Read", ns, key);
    if (!reply.isValid()) return std::nullopt;
    // The value arrives wrapped once more in a variant.
    QVariant value = reply.value().variant();
    // Unwraps the second layer if there is one; a value that arrives wrapped once is returned as
    // it is.
    if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value;
}

std::uint32_t value(const DiduzUI::ZELK::Token& token, DiduzUI::Appearance a) {
    return token.hex(isDarkAppearance(a), isHighContrastAppearance(a));
}

// Opaque, because fromRgb ignores the alpha bits of the number.
QColor color(const DiduzUI::ZELK::Token& token, DiduzUI::Appearance a) { return QColor::fromRgb(value(token, a)); }

// Tokens that colour text and symbols; the others colour surfaces, fills and lines.
bool isTextToken(std::string_view name) {
    // A name missing here counts as a text token, so a new surface, fill or line token has to be
    // added, and the array size raised with it. Otherwise backgrounds would take it only as a
    // fallback and text could be mapped to it.
    static constexpr std::array<std::string_view, 11> surfaces{"canvas", "surface", "surfaceRaised", "surfaceOverlay",
                                                               "hairline", "accentFill", "indigoFill", "navy",
                                                               "hover", "pressed", "selection"};
    for (const auto s : surfaces)
        if (s == name) return false;
    return true;
}

// The value in `to` of the token whose value in `from` is `rgb`: for text a text token only, for
// anything else a surface token first and a text token (an accent line, a tint) after.
std::optional<std::uint32_t> mapped(std::uint32_t rgb, bool text, DiduzUI::Appearance from, DiduzUI::Appearance to) {
    // The first text token that matched while a surface was wanted. It is held back until the loop
    // ends, since a surface token later in the list takes precedence.
    std::optional<std::uint32_t> fallback;
    for (const auto& named : T::all()) {
        // Compared in the old appearance. Several tokens can share a value there and differ in the
        // new one, which is why the search goes on past a match of the wrong kind.
        if (value(named.token, from) != rgb) continue;
        const bool isText = isTextToken(named.name);
        if (text && !isText) continue;
        if (text || !isText) return value(named.token, to);
        if (!fallback) fallback = value(named.token, to);
    }
    return fallback;
}

// Matches on red, green and blue alone and puts the alpha back afterwards: #80112233 is looked up
// as 0x112233, and the result keeps alpha 0x80. A colour that belongs to no token is returned
// unchanged.
QColor mapped(const QColor& c, bool text, DiduzUI::Appearance from, DiduzUI::Appearance to) {
    const auto rgb = mapped(c.rgb() & 0xFFFFFFu, text, from, to);
    if (!rgb) return c;
    QColor out = QColor::fromRgb(*rgb);
    out.setAlpha(c.alpha());
    return out;
}

// The last choice passed to apply(), kept so that a portal signal can resolve again without a
// caller.
AppSettings::Appearance& choice() {
    static AppSettings::Appearance c = AppSettings::Appearance::system;
    return c;
}
DesktopSettings& desktop() {
    static DesktopSettings d;
    return d;
}
// What the design tokens' accessibility flags read, from any thread.
std::atomic<std::shared_ptr<const DiduzUI::ZELK::AccessibilitySettings>>& flags() {
    static std::atomic<std::shared_ptr<const DiduzUI::ZELK::AccessibilitySettings>> f{
        std::make_shared<const DiduzUI::ZELK::AccessibilitySettings>()};
    return f;
}

void reapply();

// Hears the portal's SettingChanged and applies the appearance again.
class PortalListener : public QObject {
    Q_OBJECT
  public Q_SLOTS:
    // The portal signals changes of any setting, so others are dropped before the costly part. The
    // signalled value is ignored and the settings are read again, which gives reapply() one
    // complete set.
    void changed(const QString& ns, const QString& key, const QDBusVariant&) {
        const bool ours = (ns == "org.freedesktop.appearance" && (key == "color-scheme" || key == "contrast")) ||
                          (ns == "org.gnome.desktop.interface" && key == "enable-animations");
        if (!ours) return;
        desktop() = readDesktop();
        reapply();
    }
};

// Runs its body once. The settings are read and the accessibility source is set before the bus is
// checked, so both are in place in a session without a bus; just the subscription is skipped
// there.
void startListening() {
    static bool started = false;
    if (started) return;
    started = true;
    desktop() = readDesktop();
    // The lambda returns a copy, made while the loaded pointer still keeps the object alive, so a
    // store from the main thread cannot free it under the reader.
    DiduzUI::ZELK::Accessibility::setSource([] { return *flags().load(); });
    if (!QDBusConnection::sessionBus().isConnected()) return;
    static PortalListener* listener = new PortalListener;  // lives for the process
    QDBusConnection::sessionBus().connect(portalService, portalPath, portalInterface, "SettingChanged", listener,
                                          SLOT(changed(QString, QString, QDBusVariant)));
}

// A widget's style sheet as it was written, and the appearance it was written in, so that a sheet goes
// back to exactly what it was when the appearance comes back. A sheet the widget set anew since the
// last switch is taken as written in the appearance that was current.
void restyleWidget(QWidget* w, DiduzUI::Appearance from, DiduzUI::Appearance to) {
    const QString sheet = w->styleSheet();
    if (!sheet.isEmpty()) {
        QString source = sheet;
        auto sourceIn = from;
        // The sheet is still the one written here last time, so conversion starts from the
        // remembered original. Light to dark and back thus calls restyle() with light for both,
        // which returns the original text. Converting the dark sheet back could pick another
        // token, where two share a dark value.
        if (w->property("zelkSheetOut").toString() == sheet && w->property("zelkSheet").isValid()) {
            source = w->property("zelkSheet").toString();
            sourceIn = static_cast<DiduzUI::Appearance>(w->property("zelkSheetIn").toInt());
        }
        const QString out = restyle(source, sourceIn, to);
        w->setProperty("zelkSheet", source);
        w->setProperty("zelkSheetIn", static_cast<int>(sourceIn));
        w->setProperty("zelkSheetOut", out);
        // Setting a style sheet makes the toolkit style the widget anew, so an unchanged one is
        // left alone.
        if (out != sheet) w->setStyleSheet(out);
    }
    // Set for widgets given a palette of their own. Here no original is kept: the present colours
    // are converted from the appearance just left.
    if (w->testAttribute(Qt::WA_SetPalette)) {
        const QPalette out = restyle(w->palette(), from, to);
        if (out != w->palette()) w->setPalette(out);
    }
}

// Safe to repeat: with an unchanged appearance the widgets are redrawn but not converted.
void reapply() {
    const DesktopSettings& d = desktop();
    DiduzUI::ZELK::AccessibilitySettings a;
    a.increaseContrast = d.increaseContrast.value_or(false);
    a.reduceMotion = d.reduceMotion.value_or(false);
    flags().store(std::make_shared<const DiduzUI::ZELK::AccessibilitySettings>(a));
    QApplication::setEffectEnabled(Qt::UI_General, !a.reduceMotion);

    // Must be read before setDrawingAppearance() replaces it, since the conversion needs to know
    // which appearance the widgets' colours belong to.
    const DiduzUI::Appearance from = DiduzUI::drawingAppearance();
    const DiduzUI::Appearance to = resolve(choice(), d);
    DiduzUI::setDrawingAppearance(to);
    QApplication::setPalette(paletteFor(to));
    for (QWidget* w : QApplication::allWidgets()) {
        if (from != to) restyleWidget(w, from, to);
        w->update();
    }
}

}  // namespace

// Asks the portal afresh on every call and leaves the remembered settings alone. No answer, or any
// value other than 1, gives false.
bool desktopPrefersDark() {
    const auto v = readPortal(QDBusConnection::sessionBus(), "org.freedesktop.appearance", "color-scheme");
    return v && v->toUInt() == 1;
}

DesktopSettings readDesktop() { return readDesktop(QDBusConnection::sessionBus()); }

// The three reads are independent: one that fails leaves its own field empty and the others still
// count.
DesktopSettings readDesktop(const QDBusConnection& bus) {
    DesktopSettings d;
    if (const auto v = readPortal(bus, "org.freedesktop.appearance", "color-scheme")) d.prefersDark = v->toUInt() == 1;
    if (const auto v = readPortal(bus, "org.freedesktop.appearance", "contrast")) d.increaseContrast = v->toUInt() == 1;
    if (const auto v = readPortal(bus, "org.gnome.desktop.interface", "enable-animations"))
        d.reduceMotion = !v->toBool();
    return d;
}

// The choice decides dark or light alone; contrast follows the desktop even for a fixed choice.
// Choosing light on a desktop that asks for higher contrast therefore gives high-contrast light.
DiduzUI::Appearance resolve(AppSettings::Appearance appearance, const DesktopSettings& d) {
    bool dark = false;
    switch (appearance) {
    case AppSettings::Appearance::system: dark = d.prefersDark.value_or(false); break;
    case AppSettings::Appearance::light: dark = false; break;
    case AppSettings::Appearance::dark: dark = true; break;
    }
    return DiduzUI::appearanceFor(dark, d.increaseContrast.value_or(false));
}

QPalette paletteFor(DiduzUI::Appearance a) {
    // Starts from the style's palette, not the application's current one, so nothing of the
    // previous appearance carries over.
    QPalette p = QApplication::style()->standardPalette();
    // The style's own selection blue leaves white text under 4.5:1; the accent fill does not.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Highlight, color(T::accentFill, a));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    if (a == DiduzUI::Appearance::aqua) return p;
    const bool dark = isDarkAppearance(a);
    if (!dark) {
        // High-contrast light: the standard palette with the tokens' stronger text and lines.
        for (const auto group : {QPalette::Active, QPalette::Inactive})
            for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
                p.setColor(group, role, color(T::textPrimary, a));
        // Without a group, setColor sets the role for the disabled group too, unlike the loop
        // above.
        p.setColor(QPalette::PlaceholderText, color(T::textTertiary, a));
        p.setColor(QPalette::Mid, color(T::hairline, a));
        p.setColor(QPalette::Dark, color(T::hairline, a));
        p.setColor(QPalette::Link, color(T::accentText, a));
        return p;
    }
    const QColor text = color(T::textPrimary, a), window = color(T::surface, a), base = color(T::canvas, a),
                 raised = color(T::surfaceRaised, a), line = color(T::hairline, a);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, raised);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, raised);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::PlaceholderText, color(T::textTertiary, a));
        p.setColor(group, QPalette::ToolTipBase, color(T::surfaceOverlay, a));
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Highlight, color(T::accentFill, a));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, color(T::accentText, a));
        p.setColor(group, QPalette::LinkVisited, color(T::indigoText, a));
        // The bevels of the style: lighter than the button above it, the line colour below.
        p.setColor(group, QPalette::Light, color(T::pressed, a).lighter(125));
        p.setColor(group, QPalette::Midlight, color(T::pressed, a));
        p.setColor(group, QPalette::Mid, line);
        p.setColor(group, QPalette::Dark, line.darker(130));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    }
    // The disabled group is filled in separately because the loop above leaves it with the style's
    // standard colours. Base takes the window colour, so a disabled field does not stand out from
    // its surroundings.
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Button, raised);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        p.setColor(QPalette::Disabled, role, color(T::textDisabled, a));
    p.setColor(QPalette::Disabled, QPalette::Highlight, raised);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, color(T::textDisabled, a));
    p.setColor(QPalette::Disabled, QPalette::Light, color(T::pressed, a));
    p.setColor(QPalette::Disabled, QPalette::Mid, line);
    p.setColor(QPalette::Disabled, QPalette::Dark, line.darker(130));
    return p;
}

QString restyle(const QString& sheet, DiduzUI::Appearance from, DiduzUI::Appearance to) {
    if (from == to || sheet.isEmpty()) return sheet;
    // Finds a name, a colon and the text up to the next semicolon or brace. In "QPushButton:hover
    // { color: #112233; }" it first matches "QPushButton" with "hover ", which holds no colour and
    // is copied through, then "color" with " #112233".
    static const QRegularExpression declaration(QStringLiteral(R"(([A-Za-z-]+)\s*:([^;{}]*))"));
    // Group 1 holds hex digits, groups 2 to 4 the decimal channels, and group 5 the alpha with its
    // leading comma. Named colours, three-digit hex and percentage channels do not match and stay
    // as written.
    static const QRegularExpression colour(
        QStringLiteral(R"(#([0-9A-Fa-f]{8}|[0-9A-Fa-f]{6})\b|rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(,[^)]*)?\))"));
    QString out;
    qsizetype at = 0;
    for (auto d = declaration.globalMatch(sheet); d.hasNext();) {
        const auto m = d.next();
        const QString property = m.captured(1).toLower();
        // The whole name is compared, so "background-color" and "selection-background-color" count
        // as surfaces.
        const bool text = property == "color" || property == "selection-color";
        const qsizetype valueStart = m.capturedStart(2);
        const QString value = m.captured(2);
        // Copies everything since the previous value, selectors and property names included, so
        // that nothing but colours changes in the sheet.
        out += sheet.mid(at, valueStart - at);
        qsizetype v = 0;
        for (auto c = colour.globalMatch(value); c.hasNext();) {
            const auto k = c.next();
            out += value.mid(v, k.capturedStart() - v);
            QColor original;
            if (k.capturedLength(1) > 0) original = QColor(QStringLiteral("#") + k.captured(1));  // #RRGGBB, #AARRGGBB
            else original = QColor(k.captured(2).toInt(), k.captured(3).toInt(), k.captured(4).toInt());
            const QColor next = mapped(original, text, from, to);
            // An unchanged colour is copied in its original spelling, which lets restyleWidget()
            // recognise a sheet that needs no update.
            if (next == original) out += k.captured();
            else if (k.capturedLength(1) == 8) out += next.name(QColor::HexArgb);
            else if (k.capturedLength(1) == 6) out += next.name();
            else
                out += QStringLiteral("%1(%2, %3, %4%5)")
                           .arg(k.captured().startsWith(QStringLiteral("rgba")) ? QStringLiteral("rgba") : QStringLiteral("rgb"))
                           .arg(next.red())
                           .arg(next.green())
                           .arg(next.blue())
                           .arg(k.captured(5));
            v = k.capturedEnd();
        }
        out += value.mid(v);
        at = m.capturedEnd(2);
    }
    out += sheet.mid(at);
    return out;
}

QPalette restyle(const QPalette& palette, DiduzUI::Appearance from, DiduzUI::Appearance to) {
    if (from == to) return palette;
    QPalette out = palette;
    static constexpr std::array textRoles{QPalette::WindowText, QPalette::Text,        QPalette::ButtonText,
                                          QPalette::BrightText, QPalette::PlaceholderText, QPalette::HighlightedText,
                                          QPalette::ToolTipText, QPalette::Link,        QPalette::LinkVisited};
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        const auto group = static_cast<QPalette::ColorGroup>(g);
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto role = static_cast<QPalette::ColorRole>(r);
            // Roles the palette does not set itself are skipped. Setting them would fix their
            // colours in the widget and stop it from following the application palette.
            if (role == QPalette::NoRole || !palette.isBrushSet(group, role)) continue;
            bool text = false;
            for (const auto t : textRoles) text = text || t == role;
            out.setColor(group, role, mapped(palette.color(group, role), text, from, to));
        }
    }
    return out;
}

// The order matters: reapply() reads the stored choice, and on the first call it needs the desktop
// settings that startListening() reads.
void apply(AppSettings::Appearance appearance) {
    choice() = appearance;
    startListening();
    reapply();
}

}  // namespace ZelkVedur::Appearance

#include "Appearance.moc"
