/*
 * Lists the workflows kept as JSON attachments of a workbook. Attachments are filtered by key,
 * parsed without exceptions and reduced to their names, which are then sorted by a comparison that
 * walks two texts in alternating runs of digits and other characters.
 */
#include "StoredWorkflows.hpp"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/Value.hpp"

namespace CLI {
namespace {

bool isDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

// Compares runs of digits by value and everything else by the case-insensitive text order.
int naturalCompare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && isDigit(a[ie])) ++ie;
            while (je < b.size() && isDigit(b[je])) ++je;
            std::string_view da = a.substr(i, ie - i), db = b.substr(j, je - j);
            while (da.size() > 1 && da.front() == '0') da.remove_prefix(1);
            while (db.size() > 1 && db.front() == '0') db.remove_prefix(1);
            // Without leading zeros the longer run is the larger number, so "Step 2" sorts before
            // "Step 10". Nothing is converted to an integer, so long runs cannot overflow.
            if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
            if (int c = da.compare(db); c != 0) return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        std::size_t ie = i, je = j;
        while (ie < a.size() && !isDigit(a[ie])) ++ie;
        while (je < b.size() && !isDigit(b[je])) ++je;
        if (int c = DiduzCore::TextOrder::compare(a.substr(i, ie - i), b.substr(j, je - j)); c != 0) return c;
        i = ie;
        j = je;
    }
    // One text is a prefix of the other up to here; the shorter one sorts first.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace

std::vector<std::string> storedWorkflowNames(const DiduzCore::Workbook& workbook) {
    std::vector<std::string> names;
    for (const auto& [key, bytes] : workbook.attachments) {
        // The prefix has 10 characters and the suffix 5, so a longer key guarantees a non-empty id
        // between them.
        if (!key.starts_with("workflows/") || !key.ends_with(".json") || key.size() <= 15) continue;
        nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (document.is_discarded() || !document.is_object()) continue;
        auto name = document.find("name");
        if (name == document.end() || !name->is_string()) continue;
        auto steps = document.find("steps");
        // A missing "steps" is accepted; one that is not an array is skipped.
        if (steps != document.end() && !steps->is_array()) continue;
        names.push_back(name->get<std::string>());
    }
    // Names that compare equal, such as "a1" and "a01", keep their attachment order.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return naturalCompare(a, b) < 0; });
    return names;
}

}  // namespace CLI
