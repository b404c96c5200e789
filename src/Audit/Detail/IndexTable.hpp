#pragma once

// Small open-addressing tables for the column walks: keys to dense indexes, with the keys of numbers (their
// bits) and of texts (their bytes, hashed by the fold tag a value carries when it has one).

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "DiduzCore/Model/Value.hpp"
#include "Platform/Hash.hpp"

namespace Audit::Detail {

// Keys to dense indexes (0, 1, 2, ... in the order first seen) by open addressing with linear probing. Slots
// of numbers are their bits, an index and a count; slots of texts are 32 bits of the hash and an index, the texts
// kept apart in index order, so that a probe reads few cache lines and compares bytes only on a likely match.
template <class Key, class Hash>
class IndexTable {
    static constexpr bool kBare = std::is_integral_v<Key>;
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    struct Bare {
        Key key{};
        std::uint32_t index = kEmpty;
        std::uint32_t hits = 0;  // what count() has counted of the key
    };
    struct Tagged {
        std::uint32_t tag = 0;
        std::uint32_t index = kEmpty;
    };
    using Slot = std::conditional_t<kBare, Bare, Tagged>;

  public:
    IndexTable() : slots_(64), mask_(63) {}
    // The index of `key`, the next free one when it is new (then `fresh`).
    std::uint32_t insert(const Key& key, bool& fresh) { return slotOf(key, fresh).index; }
    // The same, counting the key in its slot, so that counting keys reads one slot and nothing else.
    std::uint32_t count(const Key& key, bool& fresh)
        requires kBare
    {
        Slot& s = slotOf(key, fresh);
        ++s.hits;
        return s.index;
    }
    // count() of each key in turn, calling fresh(k) when keys[k] is new: keys already in the table take a
    // short loop that keeps the table's place in registers.
    template <class F>
    void countAll(std::span<const Key> keys, F&& fresh)
        requires kBare
    {
        const bool far = large();
        constexpr std::size_t kAhead = 8;
        Slot* slots = slots_.data();
        std::size_t mask = mask_;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (far && k + kAhead < keys.size()) __builtin_prefetch(&slots[Hash{}(keys[k + kAhead]) & mask]);
            const Key key = keys[k];
            for (std::size_t i = Hash{}(key) & mask;; i = (i + 1) & mask) {
                Slot& s = slots[i];
                if (s.index == kEmpty) {
                    bool added = false;
                    count(key, added);
                    fresh(k);
                    slots = slots_.data();
                    mask = mask_;
                    break;
                }
                if (s.key == key) {
                    ++s.hits;
                    break;
                }
            }
        }
    }
    // Calls f(index, hits) for each key that count() has counted.
    template <class F>
    void forEachCounted(F&& f) const
        requires kBare
    {
        for (const Slot& s : slots_)
            if (s.index != kEmpty && s.hits > 0) f(s.index, s.hits);
    }
    // Whether the slots have outgrown the nearer caches, so that asking for a slot ahead pays.
    bool large() const { return slots_.size() * sizeof(Slot) > (std::size_t{256} << 10); }
    // Asks for the slot where `key` would start its probe, ahead of inserting it.
    void prefetch(const Key& key) const { __builtin_prefetch(&slots_[Hash{}(key) & mask_]); }

  private:
    Slot& slotOf(const Key& key, bool& fresh) {
        if ((size_ + 1) * 4 > slots_.size() * 3) grow();
        const std::size_t h = Hash{}(key);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.index == kEmpty) {
                if constexpr (kBare) {
                    s.key = key;
                } else {
                    s.tag = tagOf(h);
                    keys_.push_back(key);
                }
                s.index = size_++;
                fresh = true;
                return s;
            }
            if (same(s, key, h)) {
                fresh = false;
                return s;
            }
        }
    }
    static std::uint32_t tagOf(std::size_t h) { return static_cast<std::uint32_t>(h >> 32); }
    bool same(const Slot& s, const Key& key, std::size_t h) const {
        if constexpr (kBare) return s.key == key;
        else return s.tag == tagOf(h) && keys_[s.index] == key;
    }
    std::size_t hashOf(const Slot& s) const {
        if constexpr (kBare) return Hash{}(s.key);
        else return Hash{}(keys_[s.index]);
    }
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        for (const Slot& s : old)
            if (s.index != kEmpty) {
                std::size_t i = hashOf(s) & mask_;
                while (slots_[i].index != kEmpty) i = (i + 1) & mask_;
                slots_[i] = s;
            }
    }
    std::vector<Slot> slots_;
    std::size_t mask_;
    std::uint32_t size_ = 0;
    std::vector<Key> keys_;  // texts only
};

// One multiply between two folds: the first brings the high bits down (doubles of few significant digits have
// their low bits zero, and a product never moves bits down), the second brings the well-mixed high half of the
// product to the low bits the table indexes by.
struct BitsHash {
    std::size_t operator()(std::uint64_t bits) const {
        std::uint64_t x = (bits ^ (bits >> 32)) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(x ^ (x >> 32));
    }
};
// A text with the hash its value may carry: the fold tag of an ASCII text (the same for texts that differ in
// ASCII case only, which the bytes then tell apart), else a hash of the bytes.
struct TextKey {
    std::string_view text;
    std::uint64_t tag = 0;
    bool operator==(const TextKey& o) const { return equalBytes(text, o.text); }
    // Short texts compared a word at a time, without a library call.
    static bool equalBytes(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        if (a.data() == b.data()) return true;
        std::size_t i = 0;
        for (; i + 8 <= a.size(); i += 8) {
            std::uint64_t x, y;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y) return false;
        }
        for (; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    static TextKey of(const DiduzCore::Value& v) { return TextKey{v.textView(), v.foldTag()}; }
};
// A fold tag already holds a hash of the bytes and the length, so one multiply spreads it (BitsHash).
struct TextKeyHash {
    std::size_t operator()(const TextKey& k) const {
        return k.tag != DiduzCore::Value::unkeyedTextTag ? BitsHash{}(k.tag) : Platform::hashBytes(k.text);
    }
};

}  // namespace Audit::Detail
