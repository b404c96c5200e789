/*
 * Makes any text usable as a sheet name by replacing characters, trimming the ends and then
 * cutting.
 */
#include "DiduzIO/CSV/SheetNames.hpp"

#include <vector>

#include "Platform/Text/Unicode.hpp"

namespace DiduzIO::SheetNames {

std::string sanitize(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c == ':' || c == '\\' || c == '/' || c == '?' || c == '*' || c == '[' || c == ']') c = '_';
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == '\'' || s[a] == ' ')) ++a;
    while (b > a && (s[b - 1] == '\'' || s[b - 1] == ' ')) --b;
    s = s.substr(a, b - a);
    std::vector<std::size_t> bounds = Platform::graphemeBoundaries(s);
    // Length is counted in graphemes: 40 of them are cut at bounds[31], which keeps the first 31
    // whole.
    if (bounds.size() - 1 >= 32) s.resize(bounds[31]);
    if (s.empty()) return "Sheet1";
    return s;
}

}  // namespace DiduzIO::SheetNames
