/*
 * Stores usage records as lines of JSON in a file that is only appended to, and answers queries
 * from the records parsed into memory. append writes to the file alone; the queries call
 * refreshLocked, which reads just the bytes added since the last time, so lines written by another
 * ledger on the same file show up too. One mutex guards the read position, the parsed records and
 * the caches. Summaries and totals fold records together through UsageSummary::add, while the cost
 * and latency queries keep their last result for repeated calls.
 */
#include "DiduzAI/UsageLedger.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "DiduzAI/Detail/Files.hpp"
#include "HalyxCore/Errors/HalyxError.hpp"
#include "Platform/Calendar.hpp"
#include "Platform/FileSystemError.hpp"
#include "Platform/Json.hpp"
#include "Platform/UniqueFd.hpp"

namespace DiduzAI {

namespace J = Platform::Json;
using CostKind = UsageRecord::CostKind;
using Basis = HalyxCore::CostEstimate::Basis;

namespace {
// The order must follow the CostKind enumerators, because both conversions go through the
// position. The names are also the file format: after a rename, lines holding the old name no
// longer decode and are skipped.
constexpr std::array<std::string_view, 4> costKindNames{"reported", "estimated", "onDevice", "unavailable"};
}  // namespace

std::string_view rawValue(CostKind k) noexcept { return costKindNames[static_cast<std::size_t>(k)]; }
std::optional<CostKind> costKindFromRaw(std::string_view text) noexcept {
    for (std::size_t i = 0; i < costKindNames.size(); ++i)
        if (costKindNames[i] == text) return static_cast<CostKind>(i);
    return std::nullopt;
}

// Flattens the parts of a request into one record. Without usage the token counts stay unset,
// which keeps "not reported" apart from zero.
UsageRecord UsageRecord::make(Platform::Uuid id, HalyxCore::Date startedAt, const HalyxCore::ModelRef& model,
                              std::optional<std::string> reportedModel, const std::optional<HalyxCore::TokenUsage>& usage,
                              double durationSeconds, std::optional<double> timeToFirstTokenSeconds,
                              std::optional<double> tokensPerSecond, HalyxCore::StopReason stopReason,
                              std::optional<std::string> errorCategory, const HalyxCore::CostEstimate& cost,
                              bool carriedWorkbookData, std::optional<Platform::Uuid> disclosureID,
                              std::optional<std::string> purpose) {
    UsageRecord r;
    r.id = id;
    r.startedAt = startedAt;
    r.provider = model.provider;
    r.endpointID = model.endpointID;
    r.modelID = model.modelID;
    r.reportedModel = std::move(reportedModel);
    if (usage) {
        r.inputTokens = usage->inputTokens;
        r.outputTokens = usage->outputTokens;
        r.cachedInputTokens = usage->cachedInputTokens;
        r.cacheWriteTokens = usage->cacheWriteTokens;
        r.reasoningTokens = usage->reasoningTokens;
    }
    r.durationSeconds = durationSeconds;
    r.timeToFirstTokenSeconds = timeToFirstTokenSeconds;
    r.tokensPerSecond = tokensPerSecond;
    r.stopReason = stopReason;
    r.errorCategory = std::move(errorCategory);
    r.costUSD = cost.amountUSD;
    r.pricingAsOf = cost.pricingAsOf;
    switch (cost.basis) {
        case Basis::reportedByProvider: r.costKind = CostKind::reported; break;
        // An estimate without an amount is filed as unavailable, so that add counts it among the
        // requests of unknown cost instead of treating it as free.
        case Basis::estimatedFromUsage:
        case Basis::estimatedFromText: r.costKind = cost.amountUSD ? CostKind::estimated : CostKind::unavailable; break;
        case Basis::onDevice: r.costKind = CostKind::onDevice; break;
        case Basis::unavailable: r.costKind = CostKind::unavailable; break;
    }
    r.carriedWorkbookData = carriedWorkbookData;
    r.disclosureID = disclosureID;
    // The length limit is applied here and not when decoding, so a purpose read from the file is
    // taken as it stands.
    if (purpose) r.purpose = HalyxCore::prefixCharacters(*purpose, maxPurposeCharacters);
    return r;
}

nlohmann::json toJSON(const UsageRecord& r) {
    nlohmann::json j = {{"id", r.id.string()},
                        {"startedAt", Detail::iso8601(r.startedAt)},
                        {"provider", HalyxCore::rawValue(r.provider)},
                        {"modelID", r.modelID},
                        {"durationSeconds", r.durationSeconds},
                        {"stopReason", HalyxCore::rawValue(r.stopReason)},
                        {"costKind", rawValue(r.costKind)},
                        {"carriedWorkbookData", r.carriedWorkbookData}};
    // Fields without a value get no key, and the decoder leaves a field unset when its key is
    // absent, so unset values survive the round trip.
    const auto put = [&](const char* key, const auto& v) {
        if (v) j[key] = *v;
    };
    put("endpointID", r.endpointID);
    put("reportedModel", r.reportedModel);
    put("inputTokens", r.inputTokens);
    put("outputTokens", r.outputTokens);
    put("cachedInputTokens", r.cachedInputTokens);
    put("cacheWriteTokens", r.cacheWriteTokens);
    put("reasoningTokens", r.reasoningTokens);
    put("timeToFirstTokenSeconds", r.timeToFirstTokenSeconds);
    put("tokensPerSecond", r.tokensPerSecond);
    put("errorCategory", r.errorCategory);
    put("costUSD", r.costUSD);
    put("pricingAsOf", r.pricingAsOf);
    put("purpose", r.purpose);
    if (r.disclosureID) j["disclosureID"] = r.disclosureID->string();
    return j;
}

namespace {

// Relies on J::fail throwing, since the next statement dereferences the result.
Platform::Uuid uuid(const nlohmann::json& v) {
    const auto u = Platform::Uuid::fromString(J::getString(v));
    if (!u) J::fail("Attempted to decode UUID from invalid UUID string.");
    return *u;
}

}  // namespace

// A required member that can't be decoded raises an exception, which refreshLocked turns into one
// skipped line. Optional members may be absent and then stay unset.
UsageRecord decodeUsageRecord(const nlohmann::json& j) {
    UsageRecord r;
    r.id = uuid(J::member(j, "id"));
    r.startedAt = Detail::decodeISODate(J::member(j, "startedAt"));
    r.provider = J::getEnum<HalyxCore::ProviderKind>(J::member(j, "provider"), HalyxCore::providerKindFromRaw, "ProviderKind");
    r.modelID = J::getString(J::member(j, "modelID"));
    r.durationSeconds = J::getDouble(J::member(j, "durationSeconds"));
    r.stopReason = J::getEnum<HalyxCore::StopReason>(J::member(j, "stopReason"), HalyxCore::stopReasonFromRaw, "StopReason");
    r.costKind = J::getEnum<CostKind>(J::member(j, "costKind"), costKindFromRaw, "CostKind");
    r.carriedWorkbookData = J::getBool(J::member(j, "carriedWorkbookData"));
    const auto text = [&](const char* key, std::optional<std::string>& out) {
        if (const auto* v = J::optionalMember(j, key)) out = J::getString(*v);
    };
    const auto integer = [&](const char* key, std::optional<std::int64_t>& out) {
        if (const auto* v = J::optionalMember(j, key)) out = J::getInteger(*v);
    };
    const auto number = [&](const char* key, std::optional<double>& out) {
        if (const auto* v = J::optionalMember(j, key)) out = J::getDouble(*v);
    };
    text("endpointID", r.endpointID);
    text("reportedModel", r.reportedModel);
    integer("inputTokens", r.inputTokens);
    integer("outputTokens", r.outputTokens);
    integer("cachedInputTokens", r.cachedInputTokens);
    integer("cacheWriteTokens", r.cacheWriteTokens);
    integer("reasoningTokens", r.reasoningTokens);
    number("timeToFirstTokenSeconds", r.timeToFirstTokenSeconds);
    number("tokensPerSecond", r.tokensPerSecond);
    text("errorCategory", r.errorCategory);
    number("costUSD", r.costUSD);
    text("pricingAsOf", r.pricingAsOf);
    text("purpose", r.purpose);
    if (const auto* v = J::optionalMember(j, "disclosureID")) r.disclosureID = uuid(*v);
    return r;
}

// Absent parts stay empty but keep their bars, so a row with just a day gives that day followed by
// "||", and rows of different groupings don't collide. summary uses this text as its map key.
std::string UsageSummary::id() const {
    return day.value_or("") + "|" + (provider ? std::string(HalyxCore::rawValue(*provider)) : std::string()) + "|" +
           modelID.value_or("");
}

// Folds one record into the totals. Counts and tokens use saturating addition, so a huge value
// can't wrap them round to a negative number. Unreported tokens add zero, and a request with an
// error category counts both as a request and as a failed one.
void UsageSummary::add(const UsageRecord& r) {
    requests = Detail::saturatingAdd(requests, 1);
    if (r.errorCategory) failedRequests = Detail::saturatingAdd(failedRequests, 1);
    inputTokens = Detail::saturatingAdd(inputTokens, r.inputTokens.value_or(0));
    outputTokens = Detail::saturatingAdd(outputTokens, r.outputTokens.value_or(0));
    cachedInputTokens = Detail::saturatingAdd(cachedInputTokens, r.cachedInputTokens.value_or(0));
    durationSeconds += r.durationSeconds;
    // Reported and estimated money stay in separate sums. On-device requests add no cost and
    // aren't counted as unknown either.
    switch (r.costKind) {
        case CostKind::reported: reportedCostUSD += r.costUSD.value_or(0); break;
        case CostKind::estimated: estimatedCostUSD += r.costUSD.value_or(0); break;
        case CostKind::onDevice: break;
        case CostKind::unavailable: requestsWithUnknownCost = Detail::saturatingAdd(requestsWithUnknownCost, 1); break;
    }
}

nlohmann::json toJSON(const UsageSummary& s) {
    nlohmann::json j = {{"requests", s.requests},
                        {"failedRequests", s.failedRequests},
                        {"inputTokens", s.inputTokens},
                        {"outputTokens", s.outputTokens},
                        {"cachedInputTokens", s.cachedInputTokens},
                        {"durationSeconds", s.durationSeconds},
                        {"reportedCostUSD", s.reportedCostUSD},
                        {"estimatedCostUSD", s.estimatedCostUSD},
                        {"requestsWithUnknownCost", s.requestsWithUnknownCost}};
    if (s.day) j["day"] = *s.day;
    if (s.provider) j["provider"] = HalyxCore::rawValue(*s.provider);
    if (s.modelID) j["modelID"] = *s.modelID;
    return j;
}

// The three grouping fields may be absent, as they are in a grand total, while the counters are
// read as required members.
UsageSummary decodeUsageSummary(const nlohmann::json& j) {
    UsageSummary s;
    if (const auto* v = J::optionalMember(j, "day")) s.day = J::getString(*v);
    if (const auto* v = J::optionalMember(j, "provider"))
        s.provider = J::getEnum<HalyxCore::ProviderKind>(*v, HalyxCore::providerKindFromRaw, "ProviderKind");
    if (const auto* v = J::optionalMember(j, "modelID")) s.modelID = J::getString(*v);
    s.requests = J::getInteger(J::member(j, "requests"));
    s.failedRequests = J::getInteger(J::member(j, "failedRequests"));
    s.inputTokens = J::getInteger(J::member(j, "inputTokens"));
    s.outputTokens = J::getInteger(J::member(j, "outputTokens"));
    s.cachedInputTokens = J::getInteger(J::member(j, "cachedInputTokens"));
    s.durationSeconds = J::getDouble(J::member(j, "durationSeconds"));
    s.reportedCostUSD = J::getDouble(J::member(j, "reportedCostUSD"));
    s.estimatedCostUSD = J::getDouble(J::member(j, "estimatedCostUSD"));
    s.requestsWithUnknownCost = J::getInteger(J::member(j, "requestsWithUnknownCost"));
    return s;
}

// Either median can be missing while sampleCount is above zero, when the requests counted carried
// no such measurement.
nlohmann::json toJSON(const LatencyObservation& o) {
    nlohmann::json j = {{"sampleCount", o.sampleCount}};
    if (o.medianTokensPerSecond) j["medianTokensPerSecond"] = *o.medianTokensPerSecond;
    if (o.medianTimeToFirstToken) j["medianTimeToFirstToken"] = *o.medianTimeToFirstToken;
    return j;
}

LatencyObservation decodeLatencyObservation(const nlohmann::json& j) {
    LatencyObservation o;
    o.sampleCount = J::getInteger(J::member(j, "sampleCount"));
    if (const auto* v = J::optionalMember(j, "medianTokensPerSecond")) o.medianTokensPerSecond = J::getDouble(*v);
    if (const auto* v = J::optionalMember(j, "medianTimeToFirstToken")) o.medianTimeToFirstToken = J::getDouble(*v);
    return o;
}

// Touches no file: append creates it when needed, and a query reads it.
UsageLedger::UsageLedger(std::filesystem::path directory, std::string timeZoneID)
    : fileURL_(std::move(directory) / fileName), timeZoneID_(std::move(timeZoneID)) {}

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, int error) {
    throw Platform::FileSystemError(path, error);
}

