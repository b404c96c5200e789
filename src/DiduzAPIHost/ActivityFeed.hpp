#pragma once
// The API's activity feed: requests, the commands they ran and the changes attributed to their clients,
// oldest first, as immutable snapshots that any thread reads without locking.
//
// A busy API adds items many times a second while the feed keeps its newest thousand, so a snapshot holds
// its items in blocks of `blockSize` that the next snapshot shares: adding items copies the last, partly
// filled block and the list of blocks, never the whole feed.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AutomationHTTP/AuditLog.hpp"
#include "DiduzHost/CommandCenter.hpp"

namespace DiduzAPIHost {

struct ActivityItem {
    struct Request {
        AutomationHTTP::AuditEntry entry;
    };
    struct Command {
        DiduzHost::CommandEvent event;
    };
    // A change an API client made to a workbook open in a window, with the client's name.
    struct APIChange {
        DiduzCommands::ChangeRecord record;
        DiduzCommands::WorkbookID workbook;
        std::string clientName;
    };
    std::int64_t id = 0;
    AutomationHTTP::Timestamp time;
    std::variant<Request, Command, APIChange> source;
    std::string requestID() const;
    std::optional<DiduzCommands::WorkbookID> workbook() const;
};

class ActivityFeed {
  public:
    static constexpr std::size_t blockSize = 64;

    class const_iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ActivityItem;
        using difference_type = std::ptrdiff_t;
        using pointer = const ActivityItem*;
        using reference = const ActivityItem&;

        const_iterator() = default;
        reference operator*() const { return (*feed_)[index_]; }
        pointer operator->() const { return &(*feed_)[index_]; }
        reference operator[](difference_type n) const { return (*feed_)[static_cast<std::size_t>(static_cast<difference_type>(index_) + n)]; }
        const_iterator& operator++() { ++index_; return *this; }
        const_iterator operator++(int) { auto old = *this; ++index_; return old; }
        const_iterator& operator--() { --index_; return *this; }
        const_iterator operator--(int) { auto old = *this; --index_; return old; }
        const_iterator& operator+=(difference_type n) { index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + n); return *this; }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }

      private:
        friend class ActivityFeed;
        const_iterator(const ActivityFeed* feed, std::size_t index) : feed_(feed), index_(index) {}
        const ActivityFeed* feed_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    using value_type = ActivityItem;
    using size_type = std::size_t;

    ActivityFeed() = default;
    // A feed of these items, oldest first (for tests and views that filter a feed).
    ActivityFeed(std::vector<ActivityItem> items);  // NOLINT(google-explicit-constructor)

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const ActivityItem& operator[](std::size_t i) const {
        const std::size_t at = first_ + i;
        return (*blocks_[at / blockSize])[at % blockSize];
    }
    const ActivityItem& front() const { return (*this)[0]; }
    const ActivityItem& back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    // This feed with `items` after its own (oldest first), keeping the newest `limit`. Shares every full
    // block with this one.
    ActivityFeed appended(std::vector<ActivityItem> items, std::size_t limit) const;

  private:
    // Every block but the last holds blockSize items; the first `first_` items of the first are dropped.
    std::vector<std::shared_ptr<const std::vector<ActivityItem>>> blocks_;
    std::size_t first_ = 0;
    std::size_t size_ = 0;
};

}  // namespace DiduzAPIHost
