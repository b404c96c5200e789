#pragma once

// Reading a whole file that must be a regular file of at most a given size. The kind is checked on the
// opened descriptor (a FIFO swapped in after a stat can neither block nor feed the read), and no more
// than limit + 1 bytes are ever read.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace DiduzAutomation::Detail {

struct BoundedRead {
    enum class Status { ok, missing, notRegular, tooLarge, failed };
    Status status = Status::failed;
    std::vector<std::uint8_t> bytes;
    std::string reason;  // the system's description when failed or missing
};

BoundedRead readBounded(const std::filesystem::path& path, std::int64_t limit);

}  // namespace DiduzAutomation::Detail