// write may take only part of the bytes, so the loop continues with the rest: if it takes 60 of
// 100, the next call gets the last 40. A call interrupted by a signal is repeated.
void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(path, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

// The line is built before the lock is taken, so a record that fails to serialise leaves the file
// alone and the lock covers file work only. The records in memory aren't updated here; the next
// query picks the line up from the file.
void UsageLedger::append(const UsageRecord& record) {
    const std::string line = Detail::dump(toJSON(record)) + "\n";
    std::lock_guard lock(lock_);
    const auto folder = fileURL_.parent_path();
    std::error_code ec;
    // Permissions are narrowed to the owner just for a folder created here; an existing one is
    // left as it is.
    if (!std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec) throw Platform::FileSystemError(folder, ec.value());
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    }
    // Created owner-only from its first byte; every write lands at the end.
    Platform::UniqueFd fd(::open(fileURL_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) fail(fileURL_, errno);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) fail(fileURL_, errno);
    std::string out;
    // An empty file has no last byte to examine. This look at the end is why the file is opened
    // for reading as well as appending.
    if (st.st_size > 0) {
        // A line that an earlier failed write left incomplete is ended first, so that it loses only itself.
        char last = '\n';
        // A read that returns no byte does not set errno, and EIO then gives the error a code.
        if (::pread(fd.get(), &last, 1, st.st_size - 1) != 1) fail(fileURL_, errno ? errno : EIO);
        if (last != '\n') out = "\n";
    }
    // If the file ends in a broken piece, the buffer holds a line feed, the record and its own
    // line feed. The piece becomes a line by itself, which refreshLocked skips when it does not
    // decode.
    out += line;
    writeAll(fd.get(), out, fileURL_);
}

