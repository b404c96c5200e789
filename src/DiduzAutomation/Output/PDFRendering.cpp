/*
 * Chooses the sheets that print by default and builds the page-limit error with its message.
 */
#include "DiduzAutomation/Output/PDFRendering.hpp"

#include "DiduzCore/Model/Sheet.hpp"

namespace DiduzAutomation {

namespace {
// 1234567 -> "1,234,567", as the message shows the limit.
std::string grouped(std::int64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: in 1234567 before the 2 (six
        // left) and the 5 (three left). The '-' test keeps -123 from becoming "-,123".
        if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') out += ',';
        out += digits[i];
    }
    return out;
}
}  // namespace

// Hidden sheets still count in the numbering, so the results index workbook.sheets directly.
std::vector<std::int64_t> printableSheets(const DiduzCore::Workbook& workbook) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
        const DiduzCore::Sheet& sheet = *workbook.sheets[i];
        if (sheet.meta().isHidden) continue;
        if (!sheet.meta().objects.empty() || sheet.cells().usedRange(true))
            out.push_back(static_cast<std::int64_t>(i));
    }
    return out;
}

PDFPageLimitExceeded::PDFPageLimitExceeded(std::int64_t limit, std::int64_t pages)
    : std::runtime_error("The sheets would print on more than " + grouped(limit) + " pages."),
      limit_(limit),
      pages_(pages) {}

}  // namespace DiduzAutomation
