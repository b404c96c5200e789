#pragma once

// What the AI cost the user over a period: one total line, one line per provider, per model and per
// local calendar day, each with request, failure, token and cost figures, summed in memory from the
// records of the usage ledger and stored nowhere.
//
// Days are Gregorian dates ("2025-01-31") in the user's time zone, whatever calendar the user's locale
// prefers, so the keys sort as dates and the daily chart reads them back as the same days. Figures from
// the ledger are checked on the way in: negative token counts add nothing, sums saturate at the largest
// 64-bit count, and a cost that is not finite or is negative adds nothing.
//
// Plain values; any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzAI/UsageLedger.hpp"
#include "HalyxCore/Domain/ProviderKind.hpp"

namespace AIModelsUI {

enum class UsagePeriod { today, week, month, all };

inline constexpr UsagePeriod allUsagePeriods[] = {UsagePeriod::today, UsagePeriod::week, UsagePeriod::month, UsagePeriod::all};
// "today", "week", "month", "all"; fromRaw takes exactly these.
std::string_view rawValue(UsagePeriod p);
std::optional<UsagePeriod> usagePeriodFromRaw(std::string_view text);
// The picker's English title key: "Today", "7 days", "30 days", "All".
std::string_view titleKey(UsagePeriod p);
// The first instant of the period in the time zone (local midnight today, 6 or 29 days before, stepped
// by calendar days so a daylight-saving change still starts at midnight); nothing for `all`.
std::optional<std::chrono::system_clock::time_point> periodStart(UsagePeriod p, std::chrono::system_clock::time_point now,
                                                                 std::string_view timeZoneID);

struct UsageRow {
    std::string id;     // the grouping key
    std::string label;  // the first column's text
    std::optional<HalyxCore::ProviderKind> provider;
    std::int64_t requests = 0;
    std::int64_t failed = 0;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    double reportedUSD = 0;
    double estimatedUSD = 0;
    std::int64_t onDeviceRequests = 0;
    std::int64_t unknownCostRequests = 0;

    void add(const DiduzAI::UsageRecord& record);
    // failed / requests in [0, 1]; 0 without requests.
    double failureFraction() const;
    friend bool operator==(const UsageRow&, const UsageRow&) = default;
};

struct UsageReport {
    UsageRow total{"total", "", std::nullopt};
    std::vector<UsageRow> byProvider;  // most requests first, then label
    std::vector<UsageRow> byModel;     // the same order
    std::vector<UsageRow> byDay;       // newest day first

    // One pass over the records, in the order given, with day keys in `timeZoneID`. Provider lines are
    // one per provider kind (every custom endpoint shares the one "Custom endpoint" line); model lines
    // keep the endpoints apart.
    static UsageReport make(const std::vector<DiduzAI::UsageRecord>& records, std::string_view timeZoneID);
    // The Gregorian day key of an instant in the time zone, "%04d-%02d-%02d".
    static std::string dayKey(HalyxCore::Date instant, std::string_view timeZoneID);
    bool empty() const { return total.requests == 0; }
    friend bool operator==(const UsageReport&, const UsageReport&) = default;
};

}  // namespace AIModelsUI
