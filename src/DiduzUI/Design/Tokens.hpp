#pragma once

// The design tokens of the interface (namespace ZELK): colours, tones, state badges, spacing, radii,
// type, the chrome text scale, fixed chrome sizes, shadows, focus ring, state opacities, motion, the
// system accessibility settings and the colours of formula references. Views take their look only from
// here, never from literal values of their own.
//
// Everything is a constant or a pure function of its arguments, except the accessibility settings,
// which are asked of the installed source on every read. The constants may be read from any thread.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "DiduzUI/Design/Color.hpp"

namespace DiduzUI::ZELK {

// One colour token: 0xRRGGBB for light, dark and the high-contrast variant of each.
struct Token {
    std::uint32_t light = 0, dark = 0, lightContrast = 0, darkContrast = 0;

    constexpr Token() = default;
    constexpr Token(std::uint32_t light, std::uint32_t dark)
        : light(light), dark(dark), lightContrast(light), darkContrast(dark) {}
    constexpr Token(std::uint32_t light, std::uint32_t dark, std::uint32_t lightContrast, std::uint32_t darkContrast)
        : light(light), dark(dark), lightContrast(lightContrast), darkContrast(darkContrast) {}

    constexpr bool hasContrastVariant() const { return lightContrast != light || darkContrast != dark; }
    constexpr std::uint32_t hex(bool isDark) const { return isDark ? dark : light; }
    constexpr std::uint32_t hex(bool isDark, bool increaseContrast) const {
        if (increaseContrast) return isDark ? darkContrast : lightContrast;
        return isDark ? dark : light;
    }
    // A new dynamic colour (four-way only when the token has a contrast variant).
    DynamicColor color() const { return DynamicColor::fourWay(light, dark, lightContrast, darkContrast); }

