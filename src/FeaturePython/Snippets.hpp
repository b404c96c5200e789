#pragma once

// The example scripts of the toolbar's "Snippets" menu, and the text every new script starts with.

#include <string>
#include <vector>

namespace FeaturePython::PythonSnippets {

struct Snippet {
    std::string id;
    std::string title;        // also the key of its translated title
    std::string systemImage;  // the symbol shown beside it
    std::string code;
    bool operator==(const Snippet&) const = default;
};

const std::vector<Snippet>& all();
const std::string& starter();

// A text the editor takes as "replace your whole text with the rest": U+0000, "REPLACE", U+0000.
inline constexpr std::string_view replaceAllMarker{"\0REPLACE\0", 9};

}  // namespace FeaturePython::PythonSnippets