// Brings tail_ up to date with the file; the caller must hold lock_. Because parsing resumes at
// parsedBytes, a call costs only as much as was appended since the last one.
void UsageLedger::refreshLocked() {
    struct stat st{};
    // A file that can't be examined, for instance because it was deleted, counts as an empty
    // history, and records parsed earlier are dropped.
    if (::stat(fileURL_.c_str(), &st) != 0) {
        tail_ = Tail{};
        return;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Another device or inode means the file was replaced, and a smaller size means it was cut
    // short. In both cases the old offset and records no longer match it, so reading starts again
    // from zero.
    if (st.st_dev != tail_.device || st.st_ino != tail_.inode || size < tail_.parsedBytes) {
        tail_ = Tail{};
        tail_.device = st.st_dev;
        tail_.inode = st.st_ino;
    }
    // Without new bytes the records and the caches stay valid as they are.
    if (size == tail_.parsedBytes) return;
    Platform::UniqueFd fd(::open(fileURL_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return;
    // The buffer covers the file up to the size seen above; bytes appended in the meantime wait
    // for the next refresh.
    std::string bytes(size - tail_.parsedBytes, '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::pread(fd.get(), bytes.data() + have, bytes.size() - have,
                                  static_cast<off_t>(tail_.parsedBytes + have));
        if (n < 0 && errno == EINTR) continue;
        // End of file or an error ends the reading, and the bytes received so far are still
        // parsed.
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    std::size_t start = 0;
    // Only lines closed by a line feed are taken. With parsedBytes at 100 and 50 new bytes whose
    // last line feed is at offset 39, start ends at 40 and parsedBytes becomes 140; the remaining
    // 10 bytes are read again next time.
    for (std::size_t nl = bytes.find('\n'); nl != std::string::npos; nl = bytes.find('\n', start)) {
        const std::string_view line(bytes.data() + start, nl - start);
        start = nl + 1;
        if (line.empty()) continue;
        const auto j = Detail::parseJSON(line);
        if (!j) continue;
        try {
            tail_.records.push_back(decodeUsageRecord(*j));
        } catch (const std::exception&) {  // a line that is not a record is skipped alone
            continue;
        }
        const auto& r = tail_.records.back();
        // Positions are stored instead of pointers because the vector may move its elements as it
        // grows. Failed requests are left out, so they don't affect the latency figures.
        if (!r.errorCategory) tail_.successes[r.model()].push_back(tail_.records.size() - 1);
        // Comparing each record with the one before it is enough to detect disorder. Once cleared,
        // the flag stays so until tail_ is reset, and knownCostSince gives up its binary search.
        if (tail_.records.size() > 1 && r.startedAt < tail_.records[tail_.records.size() - 2].startedAt) tail_.ordered = false;
    }
    // An unfinished last line stays unread until a line feed completes it.
    tail_.parsedBytes += start;
    // The medians may have changed with the new lines. The cached cost sum can stay, because
    // knownCostSince adds the new records to it.
    tail_.latency.reset();
}

// The range includes from and excludes to, so two ranges that meet at an instant never share a
// record. An unset bound leaves that side open.
std::vector<UsageRecord> UsageLedger::records(Bound from, Bound to) {
    std::lock_guard lock(lock_);
    refreshLocked();
    std::vector<UsageRecord> out;
    for (const auto& r : tail_.records)
        if ((!from || r.startedAt >= *from) && (!to || r.startedAt < *to)) out.push_back(r);
    return out;
}

// Gives the calendar day in the ledger's time zone, so the same instant can fall on different days
// in ledgers with different zones.
std::string UsageLedger::day(HalyxCore::Date instant) const {
    const auto fields = Platform::civilFields(Platform::Instant(instant), timeZoneID_);
    // Pads with zeros on the left and keeps a minus sign in front: 5 at width 2 gives "05", and
    // -44 at width 4 gives "-0044".
    const auto pad = [](std::int64_t v, int width) {
        std::string s = std::to_string(v < 0 ? -v : v);
        if (s.size() < static_cast<std::size_t>(width)) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
        return v < 0 ? "-" + s : s;
    };
    if (!fields) return "0000-00-00";
    return pad(fields->year, 4) + "-" + pad(fields->month, 2) + "-" + pad(fields->day, 2);
}

// records() takes and releases the lock itself, so this method must not hold it. The grouping then
// works on copies, without blocking other callers.
std::vector<UsageSummary> UsageLedger::summary(Grouping by, Bound from, Bound to) {
    std::map<std::string, UsageSummary> groups;
    for (const auto& r : records(from, to)) {
        UsageSummary t;
        // Only the fields being grouped by are filled in, so records that agree on them get the
        // same id. Grouping by model also sets the provider, which keeps equal model names of two
        // providers apart.
        if (by == Grouping::day || by == Grouping::dayProviderModel) t.day = day(r.startedAt);
        if (by != Grouping::day) t.provider = r.provider;
        if (by == Grouping::model || by == Grouping::dayProviderModel) t.modelID = r.modelID;
        // The blank row is inserted only for a new id; in both cases the iterator points at the
        // group to add to.
        auto [it, fresh] = groups.try_emplace(t.id(), t);
        it->second.add(r);
    }
    std::vector<UsageSummary> out;
    out.reserve(groups.size());
    // The map is ordered by id, and ids begin with the day, so rows grouped by day come out in the
    // order of their day texts.
    for (auto& [id, s] : groups) out.push_back(std::move(s));
    return out;
}

// Adds the records up under the lock, without the copies that records() makes, and uses the same
// half-open range.
UsageSummary UsageLedger::total(Bound from, Bound to) {
    std::lock_guard lock(lock_);
    refreshLocked();
    UsageSummary s;
    for (const auto& r : tail_.records)
        if ((!from || r.startedAt >= *from) && (!to || r.startedAt < *to)) s.add(r);
    return s;
}

// Sums reported and estimated costs from an instant onwards. Calls that repeat the same instant
// add only the records that arrived since the previous call.
double UsageLedger::knownCostSince(HalyxCore::Date from) {
    std::lock_guard lock(lock_);
    refreshLocked();
    const auto& all = tail_.records;
    // On-device and unavailable records contribute zero even if they carry an amount, in line with
    // UsageSummary::add.
    const auto known = [](const UsageRecord& r) {
        const bool counted = r.costKind == UsageRecord::CostKind::reported || r.costKind == UsageRecord::CostKind::estimated;
        return counted ? r.costUSD.value_or(0) : 0.0;
    };
    // Binary search needs ascending start times, so an unordered history is scanned in full and
    // nothing is cached.
    if (!tail_.ordered) {
        double sum = 0;
        for (const auto& r : all)
            if (r.startedAt >= from) sum += known(r);
        return sum;
    }
    // The cached sum belongs to one start instant. For another one the search finds the first
    // record at or after it, and the sum starts again from zero there.
    if (!tail_.since || tail_.since->from != from || tail_.since->next > all.size()) {
        const auto first = std::lower_bound(all.begin(), all.end(), from,
                                            [](const UsageRecord& r, HalyxCore::Date d) { return r.startedAt < d; });
        tail_.since = Tail::Since{from, static_cast<std::size_t>(first - all.begin()), 0.0};
    }
    auto& since = *tail_.since;
    // next marks the first record not yet summed: after 10 records, two more appended mean that
    // only indices 10 and 11 are visited.
    for (; since.next < all.size(); ++since.next)
        if (all[since.next].startedAt >= from) since.sum += known(all[since.next]);
    return since.sum;
}

namespace {

// Taken by value because sorting reorders the list. An odd count gives the middle value, an even
// one the mean of the middle two: 1, 2, 4, 9 gives (2 + 4) * 0.5 = 3. An empty list gives nothing.
std::optional<double> median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

}  // namespace

// Works out medians over each model's latest successful requests, at most lastRequests of them. A
// negative limit acts as zero, and models then appear with a sample count of 0 and no medians.
std::unordered_map<HalyxCore::ModelRef, LatencyObservation> UsageLedger::latencyObservations(std::int64_t lastRequests) {
    const std::size_t n = static_cast<std::size_t>(std::max<std::int64_t>(0, lastRequests));
    std::unordered_map<HalyxCore::ModelRef, LatencyObservation> out;
    std::lock_guard lock(lock_);
    refreshLocked();
    // One result is kept, for the limit last asked for. Another limit computes afresh and replaces
    // it, and refreshLocked drops it when it reads new bytes.
    if (tail_.latency && tail_.latency->first == lastRequests) return tail_.latency->second;
    for (const auto& [model, positions] : tail_.successes) {
        const std::size_t take = std::min(n, positions.size());
        std::vector<double> speeds, firsts;
        // Positions are in file order, so the last ones are the latest appended: with 8 positions
        // and a limit of 5, the loop runs over 3 to 7.
        for (std::size_t i = positions.size() - take; i < positions.size(); ++i) {
            const auto& r = tail_.records[positions[i]];
            if (r.tokensPerSecond) speeds.push_back(*r.tokensPerSecond);
            if (r.timeToFirstTokenSeconds) firsts.push_back(*r.timeToFirstTokenSeconds);
        }
        // The count is of the requests looked at, not of the measurements, so a median may rest on
        // fewer values than sampleCount.
        out[model] = {median(std::move(speeds)), median(std::move(firsts)), static_cast<std::int64_t>(take)};
    }
    tail_.latency.emplace(lastRequests, out);
    return out;
}

}  // namespace DiduzAI
