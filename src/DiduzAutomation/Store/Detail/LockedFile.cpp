#include "DiduzAutomation/Store/Detail/LockedFile.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "DiduzAutomation/Store/WorkflowStore.hpp"

namespace DiduzAutomation::Detail {

FileLock::FileLock(const std::filesystem::path& file) {
    try {
        WorkflowPaths::ensure(file.parent_path());
    } catch (...) {  // without a folder there is no file to protect either
        return;
    }
    fd_ = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0)
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

void setAside(const std::filesystem::path& file) noexcept {
    try {
        std::error_code ec;
        std::filesystem::rename(file, file.string() + ".unreadable-" + std::to_string(std::time(nullptr)), ec);
    } catch (...) {
    }
}

}  // namespace DiduzAutomation::Detail
