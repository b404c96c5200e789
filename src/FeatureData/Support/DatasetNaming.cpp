#include "FeatureData/Support/DatasetNaming.hpp"

#include <algorithm>
#include <cctype>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "DiduzData/Engine/DataEngine.hpp"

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
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string::npos) return "Enter a name.";
    const std::string trimmed = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    const auto scalars = std::count_if(trimmed.begin(), trimmed.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    if (trimmed.find_first_of(std::string("\0\n\r", 3)) != std::string::npos || scalars > 120) return "This name is not valid.";
    // The engine keeps relations of its own under "zelk_src_" and "zelk_pivot_" (the console's result among
    // them) and lists none of them: a dataset there would vanish from view, or be overwritten. The test is
    // the engine's own, case-sensitive: "zelk_report" and "ZELK_SRC_x" are the user's.
    if (DiduzData::DataEngine::isInternalName(trimmed))
        return "Names starting with \u201Czelk_\u201D are reserved.";
    if (taken(trimmed, names)) return "A dataset named \u201C" + trimmed + "\u201D already exists.";
    return std::nullopt;
}

std::string sanitize(const std::string& proposal) {
    // Letters lose their accents and case first, so that "Café" proposes "cafe" rather than "caf".
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(proposal);
    if (U_SUCCESS(status)) text = nfd->normalize(text, status);
    text.foldCase();
    std::string s;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        if (U_GET_GC_MASK(c) & U_GC_MN_MASK) continue;
        if (c < 128 && std::isalnum(static_cast<int>(c))) s += static_cast<char>(std::tolower(static_cast<int>(c)));
        else if (s.empty() || s.back() != '_') s += '_';
    }
    const auto first = s.find_first_not_of('_');
    s = first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of('_') - first + 1);
    if (s.empty()) s = "dataset";
    if (std::isdigit(static_cast<unsigned char>(s.front()))) s = "t_" + s;
    if (DiduzData::DataEngine::isInternalName(s)) s = "data_" + s;
    if (s.size() > 60) s.resize(60);  // ASCII only by now
    return s;
}

std::string unique(const std::string& name, const std::set<std::string>& names) {
    if (!taken(name, names)) return name;
    for (int n = 2;; ++n) {
        std::string candidate = name + "_" + std::to_string(n);
        if (!taken(candidate, names)) return candidate;
    }
}

}  // namespace FeatureData::DatasetNaming
