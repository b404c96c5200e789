#pragma once

// Which defined names the user sees in name lists. Names that spreadsheet programs define for their
// own use ("_xlnm.Print_Area", "_xlnm._FilterDatabase", "_xlnm.Sheet_Title" and the other "_xlnm."
// names) stay in the workbook, so they are saved again, but no list offers them, as the file format
// intends; neither do hidden names.

#include <string_view>

#include "DiduzCore/Model/DefinedName.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzUI {

inline bool isBuiltInName(std::string_view name) {
    constexpr std::string_view prefix = "_xlnm.";
    return name.size() >= prefix.size() && Platform::toLower(name.substr(0, prefix.size())) == prefix;
}

inline bool isListedName(const DiduzCore::DefinedName& name) { return !name.hidden && !isBuiltInName(name.name); }

}  // namespace DiduzUI
