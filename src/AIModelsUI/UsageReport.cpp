/*
 * Sums usage records into a report and works out the instant at which a period begins.
 * UsageReport::make goes over the records once, adding each to the total and to one row in each of
 * three maps, keyed by provider, model and day, and then moves the rows into sorted vectors. All
 * rows take their figures through UsageRow::add, so the total and the groups count by the same
 * rules. Time zone work goes through Platform's civil fields, and each conversion can fail, which
 * callers here handle without dropping a record.
 */
#include "AIModelsUI/UsageReport.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "AIModelsUI/Format.hpp"
#include "Platform/Calendar.hpp"

namespace AIModelsUI {

namespace {

struct PeriodInfo {
    UsagePeriod period;
    std::string_view raw, title;
    int daysBack;  // -1: no start
};
// info() indexes this table by the number of the period, so the rows must keep the enum's order.
// The current day counts as part of the period, which is why "7 days" goes back 6 and "30 days"
// goes back 29.
constexpr PeriodInfo periods[] = {
    {UsagePeriod::today, "today", "Today", 0},
    {UsagePeriod::week, "week", "7 days", 6},
    {UsagePeriod::month, "month", "30 days", 29},
    {UsagePeriod::all, "all", "All", -1},
};

const PeriodInfo& info(UsagePeriod p) { return periods[static_cast<int>(p)]; }

// Token counts from outside: a negative or absent count adds nothing, sums stop at the largest count.
void addTokens(std::int64_t& sum, const std::optional<std::int64_t>& n) {
    if (n && *n > 0) sum = AIFormat::saturatingAdd(sum, *n);
}

// Costs from outside: absent, negative or not finite adds nothing; a sum that would overflow stays at
// the largest finite value.
void addCost(double& sum, const std::optional<double>& usd) {
    if (!usd || !std::isfinite(*usd) || *usd < 0) return;
    const double next = sum + *usd;
    sum = std::isfinite(next) ? next : std::numeric_limits<double>::max();
}

void increment(std::int64_t& n) { n = AIFormat::saturatingAdd(n, 1); }

// Empties the rows out of the map, which must not be read afterwards. Equal request counts fall
// back to the label and then to the id. Ids are the map's unique keys, so the result does not
// depend on hash order.
std::vector<UsageRow> sortedByRequests(std::unordered_map<std::string, UsageRow>& map) {
    std::vector<UsageRow> out;
    out.reserve(map.size());
    for (auto& [key, row] : map) out.push_back(std::move(row));
    std::sort(out.begin(), out.end(), [](const UsageRow& a, const UsageRow& b) {
        if (a.requests != b.requests) return a.requests > b.requests;
        if (a.label != b.label) return a.label < b.label;
        return a.id < b.id;
    });
    return out;
}

// Finds or creates the row of a key. The label and provider come from the first record with that
// key, and later ones are ignored. The key is copied into the row's id before it is moved into the
// map. The reference points into the map.
UsageRow& lineFor(std::unordered_map<std::string, UsageRow>& map, std::string key, std::string_view label,
                  std::optional<HalyxCore::ProviderKind> provider) {
    auto it = map.find(key);
    if (it != map.end()) return it->second;
    UsageRow row;
    row.id = key;
    row.label = std::string(label);
    row.provider = provider;
    return map.emplace(std::move(key), std::move(row)).first->second;
}

}  // namespace

std::string_view rawValue(UsagePeriod p) { return info(p).raw; }

std::optional<UsagePeriod> usagePeriodFromRaw(std::string_view text) {
    for (const auto& p : periods)
        if (p.raw == text) return p.period;
    return std::nullopt;
}

std::string_view titleKey(UsagePeriod p) { return info(p).title; }

std::optional<std::chrono::system_clock::time_point> periodStart(UsagePeriod p, std::chrono::system_clock::time_point now,
                                                                 std::string_view timeZoneID) {
    const int back = info(p).daysBack;
    // An empty result means either a period without a start or a failed time zone conversion, and
    // the caller cannot tell the two apart.
    if (back < 0) return std::nullopt;
    auto fields = Platform::civilFields(now, timeZoneID);
    if (!fields) return std::nullopt;
    // On 3 March 2025 the week period gives day −3, which stands for 25 February.
    fields->day -= back;  // rolls over months and years
    fields->hour = fields->minute = fields->second = fields->nanosecond = 0;
    const auto start = Platform::instantFromCivil(*fields, timeZoneID);
    if (!start) return std::nullopt;
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(*start);
}

void UsageRow::add(const DiduzAI::UsageRecord& r) {
    using Kind = DiduzAI::UsageRecord::CostKind;
    // A failed request also counts as a request, and its tokens and cost are still added, so
    // failed never exceeds requests in a row filled only through here.
    increment(requests);
    if (r.errorCategory) increment(failed);
    addTokens(inputTokens, r.inputTokens);
    addTokens(outputTokens, r.outputTokens);
    // Reported and estimated money stay in separate sums. The other two kinds only count the
    // request, and any cost in the record is ignored.
    switch (r.costKind) {
        case Kind::reported: addCost(reportedUSD, r.costUSD); break;
        case Kind::estimated: addCost(estimatedUSD, r.costUSD); break;
        case Kind::onDevice: increment(onDeviceRequests); break;
        case Kind::unavailable: increment(unknownCostRequests); break;
    }
}

double UsageRow::failureFraction() const {
    if (requests <= 0) return 0;
    return AIFormat::clampFraction(static_cast<double>(failed) / static_cast<double>(requests));
}

std::string UsageReport::dayKey(HalyxCore::Date instant, std::string_view timeZoneID) {
    const auto f = Platform::civilFields(instant, timeZoneID);
    char buffer[48];
    // A failed conversion gives "0000-00-00", so such records gather in one row that sorts after
    // the real days. The zero padding is what lets text order stand for date order.
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(f ? f->year : 0),
                  static_cast<long long>(f ? f->month : 0), static_cast<long long>(f ? f->day : 0));
    return buffer;
}

