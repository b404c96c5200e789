#pragma once

// Formula and text patterns of the templates: a name in braces ("{r}") stands for the text a builder puts
// in its place, every occurrence replaced.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace DiduzTemplates {

inline std::string fill(std::string_view pattern, std::initializer_list<std::pair<std::string_view, std::string>> with) {
    std::string out(pattern);
    for (const auto& [key, value] : with)
        for (std::size_t at = 0; (at = out.find(key, at)) != std::string::npos; at += value.size()) out.replace(at, key.size(), value);
    return out;
}

}  // namespace DiduzTemplates
