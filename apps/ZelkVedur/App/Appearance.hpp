#pragma once

// Applies the appearance setting to the running application. "system" follows the desktop's colour
// scheme, read from the Settings portal of the session bus (org.freedesktop.portal.Settings,
// org.freedesktop.appearance color-scheme: 1 prefers dark); without a portal it is light.

#include "Shell/AppSettings.hpp"

namespace ZelkVedur::Appearance {

void apply(AppSettings::Appearance appearance);
// Whether the desktop prefers a dark scheme, as the portal says.
bool desktopPrefersDark();

}  // namespace ZelkVedur::Appearance
