/*
 * Keeps a bounded list of change records per workbook in memory and converts records to and from
 * JSON. Both record and add take the mutex and hand over to store, which numbers the record, cuts
 * its time to milliseconds, files it by revision and drops the oldest entries beyond the capacity.
 * Readers get copies, so they hold no reference into the guarded lists. The date functions at the
 * top define the text form that the JSON conversion writes and reads.
 */
#include "DiduzCommands/Core/ChangeHistory.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace DiduzCommands {

std::string isoDateText(WallTime time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    // The variant with a caller-supplied buffer is used, so concurrent calls do not share a
    // result.
    gmtime_r(&seconds, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

std::string isoDateTextWithMilliseconds(WallTime time) {
    const auto since = time.time_since_epoch();
    // Rounding down both times keeps the fraction between 0 and 999 even before 1970: -1 ms lies
    // in second -1, and -1 - (-1000) gives 999.
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(since) - std::chrono::floor<std::chrono::seconds>(since);
    std::string text = isoDateText(std::chrono::floor<std::chrono::seconds>(time));
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis.count()));
    // Goes in before the final Z, so "12:30:05Z" becomes "12:30:05.042Z".
    text.insert(text.size() - 1, fraction);
    return text;
}

// Reads the two forms written above, with or without a fraction, and gives nullopt when the layout
// differs. Offsets other than Z are not accepted. The length check comes first because the fixed
// positions are read right after it.
std::optional<WallTime> isoDateFromText(std::string_view text) {
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text.back() != 'Z') {
        return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int v = 0;
        auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + length, v);
        // The number must fill its whole field: "7-" stops after one character and is rejected.
        if (ec != std::errc() || end != text.data() + at + length) return std::nullopt;
        return v;
    };
    auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
         s = number(17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    int millis = 0;
    if (text.size() > 20) {
        // The shortest fraction is a point, one digit and the Z, 22 characters in all, so "05.Z"
        // fails.
        if (text[19] != '.' || text.size() < 22) return std::nullopt;
        for (std::size_t at = 20; at + 1 < text.size(); ++at) {
            if (text[at] < '0' || text[at] > '9') return std::nullopt;
            // The first three digits weigh 100, 10 and 1, so ".5" is 500 ms and ".1239" is 123 ms.
            // Later digits are checked but do not count.
            if (at < 23) millis += (text[at] - '0') * (at == 20 ? 100 : at == 21 ? 10 : 1);
        }
    }
    std::tm utc{};
    // std::tm counts years from 1900 and months from 0.
    utc.tm_year = *y - 1900;
    utc.tm_mon = *mo - 1;
    utc.tm_mday = *d;
    utc.tm_hour = *h;
    utc.tm_min = *mi;
    utc.tm_sec = *s;
    // timegm takes the fields as UTC; mktime would apply the local time zone and shift the result.
    return std::chrono::system_clock::from_time_t(timegm(&utc)) + std::chrono::milliseconds(millis);
}

JSONValue ChangeRecord::json() const {
    JSONValue::Array kinds(structuralKinds.begin(), structuralKinds.end());
    return JSONValue::object({{"sequence", JSONValue(sequence)},
                              {"time", isoDateTextWithMilliseconds(time)},
                              {"actor", actor.json()},
                              {"command", command},
                              {"requestID", requestID},
                              {"revisionBefore", JSONValue(revisionBefore)},
                              {"revisionAfter", JSONValue(revisionAfter)},
                              {"summary", summary},
                              {"cellCount", JSONValue(cellCount)},
                              {"structuralKinds", JSONValue(std::move(kinds))},
                              {"objectCount", JSONValue(objectCount)}});
}

