// GGUF headers come from model files: reading any bytes ends in metadata or a GGUFError, never a crash
// or an allocation the file's size does not bear.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "GGUF.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("zelk-fuzz-gguf-" + std::to_string(getpid()) + ".gguf");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        (void)MLXRunner::GGUF::read(file);
    } catch (const MLXRunner::GGUF::GGUFError&) {
    }
    return 0;
}
