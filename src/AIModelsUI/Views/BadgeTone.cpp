/*
 * Picks a palette token for each tone and resolves it on every call, so a caller that stores the
 * colour must ask again after the appearance changes.
 */
#include "AIModelsUI/Views/BadgeTone.hpp"

#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"

namespace AIModelsUI {

QColor badgeColor(BadgeTone tone) {
    namespace P = DiduzUI::ZELK::Palette;
    switch (tone) {
    case BadgeTone::good: return DiduzUI::chromeColor(P::success());
    case BadgeTone::warn: return DiduzUI::chromeColor(P::warning());
    case BadgeTone::bad: return DiduzUI::chromeColor(P::danger());
    case BadgeTone::neutral: return DiduzUI::chromeColor(P::textSecondary());
    case BadgeTone::accent: return DiduzUI::chromeColor(P::accentText());
    case BadgeTone::indigo: return DiduzUI::chromeColor(P::accentSecondary());
    }
    // A value outside the enum gets the neutral colour.
    return DiduzUI::chromeColor(P::textSecondary());
}

}  // namespace AIModelsUI
