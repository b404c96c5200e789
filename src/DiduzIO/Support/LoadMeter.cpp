/*
 * Holds the limit checks, pool reservations and error messages behind the inline charges of the
 * meter. A charge whose estimate stays within the quiet limit skips the full budget tests. Meters
 * of parts share one pool through atomics and keep what they took, so most of their small charges
 * need no shared access while the pool has room for steps. The pool must be opened before parts
 * charge against it, since its limits start at zero. The load's meter then takes over each part's
 * totals with absorb.
 */
#include "DiduzIO/Support/LoadMeter.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Support/FileIO.hpp"

namespace DiduzIO {

namespace {
// Begins with a space because it is appended to a finished sentence.
const char* const importHint =
    " Import it with the data engine (as a data table) instead of opening it as a spreadsheet.";
}

// The expansion test fails only above both the allowance and the ratio, so the larger of the two
// counts. With 1000 source bytes, a ratio of 100 and an allowance of 1,000,000, that is 1,000,000,
// unless the memory limit is lower. An unknown source size (0 or less) leaves the memory limit
// alone.
std::int64_t LoadMeter::quietLimit(const LoadBudget& budget, std::int64_t sourceBytes) {
    std::int64_t expansion = std::numeric_limits<std::int64_t>::max();
    if (sourceBytes > 0) {
        // Below 2^52 an estimate converts to a double exactly, so an estimate at or below the
        // product's floor never exceeds the product.
        const double product = static_cast<double>(sourceBytes) * budget.maxExpansionRatio;
        constexpr double exact = 4503599627370496.0;  // 2^52
        // Keeps this value when the product is negative or not a number, so the allowance decides
        // and no such product is cast.
        std::int64_t ratioLimit = std::numeric_limits<std::int64_t>::min();
        if (product >= exact)
            ratioLimit = static_cast<std::int64_t>(exact);
        else if (product >= 0)
            ratioLimit = static_cast<std::int64_t>(product);  // in range: truncates toward zero
        expansion = std::max(budget.expansionAllowanceBytes, ratioLimit);
    }
    return std::min(budget.maxEstimatedBytes, expansion);
}

void LoadMeter::addRepeatedText(std::int64_t bytes) {
    // An overflowing add stores the wrapped sum, which is replaced by the maximum so that the test
    // below still fails.
    if (bytes > 0 && __builtin_add_overflow(repeatedText_, bytes, &repeatedText_))
        repeatedText_ = std::numeric_limits<std::int64_t>::max();
    if (repeatedText_ > budget_.maxRepeatedTextBytes)
        throw DiduzIOError::limitExceeded(
            LoadLimit::expansion, "The file declares more than " + megabytes(budget_.maxRepeatedTextBytes) +
                                      " of repeated spaces. It was not opened.");
}

void LoadMeter::checkCancelled() const {
    if (cancellation_ && cancellation_->isCancelled()) throw DiduzIOError::cancelled();
    if (pool_ && pool_->abandoned.load(std::memory_order_relaxed)) throw DiduzIOError::cancelled();
}

// The repetition is checked first but stored last: tryAddBulk changes the totals only on success,
// and nothing after it can fail. Added ticks do not poll: 250 plus 10 make 260, and the next poll
// comes at 512.
bool LoadMeter::absorb(const LoadMeter& part) {
    std::int64_t repeated;
    if (__builtin_add_overflow(repeatedText_, part.repeatedText_, &repeated) || repeated > budget_.maxRepeatedTextBytes)
        return false;
    if (!tryAddBulk(part.cells_, part.estimatedBytes_)) return false;
    repeatedText_ = repeated;
    ticks_ += part.ticks_;
    return true;
}

namespace {
// Takes `need` from `taken` below `limit`, and `step` more when that fits too.
bool take(std::atomic<std::int64_t>& taken, std::int64_t limit, std::int64_t need, std::int64_t step, std::int64_t& got) {
    std::int64_t now = taken.load(std::memory_order_relaxed);
    // A failed exchange reloads `now`, so the limit is tested again against what other threads
    // have taken meanwhile.
    for (;;) {
        std::int64_t end, more;
        if (__builtin_add_overflow(now, need, &end) || end > limit) return false;
        // With a limit of 10000, a need of 100 and a step of 4096, 5000 already taken gives 4196,
        // but 8000 taken gives only the 100.
        const std::int64_t want = !__builtin_add_overflow(end, step, &more) && more <= limit ? need + step : need;
        if (taken.compare_exchange_weak(now, now + want, std::memory_order_relaxed)) {
            got = want;
            return true;
        }
    }
}
}  // namespace

// Needs a pool, which the callers test. A first cell takes up to 4097, so the next 4096 need no
// atomic access. Cells taken before the bytes are refused stay held by this meter.
bool LoadMeter::tryHold(std::int64_t cells, std::int64_t bytes) {
    constexpr std::int64_t kCellStep = 4096, kByteStep = std::int64_t{4} << 20;
    std::int64_t got = 0;
    if (cells > heldCells_) {
        if (!take(pool_->cells, pool_->maxCells, cells - heldCells_, kCellStep, got)) return false;
        heldCells_ += got;
    }
    if (bytes > heldBytes_) {
        if (!take(pool_->bytes, pool_->maxBytes, bytes - heldBytes_, kByteStep, got)) return false;
        heldBytes_ += got;
    }
    return true;
}

// Runs after the totals were raised, so they still include the refused charge when this throws.
void LoadMeter::hold() {
    if (!tryHold(cells_, estimatedBytes_)) throw DiduzIOError::cancelled();
}

// Also reached for a negative or overflowing count, so the message names the limit and not a
// total.
void LoadMeter::throwCells() const {
    throw DiduzIOError::limitExceeded(LoadLimit::cells,
                                      "The file has more than " + std::to_string(budget_.maxCells) +
                                          " cells, which is more than a spreadsheet can hold in "
                                          "memory." +
                                          importHint);
}

// Tested before the expansion limit, so an estimate beyond both is reported as memory.
void LoadMeter::throwMemory() const {
    throw DiduzIOError::limitExceeded(LoadLimit::memory, "The file needs more than " +
                                                             megabytes(budget_.maxEstimatedBytes) +
                                                             " of memory once opened." + importHint);
}

void LoadMeter::throwExpansion() const {
    // Rounds down but shows at least 1, so a tiny file is not called 0 KB; 5000 bytes give 4.
    std::int64_t k = sourceBytes_ < 1025 ? 1 : sourceBytes_ / 1024;
    throw DiduzIOError::limitExceeded(LoadLimit::expansion,
                                      "The file is only " + std::to_string(k) + " KB on disk but unfolds into more than " +
                                          megabytes(estimatedBytes_) +
                                          " of cells (repeated or highly compressed content). It was not opened.");
}

// Thrown before the text is charged, so the totals do not include it.
void LoadMeter::throwCellText() const {
    throw DiduzIOError::limitExceeded(
        LoadLimit::cellText, "A cell holds more than " + megabytes(budget_.maxCellTextBytes) + " of text.");
}

// Whole megabytes are rounded down: 10,000,000 bytes give "9 MB", and one byte below 1 GiB gives
// "1023 MB".
std::string LoadMeter::megabytes(std::int64_t bytes) {
    if (bytes >= 1'073'741'824) {
        std::array<char, 64> buf{};
        double gb = static_cast<double>(bytes) / 1'073'741'824.0;
        auto r = std::to_chars(buf.data(), buf.data() + buf.size(), gb, std::chars_format::fixed, 1);
        return std::string(buf.data(), r.ptr) + " GB";
    }
    std::int64_t mb = bytes / 1'048'576;
    if (mb < 1) mb = 1;
    return std::to_string(mb) + " MB";
}

std::int64_t LoadMeter::fileSize(const std::filesystem::path& url) {
    return FileIO::fileSize(url);
}

}  // namespace DiduzIO
