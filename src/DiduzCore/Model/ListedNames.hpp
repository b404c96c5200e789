#pragma once

// Which defined names lists of names offer (the name manager, completion, the navigator, the context
// handed to an assistant). Names that spreadsheet programs define for their own use ("_xlnm." and what
// follows: "_xlnm.Print_Area", "_xlnm._FilterDatabase", "_xlnm.Sheet_Title", ..., in any case) stay in
// the workbook, so they are saved again, but no list offers them, as the file format intends; neither
// do hidden names.

#include <cstddef>
#include <string_view>

#include "DiduzCore/Model/DefinedName.hpp"

namespace DiduzCore {

inline bool isBuiltInName(std::string_view name) {
    constexpr std::string_view prefix = "_xlnm.";
    if (name.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
        if (c != prefix[i]) return false;
    }
    return true;
}

inline bool isListedName(const DefinedName& name) { return !name.hidden && !isBuiltInName(name.name); }

}  // namespace DiduzCore
