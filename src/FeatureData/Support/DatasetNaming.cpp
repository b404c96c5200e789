#include "FeatureData/Support/DatasetNaming.hpp"

#include <algorithm>

namespace FeatureData::DatasetNaming {

namespace {
std::string folded(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
bool taken(const std::string& name, const std::set<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& t) { return sameName(t, name); });
}
}  // namespace

bool sameName(const std::string& a, const std::string& b) { return folded(a) == folded(b); }

std::optional<std::string> problem(const std::string& name, const std::set<std::string>& names) {
    if (name.empty()) return "Enter a name for the dataset.";
    if (name.find_first_of(std::string("\0\n\r", 3)) != std::string::npos)
        return "A dataset name cannot contain line breaks or NUL characters.";
    if (name.size() > 255) return "A dataset name can have at most 255 bytes.";
    // The engine keeps relations of its own under this prefix (the console's result among them) and
    // lists none of them: a dataset there would vanish from view, or be overwritten.
    if (folded(name.substr(0, 5)) == "zelk_") return "Names starting with \u201Czelk_\u201D are reserved.";
    if (taken(name, names)) return "A dataset named “" + name + "” already exists.";
    return std::nullopt;
}

std::string sanitize(const std::string& proposal) {
    std::string s = proposal;
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "Dataset";
    s = s.substr(first, s.find_last_not_of(' ') - first + 1);
    if (s.size() > 200) {
        std::size_t cut = 200;  // never inside a UTF-8 sequence
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        s.resize(cut);
    }
    return s;
}

std::string unique(const std::string& name, const std::set<std::string>& names) {
    if (!taken(name, names)) return name;
    for (int n = 2;; ++n) {
        std::string candidate = name + " " + std::to_string(n);
        if (!taken(candidate, names)) return candidate;
    }
}

}  // namespace FeatureData::DatasetNaming
