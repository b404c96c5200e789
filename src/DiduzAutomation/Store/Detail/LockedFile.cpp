#include "DiduzAutomation/Store/Detail/LockedFile.hpp"

#include <ctime>

#include "DiduzAutomation/Store/WorkflowStore.hpp"

namespace DiduzAutomation::Detail {

FileLock::FileLock(const std::filesystem::path& file) {
    try {
        WorkflowPaths::ensure(file.parent_path());
    } catch (...) {  // without a folder there is no file to protect either
        return;
    }
    lock_.emplace(file);
}

void setAside(const std::filesystem::path& file) noexcept {
    try {
        std::error_code ec;
        std::filesystem::rename(file, file.string() + ".unreadable-" + std::to_string(std::time(nullptr)), ec);
    } catch (...) {
    }
}

}  // namespace DiduzAutomation::Detail