UsageReport UsageReport::make(const std::vector<DiduzAI::UsageRecord>& records, std::string_view timeZoneID) {
    UsageReport report;
    std::unordered_map<std::string, UsageRow> providers, models, days;
    // Records of one day usually follow one another: the day's bounds are kept so most records need no
    // calendar conversion.
    HalyxCore::Date dayBegin{}, dayEnd{};
    std::string dayText;
    for (const auto& r : records) {
        report.total.add(r);
        lineFor(providers, std::string(HalyxCore::rawValue(r.provider)), HalyxCore::displayName(r.provider),
                r.provider)
            .add(r);
        // The row is keyed by the full model id but labelled with modelID alone, so two rows may
        // show the same label.
        lineFor(models, r.model().id(), r.modelID, r.provider).add(r);
        // The kept span includes its begin and excludes its end, so a record exactly at the next
        // midnight is converted again. Records out of order remain correct and only cost more
        // conversions.
        if (dayText.empty() || r.startedAt < dayBegin || r.startedAt >= dayEnd) {
            dayText = dayKey(r.startedAt, timeZoneID);
            auto f = Platform::civilFields(r.startedAt, timeZoneID);
            if (f) {
                f->hour = f->minute = f->second = f->nanosecond = 0;
                auto begin = Platform::instantFromCivil(*f, timeZoneID);
                // The end is the next calendar midnight, not 24 hours later, so a day with a clock
                // change keeps its true length. Day 32 of January stands for 1 February.
                f->day += 1;
                auto end = Platform::instantFromCivil(*f, timeZoneID);
                if (begin && end) {
                    dayBegin = std::chrono::time_point_cast<HalyxCore::Date::duration>(*begin);
                    dayEnd = std::chrono::time_point_cast<HalyxCore::Date::duration>(*end);
                } else {
                    dayBegin = dayEnd = r.startedAt;  // no span: the next record converts again
                }
            } else {
                // Equal bounds hold no instant, so a time zone that cannot be converted is tried
                // again for each record.
                dayBegin = dayEnd = r.startedAt;
            }
        }
        // The day serves as both key and label, and there is no provider because one day can mix
        // several.
        lineFor(days, dayText, dayText, std::nullopt).add(r);
    }
    report.byProvider = sortedByRequests(providers);
    report.byModel = sortedByRequests(models);
    for (auto& [key, row] : days) report.byDay.push_back(std::move(row));
    // Day ids are unique, so comparing them alone settles the order.
    std::sort(report.byDay.begin(), report.byDay.end(), [](const UsageRow& a, const UsageRow& b) { return a.id > b.id; });
    return report;
}

}  // namespace AIModelsUI
