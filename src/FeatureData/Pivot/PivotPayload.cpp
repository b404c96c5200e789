/*
 * Converts a pivot's stored state to and from the JSON bytes its sheet object carries. Reading
 * accepts the wrapped form or a bare definition and checks the output rectangle against the
 * worksheet before handing it out; of() turns a failed read into an empty answer. Writing produces
 * the wrapped form. The rectangle that later clears rely on is derived from the anchor and the
 * stored size.
 */
#include "FeatureData/Pivot/PivotPayload.hpp"

#include <cmath>

#include "DiduzData/Pivot/PivotJSON.hpp"
#include "FeatureData/Core/SheetWriter.hpp"
#include "Platform/Json.hpp"

namespace FeatureData {

namespace {

constexpr double epoch2001 = 978'307'200.0;

// Whether the written block lies inside the worksheet; sums are checked, so a crafted size that would
// overflow counts as outside.
bool inside(DiduzCore::CellRef a, std::int64_t rows, std::int64_t cols) {
    if (a.row < 0 || a.col < 0 || a.row >= worksheetRows || a.col >= worksheetColumns) return false;
    // Zero is allowed, so a call with 0 rows and 0 columns tests the anchor alone.
    if (rows < 0 || cols < 0) return false;
    std::int64_t endRow = 0, endCol = 0;
    if (__builtin_add_overflow(a.row, rows, &endRow) || __builtin_add_overflow(a.col, cols, &endCol)) return false;
    return endRow <= worksheetRows && endCol <= worksheetColumns;
}

}  // namespace

PivotPayload PivotPayload::decode(std::span<const std::uint8_t> bytes) {
    namespace PJ = DiduzData::Pivot::JSON;
    using namespace Platform::Json;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto j = PJ::parse(text);
    PivotPayload p;
    if (j.is_object() && j.contains("spec") && j.contains("anchor")) {
        p.spec = PJ::decodeSpec(member(j, "spec"));
        const auto& a = member(j, "anchor");
        p.anchor = DiduzCore::CellRef{getInteger(member(a, "row")), getInteger(member(a, "col"))};
        p.rows = getInteger(member(j, "rows"));
        p.columns = getInteger(member(j, "columns"));
        if (const auto* r = optionalMember(j, "refreshedAt")) {
            const double s = getDouble(*r);
            if (std::isfinite(s) && std::fabs(s) < 1e12)
                p.refreshedAt = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::duration<double>(s + epoch2001)));
        }
    } else {
        p.spec = PJ::decodeSpec(j);
    }
    // A size that does not fit is dropped while a usable anchor is kept; only an anchor that is
    // itself outside falls back to A1. With both sizes 0, extent() answers nothing, so there is no
    // old output to clear.
    if (!inside(p.anchor, p.rows, p.columns)) {
        if (!inside(p.anchor, 0, 0)) p.anchor = DiduzCore::CellRef{0, 0};
        p.rows = 0;
        p.columns = 0;
    }
    return p;
}

std::optional<PivotPayload> PivotPayload::of(const DiduzCore::SheetObject& object) {
    if (object.kind != DiduzData::Pivot::PivotSpec::objectKind) return std::nullopt;
    try {
        return decode(object.payload);
    } catch (const std::exception&) {  // not a pivot after all: callers skip it
        return std::nullopt;
    }
}

std::vector<std::uint8_t> PivotPayload::encoded() const {
    nlohmann::json j;
    j["anchor"] = nlohmann::json{{"col", anchor.col}, {"row", anchor.row}};
    j["columns"] = columns;
    if (refreshedAt) j["refreshedAt"] = std::chrono::duration<double>(refreshedAt->time_since_epoch()).count() - epoch2001;
    j["rows"] = rows;
    j["spec"] = DiduzData::Pivot::JSON::encode(spec);
    const std::string text = j.dump();
    std::vector<std::uint8_t> out;
    out.reserve(text.size());
    for (char c : text) {
        // JSON allows a slash to be escaped, and in dumped text it occurs only inside strings, so
        // the added backslash does not change what parses back.
        if (c == '/') out.push_back('\\');
        out.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
}

std::optional<DiduzCore::RangeRef> PivotPayload::extent() const {
    if (rows < 1 || columns < 1) return std::nullopt;
    // Both ends are inclusive, hence the minus one: anchor row 2 with 5 rows covers rows 2 to 6.
    return DiduzCore::RangeRef(anchor.row, anchor.col, anchor.row + rows - 1, anchor.col + columns - 1);
}

}  // namespace FeatureData