// Checks that all keys are present before reading any value, so a missing key is reported ahead of
// a wrong type elsewhere. Keys that are not listed are ignored.
ChangeRecord ChangeRecord::fromJSON(const JSONValue& json) {
    using K = JSONDecodingError::Kind;
    if (!json.isObject()) throw JSONDecodingError(K::typeMismatch, {}, "Expected an object.");
    for (const char* key : {"sequence", "time", "actor", "command", "requestID", "revisionBefore", "revisionAfter",
                            "summary", "cellCount", "structuralKinds", "objectCount"}) {
        if (!json.contains(key)) throw JSONDecodingError(K::keyNotFound, {}, std::string("No value for key ") + key + ".", key);
    }
    const auto integer = [&](const char* key) {
        auto v = json[key].intValue();
        if (!v) throw JSONDecodingError(K::typeMismatch, {std::string(key)}, "Expected an integer.");
        return *v;
    };
    const auto text = [&](const char* key) {
        const std::string* s = json[key].stringValue();
        if (!s) throw JSONDecodingError(K::typeMismatch, {std::string(key)}, "Expected a string.");
        return *s;
    };
    ChangeRecord r;
    r.sequence = integer("sequence");
    auto time = isoDateFromText(text("time"));
    // Text that is not a date counts as corrupted data, while a time that is not a string has
    // already failed in text() as a type mismatch.
    if (!time) throw JSONDecodingError(K::dataCorrupted, {std::string("time")}, "Expected an ISO 8601 date.");
    r.time = *time;
    r.actor = CommandActor::fromJSON(json["actor"]);
    r.command = text("command");
    r.requestID = text("requestID");
    r.revisionBefore = integer("revisionBefore");
    r.revisionAfter = integer("revisionAfter");
    r.summary = text("summary");
    r.cellCount = integer("cellCount");
    const JSONValue::Array* kinds = json["structuralKinds"].arrayValue();
    if (!kinds) throw JSONDecodingError(K::typeMismatch, {std::string("structuralKinds")}, "Expected an array.");
    for (const auto& k : *kinds) {
        if (!k.isString()) throw JSONDecodingError(K::typeMismatch, {std::string("structuralKinds")}, "Expected strings.");
        r.structuralKinds.push_back(*k.stringValue());
    }
    r.objectCount = integer("objectCount");
    return r;
}

// A capacity of zero or less becomes 1, so a workbook's list keeps at least one record.
ChangeHistory::ChangeHistory(std::int64_t capacity) : capacity_(std::max<std::int64_t>(1, capacity)) {}

ChangeRecord ChangeHistory::record(const WorkbookID& workbook, const CommandActor& actor, std::string command,
                                   std::string requestID, std::int64_t revisionBefore, std::int64_t revisionAfter,
                                   std::string summary, std::int64_t cellCount,
                                   std::vector<std::string> structuralKinds, std::int64_t objectCount,
                                   WallTime time) {
    std::lock_guard guard(mutex_);
    // The 0 is a placeholder for the sequence that store assigns. Dereferencing the result relies
    // on passing true, which makes store return a copy.
    return *store(workbook,
                  {0, time, actor, std::move(command), std::move(requestID), revisionBefore, revisionAfter,
                   std::move(summary), cellCount, std::move(structuralKinds), objectCount},
                  true);
}

// Takes a finished record, but the sequence it carries is replaced by this history's own next
// number.
void ChangeHistory::add(const WorkbookID& workbook, ChangeRecord r) {
    std::lock_guard guard(mutex_);
    store(workbook, std::move(r), false);
}

// The caller must hold mutex_; locking here as well would block, since record and add already have
// it.
std::optional<ChangeRecord> ChangeHistory::store(const WorkbookID& workbook, ChangeRecord r, bool copy) {
    // The counter is separate from the list, so numbers go on rising after old records have been
    // dropped.
    r.sequence = ++counters_[workbook];
    // To the millisecond, as the record's JSON form writes it, so that it reads back unchanged.
    r.time = std::chrono::floor<std::chrono::milliseconds>(r.time);
    std::optional<ChangeRecord> stored;
    // Copied after the sequence and time are final and before r is moved into the list. A copy
    // also survives if the trimming below removes the record itself.
    if (copy) stored = r;
    auto& list = rings_[workbook];
    // Searches from the back, where a new revision normally belongs, so the usual case takes no
    // steps. Putting 4 into 3, 5 gives 3, 4, 5, and a record with an equal revision goes after
    // those already there. Sequence numbers can therefore be out of order in the list.
    auto at = list.end();
    while (at != list.begin() && std::prev(at)->revisionAfter > r.revisionAfter) --at;
    list.insert(at, std::move(r));
    if (static_cast<std::int64_t>(list.size()) > capacity_) {
        // The front holds the lowest revisions, so those go first.
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - capacity_));
    }
    return stored;
}

// Returns the records in list order, lowest revision first. Without a limit all are returned; a
// limit of zero or less, or an unknown workbook, gives an empty list.
std::vector<ChangeRecord> ChangeHistory::records(const WorkbookID& workbook, std::optional<std::int64_t> limit) const {
    std::lock_guard guard(mutex_);
    auto it = rings_.find(workbook);
    if (it == rings_.end()) return {};
    const auto& list = it->second;
    if (!limit) return {list.begin(), list.end()};
    if (*limit <= 0) return {};
    // Takes from the end: 10 records with a limit of 3 give the last three, and a limit of 50
    // gives all 10.
    const auto keep = std::min<std::size_t>(list.size(), static_cast<std::size_t>(*limit));
    return {list.end() - static_cast<std::ptrdiff_t>(keep), list.end()};
}

// Drops the counter along with the records, so the same workbook id starts again at sequence 1.
void ChangeHistory::forget(const WorkbookID& workbook) {
    std::lock_guard guard(mutex_);
    rings_.erase(workbook);
    counters_.erase(workbook);
}

}  // namespace DiduzCommands