    friend constexpr bool operator==(const Token&, const Token&) = default;
    std::size_t hash() const;
};

namespace Tokens {
inline constexpr Token canvas{0xF4F5FA, 0x0A0D18};
inline constexpr Token surface{0xFFFFFF, 0x141828};
inline constexpr Token surfaceRaised{0xEEF0F7, 0x1D2236};
inline constexpr Token surfaceOverlay{0xFFFFFF, 0x1A1F33};
inline constexpr Token hairline{0xDDE0EA, 0x262C42, 0x7E859C, 0x6C7493};
inline constexpr Token textPrimary{0x0E1222, 0xF2F4FB, 0x000000, 0xFFFFFF};
inline constexpr Token textSecondary{0x596078, 0xA3AAC2, 0x3A4058, 0xC9CEE0};
inline constexpr Token textTertiary{0x62697F, 0x8A91AB, 0x444B62, 0xB4BAD0};
inline constexpr Token textDisabled{0x9BA1B4, 0x5E6582, 0x6B7289, 0x8C94B2};
inline constexpr Token success{0x0D7A4B, 0x34D399, 0x06522F, 0x7BEBC0};
inline constexpr Token warning{0x995700, 0xFBBF24, 0x663A00, 0xFDD568};
inline constexpr Token danger{0xC62633, 0xFF6B76, 0x8E1420, 0xFFA3AA};
inline constexpr Token accent{0x0891B2, 0x22D3EE, 0x05596E, 0x7BE9FB};
inline constexpr Token accentText{0x0A6F8C, 0x22D3EE, 0x05596E, 0x7BE9FB};
inline constexpr Token accentFill{0x0A6F8C, 0x0E7490, 0x05596E, 0x0B5C73};
inline constexpr Token accentSecondary{0x5B5BF0, 0x8484FF, 0x2F2FA8, 0xC8C8FF};
inline constexpr Token indigoText{0x4545D4, 0xA9A9FF, 0x2F2FA8, 0xC8C8FF};
inline constexpr Token indigoFill{0x5252E0, 0x4F4FD0, 0x2F2FA8, 0x3A3AB8};
inline constexpr Token navy{0x16233F, 0x04060C};
inline constexpr Token hover{0xEEF0F7, 0x1D2236};
inline constexpr Token pressed{0xE3E6F0, 0x262C44};
inline constexpr Token selection{0xD7EDF3, 0x163648};
inline constexpr Token focusRing{0x0891B2, 0x22D3EE, 0x05596E, 0x7BE9FB};
inline constexpr Token accentOnTint{0x08627C, 0x22D3EE, 0x05596E, 0x7BE9FB};
inline constexpr Token successOnTint{0x0A6840, 0x34D399, 0x06522F, 0x7BEBC0};
inline constexpr Token warningOnTint{0x854B00, 0xFBBF24, 0x663A00, 0xFDD568};
inline constexpr Token dangerOnTint{0xB3202D, 0xFF6B76, 0x8E1420, 0xFFA3AA};

struct Named {
    std::string_view name;
    Token token;
};
// All 27 tokens in table order.
std::span<const Named> all();
}  // namespace Tokens

// The shared dynamic colours, one per token that has one; each built once and shared.
namespace Palette {
const DynamicColor& canvas();
const DynamicColor& surface();
const DynamicColor& surfaceRaised();
const DynamicColor& surfaceOverlay();
const DynamicColor& hairline();
const DynamicColor& textPrimary();
const DynamicColor& textSecondary();
const DynamicColor& textTertiary();
const DynamicColor& textDisabled();
const DynamicColor& success();
const DynamicColor& warning();
const DynamicColor& danger();
const DynamicColor& accent();
const DynamicColor& accentText();
const DynamicColor& accentFill();
const DynamicColor& accentSecondary();
const DynamicColor& indigoText();
const DynamicColor& indigoFill();
const DynamicColor& navy();
const DynamicColor& hover();
const DynamicColor& pressed();
const DynamicColor& selection();
const DynamicColor& focusRing();
}  // namespace Palette

// ---- tones and state enumerations (raw values are the case names; exact, case-sensitive) ----

enum class Tone : std::uint8_t { neutral, accent, indigo, success, warning, danger };
inline constexpr double toneTintOpacity = 0.14;
std::string_view toString(Tone tone);
std::optional<Tone> toneFromString(std::string_view raw);
Token text(Tone tone);
Token onTint(Tone tone);
Token glyph(Tone tone);
// The glyph colour at toneTintOpacity; a new colour each call.
DynamicColor tint(Tone tone);

enum class AIOrigin : std::uint8_t { local, cloud };
enum class AgentState : std::uint8_t { idle, running, waiting, succeeded, failed, cancelled };
enum class ActivityState : std::uint8_t { off, idle, active, warning, error };

std::string_view toString(AIOrigin v);
std::string_view toString(AgentState v);
std::string_view toString(ActivityState v);
std::optional<AIOrigin> aiOriginFromString(std::string_view raw);
std::optional<AgentState> agentStateFromString(std::string_view raw);
std::optional<ActivityState> activityStateFromString(std::string_view raw);
// label() is looked up through the interface strings on every call.
std::string label(AIOrigin v);
std::string label(AgentState v);
std::string label(ActivityState v);
std::string_view systemImage(AIOrigin v);
std::string_view systemImage(AgentState v);
std::string_view systemImage(ActivityState v);
Tone tone(AIOrigin v);
Tone tone(AgentState v);
Tone tone(ActivityState v);

// ---- sizes ----

namespace Space {
inline constexpr double hair = 1, xxxs = 2, xxs = 4, xs = 8, sm = 12, md = 16, lg = 24, xl = 32;
}
namespace Radius {
inline constexpr double chip = 6, control = 8, panel = 10, card = 14;
}

// ---- type ----

enum class FontWeight : std::uint8_t { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// A font of the system typeface, as the painters and the Qt layer realise it.
struct FontSpec {
    double size = 13;
    FontWeight weight = FontWeight::regular;
    bool monospaced = false;        // the monospaced design
    bool monospacedDigits = false;  // proportional text with tabular digits
    friend constexpr bool operator==(const FontSpec&, const FontSpec&) = default;
};

namespace Typeface {
inline constexpr FontSpec label{11, FontWeight::semibold};
inline constexpr FontSpec body{13, FontWeight::regular};
inline constexpr FontSpec value{13, FontWeight::medium, false, true};
inline constexpr FontSpec caption{11, FontWeight::regular, false, true};
inline constexpr FontSpec mono{12, FontWeight::regular, true};
inline constexpr FontSpec title{20, FontWeight::semibold};
inline constexpr FontSpec display{30, FontWeight::bold};
}  // namespace Typeface

enum class TextStyle : std::uint8_t {
    overline, caption, captionStrong, control, controlStrong, body, bodyStrong, headline, title, display, mono,
    monoSmall,
};
std::string_view toString(TextStyle style);
std::optional<TextStyle> textStyleFromString(std::string_view raw);
double size(TextStyle style);
FontWeight weight(TextStyle style);
bool isMonospaced(TextStyle style);
// size × scale on the nearest half point (halves away from zero), the style's weight and design;
// caption has monospaced digits.
FontSpec font(TextStyle style, double scale);

namespace TextScale {
inline constexpr std::string_view defaultsKey = "ZELKChromeTextScale";
inline constexpr double lowerBound = 0.9, upperBound = 1.4;
// 1.0 for a value not above 0 (or not a number); otherwise within 0.9...1.4.
double clamped(double value);
}  // namespace TextScale

struct Size {
    double width = 0, height = 0;
    friend constexpr bool operator==(const Size&, const Size&) = default;
};
struct ClosedRange {
    double lower = 0, upper = 0;
    constexpr double clamp(double x) const { return x < lower ? lower : (x > upper ? upper : x); }
    friend constexpr bool operator==(const ClosedRange&, const ClosedRange&) = default;
};

namespace Layout {
inline constexpr double workspaceBarHeight = 36, toolbarHeight = 36, formulaBarHeight = 34, tabsHeight = 28,
                        statusBarHeight = 24, panelHeaderHeight = 34;
inline constexpr Size iconButton{28, 26};
inline constexpr ClosedRange sidebarWidth{176, 380};
inline constexpr double sidebarIdealWidth = 224;
inline constexpr ClosedRange inspectorWidth{240, 480};
inline constexpr double inspectorIdealWidth = 288;
inline constexpr ClosedRange bottomHeight{112, 640};
inline constexpr double bottomIdealHeight = 220;
inline constexpr double gridMinWidth = 280, gridMinHeight = 150, dividerHitWidth = 9;
inline constexpr Size minimumWindow{760, 440};
}  // namespace Layout

// ---- shadows, focus, opacities, motion ----

struct Elevation {
    double radius = 0, y = 0, lightOpacity = 0, darkOpacity = 0;
    // Navy 0x16233F at lightOpacity in light appearances, 0x04060C at darkOpacity in dark ones.
    DynamicColor shadowColor() const;
    friend constexpr bool operator==(const Elevation&, const Elevation&) = default;
    std::size_t hash() const;

