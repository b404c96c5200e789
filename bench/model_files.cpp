// Hashing a 1 GiB model file through the model store's hasher against a bare OpenSSL loop over the
// same file with the same 4 MiB reads: the hasher should add nothing measurable (ratio <= 1.05).

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "LocalModelRuntime/FileHasher.hpp"
#include "in_turns.hpp"

namespace {

namespace fs = std::filesystem;

// Writes the file on the first call and returns the same path afterwards. The stream is closed
// when the initialiser returns, so the data is flushed before a caller can open the file.
const fs::path& bigFile() {
    static const fs::path file = [] {
        fs::path f = fs::temp_directory_path() / ("zelk-bench-model-" + std::to_string(::getpid()) + ".gguf");
        std::ofstream out(f, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
        // 1,024 blocks of 1 MiB make exactly 1 GiB.
        for (int i = 0; i < 1024; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
        return f;
    }();
    return file;
}

// The reference for both digests: one read buffer of the hasher's own chunk size, fed straight to
// OpenSSL.
void bareLoop(const EVP_MD* md, bool blobHeader) {
    const int fd = ::open(bigFile().c_str(), O_RDONLY | O_CLOEXEC);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, md, nullptr);
    if (blobHeader) {
        const std::string header = "blob " + std::to_string(fs::file_size(bigFile()));
        // Git hashes a blob as "blob ", the size in decimal and a zero byte before the content.
        // The + 1 takes in the string's terminator as that byte, so 1 GiB gives 16 header bytes.
        EVP_DigestUpdate(ctx, header.c_str(), header.size() + 1);
    }
    std::vector<unsigned char> buffer(LocalModelRuntime::FileHasher::chunkBytes);
    // Only the n bytes actually read are hashed, so short reads don't alter the digest; read
    // returns 0 at the end of the file.
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(n));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    ::close(fd);
    benchmark::DoNotOptimize(digest[0]);
}

void BM_SHA256OfOneGiB(benchmark::State& state) {
    // Creates the file before timing starts, so neither side pays for writing it.
    bigFile();
    ZelkBench::inTurns(state, "hasher_ms", "evp_ms",
                       [] { benchmark::DoNotOptimize(LocalModelRuntime::FileHasher::sha256(bigFile())); },
                       [] { bareLoop(EVP_sha256(), false); });
}
BENCHMARK(BM_SHA256OfOneGiB)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_GitBlobSHA1OfOneGiB(benchmark::State& state) {
    bigFile();
    ZelkBench::inTurns(state, "hasher_ms", "evp_ms",
                       [] { benchmark::DoNotOptimize(LocalModelRuntime::FileHasher::gitBlobSHA1(bigFile())); },
                       [] { bareLoop(EVP_sha1(), true); });
    // bigFile keeps returning this path but won't write the file again, so this benchmark has to
    // stay the last one that uses it.
    fs::remove(bigFile());
}
BENCHMARK(BM_GitBlobSHA1OfOneGiB)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
