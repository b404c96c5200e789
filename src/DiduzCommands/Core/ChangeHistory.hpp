#pragma once

// A bounded, per-workbook log of committed changes: one record for each command run that moved a
// workbook's revision and for each edit the user made in a window. Shared by every executor of the
// command centre; one lock guards it and every operation holds it throughout.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCommands/Core/Actors.hpp"
#include "DiduzCommands/Core/JSONValue.hpp"
#include "DiduzCommands/Core/WorkbookHosting.hpp"

namespace DiduzCommands {

using WallTime = std::chrono::system_clock::time_point;

// ISO 8601 in UTC with whole seconds and "Z".
std::string isoDateText(WallTime time);
// The same form with the milliseconds after the seconds (2026-03-01T09:30:00.250Z).
std::string isoDateTextWithMilliseconds(WallTime time);
// Reads either form; digits of the fraction beyond the milliseconds are ignored.
std::optional<WallTime> isoDateFromText(std::string_view text);

struct ChangeRecord {
    std::int64_t sequence = 0;
    WallTime time;
    CommandActor actor;
    std::string command;
    std::string requestID;
    std::int64_t revisionBefore = 0;
    std::int64_t revisionAfter = 0;
    std::string summary;
    std::int64_t cellCount = 0;
    std::vector<std::string> structuralKinds;
    std::int64_t objectCount = 0;

    // All eleven members; reading requires every one (JSONDecodingError).
    JSONValue json() const;
    static ChangeRecord fromJSON(const JSONValue& json);
    friend bool operator==(const ChangeRecord&, const ChangeRecord&) = default;
};

class ChangeHistory {
  public:
    // A capacity below 1 keeps one record per workbook.
    explicit ChangeHistory(std::int64_t capacity = 500);

    // Appends a record with the workbook's next sequence number, ordered by revisionAfter, and trims the
    // oldest beyond the capacity. Returns the record as stored.
    ChangeRecord record(const WorkbookID& workbook, const CommandActor& actor, std::string command,
                        std::string requestID, std::int64_t revisionBefore, std::int64_t revisionAfter,
                        std::string summary, std::int64_t cellCount, std::vector<std::string> structuralKinds,
                        std::int64_t objectCount, WallTime time = std::chrono::system_clock::now());
    // Appends `r` as record() appends its record (the sequence number given here, the time cut to whole
    // seconds), for a caller that needs nothing back: the record is moved in, not copied.
    void add(const WorkbookID& workbook, ChangeRecord r);
    // The workbook's records in stored order; with a limit only the last `limit` (none for 0 or less).
    std::vector<ChangeRecord> records(const WorkbookID& workbook, std::optional<std::int64_t> limit = std::nullopt) const;
    // Drops the workbook's records and its counter (its next record is number 1 again).
    void forget(const WorkbookID& workbook);

    std::int64_t capacity() const { return capacity_; }

  private:
    // With the lock held: numbers `r`, stores it in order and trims; returns a copy when asked.
    std::optional<ChangeRecord> store(const WorkbookID& workbook, ChangeRecord r, bool copy);

    mutable std::mutex mutex_;
    std::int64_t capacity_;
    // A deque: a full ring drops its oldest record at every write, which a vector would pay for by moving
    // every other record.
    std::map<WorkbookID, std::deque<ChangeRecord>> rings_;
    std::map<WorkbookID, std::int64_t> counters_;
};

}  // namespace DiduzCommands
