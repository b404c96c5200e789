#pragma once

// Applies the appearance setting to the running application. The windows are light whatever the
// setting: their surfaces draw only the light tokens (see apply). The desktop's scheme is still read
// from the Settings portal of the session bus (org.freedesktop.portal.Settings,
// org.freedesktop.appearance color-scheme: 1 prefers dark) for the day they follow it.

#include "Shell/AppSettings.hpp"

namespace ZelkVedur::Appearance {

void apply(AppSettings::Appearance appearance);
// Whether the desktop prefers a dark scheme, as the portal says.
bool desktopPrefersDark();

}  // namespace ZelkVedur::Appearance
