#include "Platform/Uuid.hpp"

#include <atomic>
#include <cstring>
#include <random>
#include <stdexcept>

#include <openssl/rand.h>
#include <pthread.h>

#include "Platform/Hash.hpp"

namespace Platform {

namespace {

// Each call to the secure source has a fixed cost (its fork check, locks, parameter look-ups) much larger
// than 16 bytes of output, so every thread draws 256 UUIDs' worth (4 KB) at a time. A forked child must not hand out
// the bytes its parent already holds: the fork handler moves a generation on, and a buffer of an older
// generation is thrown away before use.
std::atomic<unsigned> forkGeneration{0};

void afterFork() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }

struct RandomPool {
    std::array<std::uint8_t, 16 * 256> bytes{};
    std::size_t used = bytes.size();
    unsigned generation = 0;

    // Sixteen fresh bytes, or false when the secure source failed.
    bool take(std::array<std::uint8_t, 16>& out) {
        static const bool registered = ::pthread_atfork(nullptr, nullptr, afterFork) == 0;
        const unsigned now = forkGeneration.load(std::memory_order_relaxed);
        if (!registered) return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
        if (used + out.size() > bytes.size() || generation != now) {
            if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return false;
            used = 0;
            generation = now;
        }
        std::memcpy(out.data(), bytes.data() + used, out.size());
        std::memset(bytes.data() + used, 0, out.size());  // handed out once only
        used += out.size();
        return true;
    }
};

}  // namespace

Uuid Uuid::random() {
    thread_local RandomPool pool;
    std::array<std::uint8_t, 16> b{};
    if (!pool.take(b)) {
        // The secure source failed; fall back to the operating system's device.
        std::random_device rd;
        for (auto& x : b) x = static_cast<std::uint8_t>(rd());
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return Uuid(b);
}

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> b{};
    std::size_t k = 0;
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int hi = hexValue(text[i]);
        int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        b[k++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return Uuid(b);
}

std::string Uuid::string() const {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes_[i] >> 4]);
        out.push_back(digits[bytes_[i] & 0xF]);
    }
    return out;
}

std::size_t Uuid::hash() const {
    std::size_t h = 0;
    for (auto x : bytes_) h = hashMix(h, std::uint64_t{x});
    return h;
}

}  // namespace Platform
