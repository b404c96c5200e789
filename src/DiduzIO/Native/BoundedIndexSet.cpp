/*
 * Writes a set of grid indexes as JSON runs and reads it back. Reading checks the JSON's shape
 * through the RJ helpers but tolerates runs that do not fit the grid: it filters and cuts them in
 * file order, sorts what is left and then fills the set.
 */
#include "DiduzIO/Native/BoundedIndexSet.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace DiduzIO::NativeSchema {

namespace RJ = DiduzCore::RecordJSON;

Json BoundedIndexSet::toJSON() const {
    Json runs = Json::array();
    for (const auto& r : set.runs()) runs.push_back(Json{{"location", r.first}, {"length", r.size()}});
    return Json{{"indexes", std::move(runs)}};
}

BoundedIndexSet BoundedIndexSet::fromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    const Json& runs = RJ::member(j, "indexes", path);
    std::string rp = RJ::child(path, "indexes");
    RJ::requireArray(runs, rp);
    BoundedIndexSet out;
    std::vector<std::pair<std::int64_t, std::int64_t>> accepted;  // half-open
    constexpr std::int64_t gridEnd = maxIndex + 1;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::string p = RJ::child(rp, i);
        RJ::requireObject(runs[i], p);
        std::int64_t location = RJ::intMember(runs[i], "location", p);
        std::int64_t length = RJ::intMember(runs[i], "length", p);
        if (length < 1 || location < 0 || location > maxIndex) {
            ++out.dropped;
            continue;
        }
        if (static_cast<std::int64_t>(accepted.size()) >= maxRuns) {
            ++out.dropped;
            continue;
        }
        std::int64_t end = 0;
        // A run that overflows or passes the grid's end is cut, not discarded, yet still counts in
        // `dropped`: location 1,048,570 with length 10 would end at 1,048,580, so it ends at
        // 1,048,576 and keeps 6 indexes.
        if (__builtin_add_overflow(location, length, &end) || end > gridEnd) {
            ++out.dropped;
            end = gridEnd;
        }
        accepted.emplace_back(location, end);
    }
    std::sort(accepted.begin(), accepted.end());
    // `end` is exclusive, while the set is given the last index itself.
    for (const auto& [first, end] : accepted) out.set.insert(first, end - 1);
    return out;
}

}  // namespace DiduzIO::NativeSchema
