#pragma once

// Which defined names the user sees in name lists (see DiduzCore/Model/ListedNames.hpp).

#include "DiduzCore/Model/ListedNames.hpp"

namespace DiduzUI {

using DiduzCore::isBuiltInName;
using DiduzCore::isListedName;

}  // namespace DiduzUI
