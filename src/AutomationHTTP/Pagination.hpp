#pragma once
// Limit-and-cursor paging of list routes. A cursor is "o:<offset>" in URL-safe Base64 without padding;
// clients treat it as opaque.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AutomationHTTP/HTTPTypes.hpp"
#include "AutomationHTTP/JSONValue.hpp"
#include "AutomationHTTP/Response.hpp"

namespace AutomationHTTP {

struct PageRequest {
    std::int64_t limit = 1;
    std::optional<std::string> cursor;
    // 0 without a cursor; throws 400 "invalid_cursor" for one that does not decode.
    std::int64_t offset() const;
    friend bool operator==(const PageRequest&, const PageRequest&) = default;
};

template <class T>
struct Page {
    std::vector<T> items;
    std::optional<std::string> nextCursor;
    std::int64_t limit = 0;

    // {"items":[…],"limit":…,"nextCursor":…|null}
    JSONValue json(const std::function<JSONValue(const T&)>& transform) const {
        JSONValue::Array a;
        for (const auto& i : items) a.push_back(transform(i));
        return JSONValue::object({{"items", JSONValue(std::move(a))},
                                  {"limit", limit},
                                  {"nextCursor", nextCursor ? JSONValue(*nextCursor) : JSONValue()}});
    }
};

namespace Pagination {
// Throws 400 "invalid_limit" or "invalid_cursor".
PageRequest parse(const QueryItems& query, std::int64_t defaultLimit, std::int64_t maxLimit);
std::string cursor(std::int64_t offset);
std::optional<std::int64_t> offset(std::string_view cursor);

template <class T>
Page<T> page(const std::vector<T>& all, const PageRequest& request) {
    auto start = request.offset();
    auto count = static_cast<std::int64_t>(all.size());
    if (start > count) throw APIError::badRequest("Invalid cursor", "invalid_cursor");
    // Saturating: a huge limit must not overflow start + limit.
    auto end = request.limit > count - start ? count : start + request.limit;
    Page<T> p;
    p.items.assign(all.begin() + start, all.begin() + end);
    if (end < count) p.nextCursor = cursor(end);
    p.limit = request.limit;
    return p;
}
}  // namespace Pagination

}  // namespace AutomationHTTP
