/*
 * Implements the feed's snapshots: each append builds a new feed that shares its full blocks with
 * the old one. New items go to the end, then the oldest are dropped by moving an offset, and a
 * block is let go only once all its items are dropped.
 */
#include "DiduzAPIHost/ActivityFeed.hpp"

#include <algorithm>

namespace DiduzAPIHost {

std::string ActivityItem::requestID() const {
    if (const auto* r = std::get_if<Request>(&source)) return r->entry.requestID;
    if (const auto* c = std::get_if<APIChange>(&source)) return c->record.requestID;
    return std::get<Command>(source).event.requestID;
}

std::optional<DiduzCommands::WorkbookID> ActivityItem::workbook() const {
    if (const auto* c = std::get_if<Command>(&source)) return c->event.workbook;
    if (const auto* c = std::get_if<APIChange>(&source)) return c->workbook;
    return std::nullopt;
}

// The limit is the item count, so nothing is dropped; at least 1, because a limit of 0 returns
// early.
ActivityFeed::ActivityFeed(std::vector<ActivityItem> items) {
    const std::size_t count = items.size();
    *this = ActivityFeed().appended(std::move(items), std::max<std::size_t>(count, 1));
}

ActivityFeed ActivityFeed::appended(std::vector<ActivityItem> items, std::size_t limit) const {
    if (limit == 0) return {};
    ActivityFeed next;
    if (items.size() >= limit) {
        items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(limit));  // nothing of ours is kept
    } else {
        next = *this;
    }
    auto it = items.begin();
    // The last block, when partly filled, is copied and topped up: the snapshots that hold it never change.
    if (!next.blocks_.empty() && next.blocks_.back()->size() < blockSize && it != items.end()) {
        auto last = std::make_shared<std::vector<ActivityItem>>();
        last->reserve(blockSize);
        last->assign(next.blocks_.back()->begin(), next.blocks_.back()->end());
        while (last->size() < blockSize && it != items.end()) last->push_back(std::move(*it++));
        next.blocks_.back() = std::move(last);
    }
    while (it != items.end()) {
        auto block = std::make_shared<std::vector<ActivityItem>>();
        block->reserve(std::min<std::size_t>(blockSize, static_cast<std::size_t>(items.end() - it)));
        while (block->size() < blockSize && it != items.end()) block->push_back(std::move(*it++));
        next.blocks_.push_back(std::move(block));
    }
    // The items were moved from, not erased, so the vector still has its full count.
    next.size_ += items.size();
    if (next.size_ > limit) {
        // With limit 1000, a full feed given 70 more gets first_ 70: one whole block of 64 is
        // released and first_ becomes 6.
        next.first_ += next.size_ - limit;
        next.size_ = limit;
        const std::size_t whole = next.first_ / blockSize;
        next.blocks_.erase(next.blocks_.begin(), next.blocks_.begin() + static_cast<std::ptrdiff_t>(whole));
        next.first_ -= whole * blockSize;
    }
    return next;
}

}  // namespace DiduzAPIHost
