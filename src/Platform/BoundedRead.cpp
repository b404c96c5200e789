/*
 * Reads a file into a string through a single descriptor, turning refusals and system errors into
 * a BoundedReadError that names the file by its last path component. Type and size are checked on
 * the opened descriptor, so they describe the very file that is then read, even if the path is
 * replaced meanwhile.
 */
#include "Platform/BoundedRead.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/UniqueFd.hpp"

namespace Platform {

std::string readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
    const std::string name = "“" + path.filename().string() + "”";
    // Non-blocking, so that opening a FIFO does not wait for a writer; the check below refuses it.
    const int raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) throw BoundedReadError(name + " could not be read: " + std::strerror(errno) + ".");
    UniqueFd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw BoundedReadError(name + " could not be read: " + std::strerror(errno) + ".");
    if (!S_ISREG(st.st_mode)) throw BoundedReadError(name + " is not a regular file.");
    const auto tooLarge = [&] {
        return BoundedReadError(name + " is larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MiB.");
    };
    // Refuses by the reported size before reading anything; a file of exactly maxBytes passes.
    if (static_cast<std::size_t>(st.st_size) > maxBytes) throw tooLarge();
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before any data arrived, so it is made again.
            if (errno == EINTR) continue;
            throw BoundedReadError(name + " could not be read: " + std::strerror(errno) + ".");
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > maxBytes) throw tooLarge();  // it grew while read
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace Platform
