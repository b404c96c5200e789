#include "Platform/LockedFile.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace Platform {

FileLock::FileLock(const std::filesystem::path& file) : lockFile_(file.string() + ".lock") {
    for (;;) {
        fd_ = ::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
        // The holder we waited for may have removed the file we opened: locking that one would not keep
        // out a process that created the file anew, so start again on what the path now names.
        struct stat opened{}, named{};
        if (::fstat(fd_, &opened) == 0 && ::lstat(lockFile_.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino)
            return;
        ::close(fd_);
        fd_ = -1;
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

void FileLock::removeLockFile() noexcept {
    if (fd_ < 0) return;
    ::unlink(lockFile_.c_str());
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file) noexcept {
    try {
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm utc{};
        gmtime_r(&now, &utc);
        char stamp[96];
        std::snprintf(stamp, sizeof stamp, ".unreadable-%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        std::filesystem::path aside = file;
        aside += stamp;
        std::error_code ec;
        for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(aside, ec)); ++n) {
            aside = file;
            aside += std::string(stamp) + "-" + std::to_string(n);
        }
        std::filesystem::rename(file, aside, ec);
        if (ec) return std::nullopt;
        return aside;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace Platform
