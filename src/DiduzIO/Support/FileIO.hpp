#pragma once

// File services of the file layer: bounded and whole-file reads with plain read(2), file sizes and
// atomic replacement of a file's content.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace DiduzIO::FileIO {

// At most `count` first bytes of a regular file; none when it cannot be opened. A failed read gives
// the bytes read so far (possibly none). The file is closed on every path.
std::optional<std::vector<std::uint8_t>> readPrefix(const std::filesystem::path& path, std::size_t count);

// The whole content of a regular file; none when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> readAll(const std::filesystem::path& path);

// What the path names when it is neither a regular file nor a folder (after following links): "a named
// pipe", "a device", "a socket"; none for a file, a folder or a path that does not exist.
std::optional<std::string> notARegularFile(const std::filesystem::path& path);

// The size attribute of the file at the path; 0 when it cannot be read.
std::int64_t fileSize(const std::filesystem::path& path);

// Replaces the file at `path` by `bytes` atomically (Platform::writeFileAtomically): the data goes to
// a temporary file beside the target, is flushed to disk (fsync), renamed over the target and the
// folder is flushed, so the target is either the old file or the complete new one. Throws
// DiduzIOError.writeFailed with the system's description; the temporary file is removed on failure.
void writeAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void writeAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace DiduzIO::FileIO
