#pragma once

// Values worked out from the items of a sequence that grows turn by turn (a conversation's messages),
// kept by position: an item is worked out again only when it is not the item kept at its position.

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace DiduzAI {

// Safe to share between threads; the work runs outside the lock.
template <class Item, class Value>
class PositionMemo {
  public:
    // The value of `item` at `position`: the kept one when `same(kept, item)`, else `work(item)`, kept.
    template <class Same, class Work>
    Value get(std::size_t position, const Item& item, Same&& same, Work&& work) {
        {
            std::lock_guard guard(lock_);
            if (position < byPosition_.size() && same(byPosition_[position].first, item))
                return byPosition_[position].second;
        }
        Value value = work(item);
        std::lock_guard guard(lock_);
        if (byPosition_.size() <= position) byPosition_.resize(position + 1);
        byPosition_[position] = {item, value};
        return value;
    }

  private:
    std::mutex lock_;
    std::vector<std::pair<Item, Value>> byPosition_;
};

}  // namespace DiduzAI
