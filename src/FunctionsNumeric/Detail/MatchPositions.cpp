#include "FunctionsNumeric/Detail/MatchPositions.hpp"

#include <array>
#include <bit>
#include <optional>

namespace FunctionsNumeric::Detail {

namespace {

struct Key {
    std::uint64_t stamp = 0;
    std::int64_t r0 = 0;
    std::int64_t rows = 0;
    Value criterion;
    bool prefix = false;

    bool operator==(const Key& o) const {
        if (stamp != o.stamp || r0 != o.r0 || rows != o.rows || prefix != o.prefix) return false;
        const Value& a = criterion;
        const Value& b = o.criterion;
        if (a.kind() != b.kind()) return false;
        switch (a.kind()) {
            case Value::Kind::number:
                return std::bit_cast<std::uint64_t>(a.asNumber()) == std::bit_cast<std::uint64_t>(b.asNumber());
            case Value::Kind::text:
                return a.textView() == b.textView();
            case Value::Kind::boolean:
                return a.asBool() == b.asBool();
            case Value::Kind::error:
                return a.asError() == b.asError();
            default:
                return false;  // never kept
        }
    }
};

bool keyable(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::number:
        case Value::Kind::text:
        case Value::Kind::boolean:
        case Value::Kind::error:
            return true;
        default:
            return false;
    }
}

struct Cache {
    struct Entry {
        Key key;
        std::shared_ptr<const MatchPositions::Rows> rows;
        std::uint64_t lastUse = 0;
    };
    std::array<Entry, MatchPositions::capacity> entries;
    std::array<std::optional<Key>, 16> seen;
    std::size_t nextSeen = 0;
    std::uint64_t clock = 0;

    std::shared_ptr<const MatchPositions::Rows> find(const Key& key) {
        for (Entry& e : entries) {
            if (e.rows && e.key == key) {
                e.lastUse = ++clock;
                return e.rows;
            }
        }
        return nullptr;
    }

    bool metBefore(const Key& key) {
        for (const auto& k : seen)
            if (k && *k == key) return true;
        seen[nextSeen] = key;
        nextSeen = (nextSeen + 1) % seen.size();
        return false;
    }

    void keep(Key key, std::shared_ptr<const MatchPositions::Rows> rows) {
        Entry* slot = &entries.front();
        for (Entry& e : entries)
            if (!e.rows || e.lastUse < slot->lastUse) slot = &e;
        slot->key = std::move(key);
        slot->rows = std::move(rows);
        slot->lastUse = ++clock;
    }
};

}  // namespace

std::shared_ptr<const MatchPositions::Rows> MatchPositions::find(EvalContext& ctx, const CriterionPair& pair) {
    const Grid& grid = pair.grid;
    const Criteria& criteria = pair.criteria;
    if (!grid.isSheetBacked() || grid.cols != 1 || grid.rows < minRows || grid.rows > maxRows) return nullptr;
    if (criteria.matchesBlank() || !keyable(criteria.source())) return nullptr;
    if (grid.range.r0 < 0 || grid.range.c0 < 0) return nullptr;
    const std::uint64_t stamp = grid.diduz->cells().constantsStamp(grid.range.c0, grid.range.r0, grid.range.r1);
    if (stamp == 0) return nullptr;
    Key key{stamp, grid.range.r0, grid.rows, criteria.source(), criteria.prefix()};
    thread_local Cache cache;
    if (auto found = cache.find(key)) return found;
    if (!cache.metBefore(key)) return nullptr;
    auto rows = std::make_shared<Rows>();
    auto walked = grid.forEachStored(ctx, [&](std::int64_t row, std::int64_t, const Value& v) -> Eval<void> {
        if (criteria.matches(v)) rows->push_back(static_cast<std::int32_t>(row));
        return {};
    });
    if (!walked) return nullptr;
    cache.keep(std::move(key), rows);
    return rows;
}

}  // namespace FunctionsNumeric::Detail
