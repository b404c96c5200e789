#include "DiduzIO/XLSX/XLSXWriteContext.hpp"

namespace DiduzIO {

std::int64_t XLSXWriteContext::sharedString(std::string_view text) {
    ++stringRefs;
    if (auto it = index_.find(text); it != index_.end()) return it->second;
    const auto id = static_cast<std::int64_t>(strings.size());
    strings.emplace_back(text);
    index_.emplace(strings.back(), id);
    return id;
}

namespace {
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}
}  // namespace

void XLSXWriteContext::claimTable(DiduzCore::TableDef& table) {
    if (table.id < 1 || tableIDs_.contains(table.id)) table.id = tableIDs_.empty() ? 1 : std::max<std::int64_t>(*tableIDs_.rbegin() + 1, 1);
    tableIDs_.insert(table.id);
    if (tableNames_.contains(upper(table.name))) {
        const std::string base = table.name;
        for (std::int64_t n = 2;; ++n) {
            table.name = base + "_" + std::to_string(n);
            if (!tableNames_.contains(upper(table.name))) break;
        }
    }
    tableNames_.insert(upper(table.name));
}

std::string ExcelLimits::absolute(const DiduzCore::RangeRef& r) {
    using DiduzCore::A1::columnName;
    using DiduzCore::Limits::maxCols;
    using DiduzCore::Limits::maxRows;
    const bool wholeRows = r.c0 == 0 && r.c1 == maxCols - 1;
    const bool wholeCols = r.r0 == 0 && r.r1 == maxRows - 1;
    if (wholeRows && !wholeCols) return "$" + std::to_string(r.r0 + 1) + ":$" + std::to_string(r.r1 + 1);
    if (wholeCols && !wholeRows) return "$" + columnName(r.c0) + ":$" + columnName(r.c1);
    std::string s = "$" + columnName(r.c0) + "$" + std::to_string(r.r0 + 1);
    if (!r.isSingleCell()) s += ":$" + columnName(r.c1) + "$" + std::to_string(r.r1 + 1);
    return s;
}

}  // namespace DiduzIO
