#pragma once

// Texts brought to the forms the feature compares them in: ignoring case (caseless), and ignoring case
// and accents for searches typed into lists (searchable: "Zürich" and "zurich" meet). Locale-independent.
// Any thread.

#include <string>
#include <string_view>

namespace FeatureAudit::FoldedText {

std::string caseless(std::string_view text);
std::string searchable(std::string_view text);

}  // namespace FeatureAudit::FoldedText
