/*
 * Folds the values of a record into one running hash through chained add() calls, and value()
 * gives the result so far. Scalars become one 64-bit word, while optionals and vectors feed a
 * marker or length and then pass their contents back through add(). Equal records must feed the
 * same members in the same order to hash alike.
 */
#pragma once

// Memberwise hashing of the sheet records: members are fed in declaration order.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Platform/Hash.hpp"

namespace DiduzCore {

class RecordHasher {
  public:
    RecordHasher& add(std::uint64_t v) {
        h_ = Platform::hashMix(h_, v);
        return *this;
    }
    RecordHasher& add(std::int64_t v) { return add(static_cast<std::uint64_t>(v)); }
    RecordHasher& add(std::uint32_t v) { return add(static_cast<std::uint64_t>(v)); }
    RecordHasher& add(int v) { return add(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
    RecordHasher& add(bool v) { return add(static_cast<std::uint64_t>(v ? 1 : 0)); }
    RecordHasher& add(double v) {
        if (v == 0) v = 0;  // -0 and +0 are equal, so they hash alike
        // The bit pattern is hashed because a numeric conversion would drop fractions, making 0.25
        // and 0.5 both 0.
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return add(bits);
    }
    RecordHasher& add(std::string_view s) { return add(static_cast<std::uint64_t>(Platform::hashBytes(s))); }
    RecordHasher& add(const std::string& s) { return add(std::string_view(s)); }
    // Without this overload a string literal would convert to bool and hash as 1. The pointer must
    // not be null.
    RecordHasher& add(const char* s) { return add(std::string_view(s)); }
    template <class T>
    RecordHasher& add(const std::optional<T>& v) {
        // The presence word separates an absent value (0) from a present zero (1, 0).
        add(v.has_value());
        if (v) add(*v);
        return *this;
    }
    template <class T>
    RecordHasher& add(const std::vector<T>& v) {
        // The length keeps neighbouring vectors apart: {1},{2,3} feeds 1,1,2,2,3 but {1,2},{3}
        // feeds 2,1,2,1,3.
        add(static_cast<std::uint64_t>(v.size()));
        for (const auto& e : v) add(e);
        return *this;
    }
    // Any type with a hash() member.
    template <class T>
    requires requires(const T& t) {
        { t.hash() } -> std::convertible_to<std::size_t>;
    }
    RecordHasher& add(const T& v) { return add(static_cast<std::uint64_t>(v.hash())); }

    std::size_t value() const { return h_; }

  private:
    std::size_t h_ = 0x5A17;
};

}  // namespace DiduzCore
