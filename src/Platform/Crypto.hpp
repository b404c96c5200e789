#pragma once

// Digests, secure random bytes and constant-time comparison over OpenSSL's libcrypto.
//
// Every function here is thread-safe: the one-shot functions share no state, and libcrypto's random
// generator locks for itself. A Digest object is not: one object belongs to one thread at a time.
//
// Failures of libcrypto (it cannot allocate a context, the random generator cannot seed) throw
// CryptoError. None of them is expected on a working system; none falls back to something weaker.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

class CryptoError : public std::runtime_error {
  public:
    explicit CryptoError(const std::string& message) : std::runtime_error(message) {}
    const char* message() const noexcept { return what(); }
};

using SHA256Digest = std::array<std::uint8_t, 32>;
using SHA1Digest = std::array<std::uint8_t, 20>;

// Two lower-case hexadecimal digits per byte, first byte first, no separators ("%02x" each).
std::string hexLower(std::span<const std::uint8_t> bytes);

// ---- one-shot digests (FIPS 180-4) ----
SHA256Digest sha256(std::span<const std::uint8_t> bytes);
SHA256Digest sha256(std::string_view bytes);
std::string sha256Hex(std::span<const std::uint8_t> bytes);  // 64 lower-case digits
std::string sha256Hex(std::string_view bytes);

// SHA-1 is broken for collision resistance: use it only where a format or protocol names it.
SHA1Digest sha1(std::span<const std::uint8_t> bytes);
SHA1Digest sha1(std::string_view bytes);
std::string sha1Hex(std::span<const std::uint8_t> bytes);  // 40 lower-case digits
std::string sha1Hex(std::string_view bytes);

// ---- incremental digests ----
// Feed the message in any number of pieces with update(); finish() gives the digest of everything fed
// since construction (or since the last finish) and starts a new message, so one object can hash many
// messages in turn. Movable; copy() forks it (what was fed so far goes on in both, separately). A
// moved-from object may only be destroyed or assigned to.
class Digest {
  public:
    enum class Algorithm : std::uint8_t { sha256, sha1 };

    explicit Digest(Algorithm algorithm);
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    ~Digest();

    Digest& update(std::span<const std::uint8_t> bytes);
    Digest& update(std::string_view bytes);
    // A second digest that has been fed what this one has.
    Digest copy() const;

    // The raw digest: 32 bytes for SHA-256, 20 for SHA-1.
    std::vector<std::uint8_t> finish();
    std::string finishHex();

    Algorithm algorithm() const { return algorithm_; }
    std::size_t size() const;

  private:
    struct Context;
    struct Unset {};
    Digest(Algorithm algorithm, Unset);  // a context not yet set up, for copy() to copy into
    Algorithm algorithm_;
    std::unique_ptr<Context> context_;
};

// ---- random bytes ----
// Fills `out` from libcrypto's cryptographically secure generator (seeded by the kernel). Throws
// CryptoError when the generator cannot deliver; never returns bytes of a weaker source.
void secureRandomBytes(std::span<std::uint8_t> out);
std::vector<std::uint8_t> secureRandomBytes(std::size_t count);

// ---- comparison ----
// Whether the two byte strings are equal, taking the same time for every content of a given length
// (CRYPTO_memcmp), so that comparing a presented token or digest with the expected one does not tell
// an attacker how many leading bytes were right. Strings of different lengths are unequal at once:
// the length is not treated as secret.
bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;
bool constantTimeEqual(std::string_view a, std::string_view b) noexcept;

}  // namespace Platform
