#pragma once

// The interface names its icons by symbol name ("xmark", "chevron.down", ...); on the desktop they are
// drawn from the freedesktop icon theme through a fixed map, and the chrome draws the ones the theme lacks.

#include <string_view>

#include <QIcon>

namespace DiduzUI {

// The freedesktop icon name for a symbol name, or empty.
std::string_view themeIconName(std::string_view symbol);
// The theme's icon for the symbol, or a null icon.
QIcon themeSymbolIcon(std::string_view symbol);
// The theme's icon or, where the theme has none, the chrome's own picture of the symbol in the
// palette's text colour; null only for a name that neither knows.
QIcon symbolIcon(std::string_view symbol);

}  // namespace DiduzUI
