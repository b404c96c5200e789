#pragma once

// The interface names its icons by symbol name ("xmark", "chevron.down", ...); on the desktop they are
// drawn from the freedesktop icon theme through a fixed map. A name without an entry, or whose icon the
// theme lacks, gives a null icon and the control shows its text instead.

#include <string_view>

#include <QIcon>

namespace DiduzUI {

// The freedesktop icon name for a symbol name, or empty.
std::string_view themeIconName(std::string_view symbol);
QIcon symbolIcon(std::string_view symbol);

}  // namespace DiduzUI