    static const Elevation flat, raised, floating, overlay;
};
inline constexpr Elevation Elevation::flat{0, 0, 0, 0};
inline constexpr Elevation Elevation::raised{3, 1, 0.10, 0.40};
inline constexpr Elevation Elevation::floating{12, 4, 0.16, 0.50};
inline constexpr Elevation Elevation::overlay{32, 14, 0.24, 0.60};

namespace Focus {
inline constexpr double ringWidth = 2, ringOffset = 1;
}
namespace StateOpacity {
inline constexpr double disabled = 0.45, dimmed = 0.55, scrim = 0.22;
}

struct Animation {
    enum class Curve : std::uint8_t { easeOut, easeInOut, spring };
    Curve curve = Curve::easeOut;
    double duration = 0;        // seconds; for a spring, its response
    double dampingFraction = 0; // springs only
    double blendDuration = 0;   // springs only
    friend constexpr bool operator==(const Animation&, const Animation&) = default;
};

namespace Motion {
inline constexpr Animation quick{Animation::Curve::easeOut, 0.14};
inline constexpr Animation standard{Animation::Curve::spring, 0.3, 0.86, 0};
inline constexpr Animation panel{Animation::Curve::easeInOut, 0.2};
// No animation while the system asks to reduce motion; otherwise the one given.
std::optional<Animation> respecting(std::optional<Animation> animation);
bool isReduced();
}  // namespace Motion

// ---- the system accessibility settings ----

struct AccessibilitySettings {
    bool increaseContrast = false;
    bool differentiateWithoutColor = false;
    bool reduceMotion = false;
    bool reduceTransparency = false;
};

namespace Accessibility {
// The source the four flags are read from on every access; the application installs one that asks the
// desktop. Without a source every flag is off. May be called from any thread.
void setSource(std::function<AccessibilitySettings()> source);
AccessibilitySettings current();
bool increaseContrast();
bool differentiateWithoutColor();
bool reduceMotion();
bool reduceTransparency();
}  // namespace Accessibility

// The seven colours of formula references; reference n takes referenceColor(n) (n modulo 7).
std::span<const Color> referenceColors();
Color referenceColor(std::size_t n);

}  // namespace DiduzUI::ZELK
