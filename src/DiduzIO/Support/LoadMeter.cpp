#include "DiduzIO/Support/LoadMeter.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Support/FileIO.hpp"

namespace DiduzIO {

namespace {
const char* const importHint =
    " Import it with the data engine (as a data table) instead of opening it as a spreadsheet.";
}

std::int64_t LoadMeter::quietLimit(const LoadBudget& budget, std::int64_t sourceBytes) {
    std::int64_t expansion = std::numeric_limits<std::int64_t>::max();
    if (sourceBytes > 0) {
        // Below 2^52 an estimate converts to a double exactly, so an estimate at or below the
        // product's floor never exceeds the product.
        const double product = static_cast<double>(sourceBytes) * budget.maxExpansionRatio;
        constexpr double exact = 4503599627370496.0;  // 2^52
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
    if (bytes > 0 && __builtin_add_overflow(repeatedText_, bytes, &repeatedText_))
        repeatedText_ = std::numeric_limits<std::int64_t>::max();
    if (repeatedText_ > budget_.maxRepeatedTextBytes)
        throw DiduzIOError::limitExceeded(
            LoadLimit::expansion, "The file declares more than " + megabytes(budget_.maxRepeatedTextBytes) +
                                      " of repeated spaces. It was not opened.");
}

void LoadMeter::checkCancelled() const {
    if (cancellation_ && cancellation_->isCancelled()) throw DiduzIOError::cancelled();
}

void LoadMeter::throwCells() const {
    throw DiduzIOError::limitExceeded(LoadLimit::cells,
                                      "The file has more than " + std::to_string(budget_.maxCells) +
                                          " cells, which is more than a spreadsheet can hold in "
                                          "memory." +
                                          importHint);
}

void LoadMeter::throwMemory() const {
    throw DiduzIOError::limitExceeded(LoadLimit::memory, "The file needs more than " +
                                                             megabytes(budget_.maxEstimatedBytes) +
                                                             " of memory once opened." + importHint);
}

void LoadMeter::throwExpansion() const {
    std::int64_t k = sourceBytes_ < 1025 ? 1 : sourceBytes_ / 1024;
    throw DiduzIOError::limitExceeded(
        LoadLimit::expansion, "The file is only " + std::to_string(k) +
                                  " KB on disk but unfolds into more than " + megabytes(estimatedBytes_) +
                                  " of cells (repeated or highly compressed content). It was not opened.");
}

void LoadMeter::throwCellText() const {
    throw DiduzIOError::limitExceeded(
        LoadLimit::cellText, "A cell holds more than " + megabytes(budget_.maxCellTextBytes) + " of text.");
}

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
