#pragma once

// The interface names its icons by symbol name ("xmark", "chevron.down", ...); on the desktop they are
// drawn from the freedesktop icon theme through a fixed map; the chrome's painters draw the ones the theme
// lacks.

#include <string_view>

#include <QIcon>

namespace DiduzUI {

// The freedesktop icon name for a symbol name, or empty.
std::string_view themeIconName(std::string_view symbol);
// The theme's icon for the symbol, or a null icon.
QIcon themeSymbolIcon(std::string_view symbol);
// The same: a control that gets a null icon draws the symbol itself in its own colour (chromeIcon,
// paintChromeSymbol), since a picture drawn here could not follow the control's colour.
QIcon symbolIcon(std::string_view symbol);

}  // namespace DiduzUI
