#pragma once

// Applies the appearance setting to the running application, and reads the desktop's own settings
// that decide it: the colour scheme, the contrast and the motion preference.
//
// The desktop is asked through the Settings portal of the session bus (org.freedesktop.portal.Settings):
// org.freedesktop.appearance color-scheme (1 prefers dark) and contrast (1 asks for higher contrast),
// and GNOME's org.gnome.desktop.interface enable-animations (false asks for reduced motion), which the
// portal passes on from the desktop's settings. Its SettingChanged signal re-applies the appearance at
// once. A desktop without the portal, or one that gives no value, counts as light, normal contrast and
// full motion. Linux desktops have no settings for "differentiate without colour" or "reduce
// transparency": both stay off.
//
// What a window draws in follows from the choice and the desktop: DiduzUI's drawing appearance (dark or
// light, high contrast or not, read by every view that resolves a design token), the toolkit palette
// (the standard light palette in the plain light appearance, selections aside, so light windows look
// as they always did; a palette of the design tokens otherwise), and the accessibility source of the design tokens.
//
// Main thread only, except the accessibility source, which any thread may read.

#include <optional>

#include <QPalette>
#include <QString>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Design/Color.hpp"
#include "Shell/AppSettings.hpp"

class QDBusConnection;
class QWidget;

namespace ZelkVedur::Appearance {

// What the desktop says; nothing where it says nothing.
struct DesktopSettings {
    std::optional<bool> prefersDark;
    std::optional<bool> increaseContrast;
    std::optional<bool> reduceMotion;
};

// Applies `appearance` (and remembers it, so that a change of the desktop's settings applies it again):
// sets the drawing appearance, the toolkit palette and the accessibility source, restyles the widgets
// that already exist and redraws every window. The first call also starts listening to the portal.
void apply(AppSettings::Appearance appearance);

// Whether the desktop prefers a dark scheme, as the portal says.
bool desktopPrefersDark();
// The desktop's settings, read from the portal of the session bus now, or of `bus`.
DesktopSettings readDesktop();
DesktopSettings readDesktop(const QDBusConnection& bus);

// The drawing appearance of a choice under the desktop's settings.
DiduzUI::Appearance resolve(AppSettings::Appearance appearance, const DesktopSettings& desktop);
// The toolkit palette of a drawing appearance: for plain light the style's standard palette with the
// accent fill for selections, the design tokens' colours for dark and for either high-contrast appearance.
QPalette paletteFor(DiduzUI::Appearance appearance);

// Rewrites the colours of the design tokens in a style sheet from one appearance into another: each
// colour of the sheet that is a token's value in `from` becomes that token's value in `to`, with its
// own alpha. Where two tokens share a value in `from`, the property decides: a text colour (color,
// selection-color) takes a text token, a background or border one a surface or fill token. Any other
// colour stays as it is.
QString restyle(const QString& sheet, DiduzUI::Appearance from, DiduzUI::Appearance to);
// The same for the colours a widget set in its own palette (text roles take text tokens).
QPalette restyle(const QPalette& palette, DiduzUI::Appearance from, DiduzUI::Appearance to);

}  // namespace ZelkVedur::Appearance
