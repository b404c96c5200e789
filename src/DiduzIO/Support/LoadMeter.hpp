#pragma once

// The accountant of one load: charges cells, estimated memory, cell text and declared text
// repetition against the load budget, and polls cancellation. Confined to the loading thread; parts read
// on other threads have meters of their own (part()), whose charges the load's meter takes over later.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "DiduzIO/LoadBudget.hpp"
#include "DiduzIO/LoadCancellation.hpp"

namespace DiduzIO {

class LoadMeter {
  public:
    LoadMeter(LoadBudget budget, std::int64_t sourceBytes, LoadCancellationPtr cancellation = nullptr)
        : budget_(budget),
          sourceBytes_(sourceBytes),
          cancellation_(std::move(cancellation)),
          quietBytes_(quietLimit(budget_, sourceBytes_)) {}

    // What the meters of parts read at once (part()) take in all, in steps, against what the load's totals
    // left when the parts began (open()); `abandoned` stops them when they next poll cancellation.
    struct Pool {
        std::atomic<std::int64_t> cells{0}, bytes{0};
        std::int64_t maxCells = 0, maxBytes = 0;
        std::atomic<bool> abandoned{false};
    };
    // Sets the pool's limits: the cells and estimated bytes this meter's totals leave below what passes
    // every check for sure (the cell limit, and the quiet limit of the estimate).
    void open(Pool& pool) const {
        pool.maxCells = budget_.maxCells - cells_;
        pool.maxBytes = quietBytes_ - estimatedBytes_;
    }
    // A meter of the same budget, source size and cancellation for a part read beside others, its totals at
    // zero. It checks its charges as this one does and takes them from `pool` as well; one that the pool
    // cannot give throws DiduzIOError.cancelled, as does a poll of cancellation once the pool is abandoned.
    // Neither error is the load's: the part is then read again with this meter.
    LoadMeter part(Pool& pool) const {
        LoadMeter m(budget_, sourceBytes_, cancellation_);
        m.pool_ = &pool;
        return m;
    }
    // Takes over the totals of `part`, as if its charges had been made here after those made so far, and
    // returns true when they pass every check; false, changing nothing, when they would not (charged here
    // one by one, they would then have failed at some charge).
    bool absorb(const LoadMeter& part);

    const LoadBudget& budget() const { return budget_; }
    std::int64_t sourceBytes() const { return sourceBytes_; }
    const LoadCancellationPtr& cancellation() const { return cancellation_; }
    std::int64_t cells() const { return cells_; }
    std::int64_t estimatedBytes() const { return estimatedBytes_; }
    std::int64_t ticks() const { return ticks_; }
    std::int64_t repeatedText() const { return repeatedText_; }

    // Admits `count` cells charged at `bytesEach` (LoadBudget::bytesPerValueCell or bytesPerFormulaCell).
    void addCells(std::int64_t count, std::int64_t bytesEach) {
        std::int64_t total;
        if (count < 0 || __builtin_add_overflow(cells_, count, &total) || total > budget_.maxCells)
            throwCells();
        cells_ = total;
        if (pool_ && cells_ > heldCells_) hold();
        std::int64_t bytes;
        if (__builtin_mul_overflow(count, bytesEach, &bytes))
            bytes = std::numeric_limits<std::int64_t>::max();
        addBytes(bytes);
    }
    // Admits `count` cells and `bytes` estimated bytes at once when the totals pass every check, and
    // returns false, changing nothing, when they would not. The checks only ever turn from passing to
    // failing as the totals grow, so charging the same amounts in pieces would have passed them all.
    bool tryAddBulk(std::int64_t count, std::int64_t bytes) {
        std::int64_t cells, estimated;
        if (count < 0 || bytes < 0 || __builtin_add_overflow(cells_, count, &cells) ||
            cells > budget_.maxCells || __builtin_add_overflow(estimatedBytes_, bytes, &estimated))
            return false;
        if (estimated > quietBytes_) {
            if (estimated > budget_.maxEstimatedBytes) return false;
            if (sourceBytes_ > 0 && estimated > budget_.expansionAllowanceBytes &&
                static_cast<double>(estimated) >
                    static_cast<double>(sourceBytes_) * budget_.maxExpansionRatio)
                return false;
        }
        if (pool_ && (cells > heldCells_ || estimated > heldBytes_) && !tryHold(cells, estimated)) return false;
        cells_ = cells;
        estimatedBytes_ = estimated;
        return true;
    }
    // Charges estimated bytes (saturating).
    void addBytes(std::int64_t bytes) {
        if (bytes > 0 && __builtin_add_overflow(estimatedBytes_, bytes, &estimatedBytes_))
            estimatedBytes_ = std::numeric_limits<std::int64_t>::max();
        if (pool_ && estimatedBytes_ > heldBytes_) hold();
        checkBudget();
    }
    // The bytes a cell text of `byteCount` UTF-8 bytes is charged: shorter texts cost nothing beyond
    // their cell.
    static std::int64_t chargedTextBytes(std::int64_t byteCount) { return byteCount >= 16 ? byteCount : 0; }
    // Checks one cell's UTF-8 size and charges it when it is 16 bytes or more.
    void addCellText(std::int64_t byteCount) {
        if (byteCount > budget_.maxCellTextBytes) throwCellText();
        if (const std::int64_t charged = chargedTextBytes(byteCount)) addBytes(charged);
    }
    // One unit of work; cancellation is polled every 256 ticks.
    void tick() {
        if (++ticks_ % 256 == 0) checkCancelled();
    }
    // Charges declared repetition (runs of repeated spaces and the like).
    void addRepeatedText(std::int64_t bytes);
    // Throws DiduzIOError.cancelled when the token is set.
    void checkCancelled() const;

    // A size for messages: "%.1f GB" from 1 GiB, else whole MiB (at least 1) and " MB".
    static std::string megabytes(std::int64_t bytes);
    // The size of the file at the path; 0 when it cannot be read.
    static std::int64_t fileSize(const std::filesystem::path& url);

  private:
    void checkBudget() const {
        if (estimatedBytes_ <= quietBytes_) return;
        if (estimatedBytes_ > budget_.maxEstimatedBytes) throwMemory();
        if (sourceBytes_ > 0 && estimatedBytes_ > budget_.expansionAllowanceBytes &&
            static_cast<double>(estimatedBytes_) >
                static_cast<double>(sourceBytes_) * budget_.maxExpansionRatio)
            throwExpansion();
    }
    // The largest estimate that passes both budget tests, or less (the tests then decide).
    static std::int64_t quietLimit(const LoadBudget& budget, std::int64_t sourceBytes);
    // Takes from the pool what the totals `cells` and `bytes` need beyond what this meter holds (and a step
    // more, when the pool has it); false when the pool cannot give it.
    bool tryHold(std::int64_t cells, std::int64_t bytes);
    void hold();
    [[noreturn]] void throwCells() const;
    [[noreturn]] void throwMemory() const;
    [[noreturn]] void throwExpansion() const;
    [[noreturn]] void throwCellText() const;

    LoadBudget budget_;
    std::int64_t sourceBytes_;
    LoadCancellationPtr cancellation_;
    std::int64_t cells_ = 0;
    std::int64_t estimatedBytes_ = 0;
    std::int64_t ticks_ = 0;
    std::int64_t repeatedText_ = 0;
    std::int64_t quietBytes_;
    Pool* pool_ = nullptr;
    std::int64_t heldCells_ = 0, heldBytes_ = 0;  // what this meter took from its pool
};

}  // namespace DiduzIO
