/*
 * Wraps libcrypto's digests, random generator and constant-time comparison in functions that take
 * spans or string views. Text overloads reinterpret their characters as bytes and join the byte
 * path. One-shot digests run in a single EVP call, while a Digest keeps an EVP context that is
 * initialised, fed and finalised, then initialised again for the next message. Failed libcrypto
 * calls end in one helper that throws CryptoError.
 */
#include "Platform/Crypto.hpp"

#include <algorithm>
#include <climits>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace Platform {

namespace {

// A view, not a copy: the result is valid only as long as the characters behind the text.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The sentence for a libcrypto failure: what failed and the library's own reason, when it left one.
[[noreturn]] void fail(const char* what) {
    // Takes the earliest entry of this thread's error queue, or 0 when it is empty.
    unsigned long code = ERR_get_error();
    std::string message = std::string(what) + " failed";
    if (code != 0) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        message += ": ";
        message += reason;
    }
    // Drops the remaining entries, so that a later failure on this thread cannot report a reason
    // left over from this one.
    ERR_clear_error();
    throw CryptoError(message);
}

const EVP_MD* algorithmOf(Digest::Algorithm algorithm) {
    return algorithm == Digest::Algorithm::sha256 ? EVP_sha256() : EVP_sha1();
}

const char* nameOf(Digest::Algorithm algorithm) {
    return algorithm == Digest::Algorithm::sha256 ? "SHA-256" : "SHA-1";
}

// N must be the algorithm's digest length, 32 or 20; a different length reported by libcrypto
// counts as a failure.
template <std::size_t N>
std::array<std::uint8_t, N> oneShot(Digest::Algorithm algorithm, std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, algorithmOf(algorithm), nullptr) != 1 ||
        length != N)
        fail(nameOf(algorithm));
    return out;
}

}  // namespace

std::string hexLower(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // The high half goes first: 0xA7 gives 'a' (10), then '7'.
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

SHA256Digest sha256(std::span<const std::uint8_t> bytes) {
    return oneShot<32>(Digest::Algorithm::sha256, bytes);
}
SHA256Digest sha256(std::string_view bytes) {
    return sha256(bytesOf(bytes));
}
std::string sha256Hex(std::span<const std::uint8_t> bytes) {
    return hexLower(sha256(bytes));
}
std::string sha256Hex(std::string_view bytes) {
    return hexLower(sha256(bytesOf(bytes)));
}

SHA1Digest sha1(std::span<const std::uint8_t> bytes) {
    return oneShot<20>(Digest::Algorithm::sha1, bytes);
}
SHA1Digest sha1(std::string_view bytes) {
    return sha1(bytesOf(bytes));
}
std::string sha1Hex(std::span<const std::uint8_t> bytes) {
    return hexLower(sha1(bytes));
}
std::string sha1Hex(std::string_view bytes) {
    return hexLower(sha1(bytesOf(bytes)));
}

// ---- Digest ----

struct Digest::Context {
    EVP_MD_CTX* ctx = nullptr;
    // Freeing null does nothing, so this also holds when the allocation failed and the constructor
    // threw.
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Digest::Digest(Algorithm algorithm) : algorithm_(algorithm), context_(std::make_unique<Context>()) {
    context_->ctx = EVP_MD_CTX_new();
    if (!context_->ctx) fail(nameOf(algorithm));
    if (EVP_DigestInit_ex(context_->ctx, algorithmOf(algorithm), nullptr) != 1) fail(nameOf(algorithm));
}

// Defaulted here, where Context is complete, because unique_ptr needs the full type to delete it.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

Digest& Digest::update(std::span<const std::uint8_t> bytes) {
    // Empty input returns before libcrypto is called, so a null data pointer never reaches it.
    if (!bytes.empty() && EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) != 1)
        fail(nameOf(algorithm_));
    return *this;
}

Digest& Digest::update(std::string_view bytes) {
    return update(bytesOf(bytes));
}

// Leaves out the digest initialisation, since copy() overwrites the whole state.
Digest::Digest(Algorithm algorithm, Unset) : algorithm_(algorithm), context_(std::make_unique<Context>()) {
    context_->ctx = EVP_MD_CTX_new();
    if (!context_->ctx) fail(nameOf(algorithm));
}

Digest Digest::copy() const {
    Digest out(algorithm_, Unset{});
    if (EVP_MD_CTX_copy_ex(out.context_->ctx, context_->ctx) != 1) fail(nameOf(algorithm_));
    return out;
}

// Must agree with algorithmOf(), because finish() checks libcrypto's length against it.
std::size_t Digest::size() const {
    return algorithm_ == Algorithm::sha256 ? 32 : 20;
}

std::vector<std::uint8_t> Digest::finish() {
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->ctx, out.data(), &length) != 1 || length != size())
        fail(nameOf(algorithm_));
    // Trims the buffer, sized for libcrypto's longest digest, to the 32 or 20 bytes written.
    out.resize(length);
    // Ready for the next message.
    if (EVP_DigestInit_ex(context_->ctx, algorithmOf(algorithm_), nullptr) != 1) fail(nameOf(algorithm_));
    return out;
}

std::string Digest::finishHex() {
    return hexLower(finish());
}

// ---- random bytes ----

void secureRandomBytes(std::span<std::uint8_t> out) {
    // RAND_bytes takes an int count; larger requests go in pieces.
    std::size_t done = 0;
    while (done < out.size()) {
        // 3,000,000,000 bytes go as 2,147,483,647 and then 852,516,353.
        const std::size_t piece = std::min<std::size_t>(out.size() - done, INT_MAX);
        if (RAND_bytes(out.data() + done, static_cast<int>(piece)) != 1) fail("The secure random generator");
        done += piece;
    }
}

std::vector<std::uint8_t> secureRandomBytes(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    secureRandomBytes(std::span<std::uint8_t>(out));
    return out;
}

// ---- comparison ----

bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
    // CRYPTO_memcmp reads the same count from both sides, so the lengths must match first.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool constantTimeEqual(std::string_view a, std::string_view b) noexcept {
    return constantTimeEqual(bytesOf(a), bytesOf(b));
}

}  // namespace Platform
