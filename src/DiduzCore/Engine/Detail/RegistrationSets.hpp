#pragma once

// What registering the workbook's formulas books besides the dependency graph: the count of registered
// formulas and the keys of those that need more than their precedents to stay current.
//
// Invariant: each set holds the key of a registered formula exactly when its last registration (or
// refresh) found the property; `count()` is the number of formulas registered. Changed only by the owner
// of the engine's writer lock.

#include <cstdint>
#include <set>
#include <unordered_set>
#include <utility>

namespace DiduzCore {

class RegistrationSets {
  public:
    // What a registration found of one formula.
    struct Uses {
        bool isVolatile = false;      // recalculated by every pass
        bool usesVisibility = false;  // calls SUBTOTAL or AGGREGATE: hiding or filtering rows marks it
        bool usesTables = false;      // reads a table: a change of tables collects its precedents again
        bool usesNames = false;       // reads a defined name
    };

    // Books a newly registered formula.
    void add(std::uint64_t key, const Uses& uses) {
        if (uses.usesVisibility) visibility_.insert(key);
        if (uses.usesTables) tables_.insert(key);
        if (uses.usesNames) names_.insert(key);
        if (uses.isVolatile) volatiles_.insert(key);
        ++count_;
    }
    // Books `n` newly registered formulas that need nothing beyond their precedents (add() with no use).
    void addPlain(std::int64_t n) { count_ += n; }
    // Takes an unregistered formula out of every set.
    void remove(std::uint64_t key) {
        volatiles_.erase(key);
        visibility_.erase(key);
        if (!tables_.empty()) tables_.erase(key);
        if (!names_.empty()) names_.erase(key);
        --count_;
    }
    // After a registered formula's precedents were collected again.
    void setVolatile(std::uint64_t key, bool on) {
        if (on) {
            volatiles_.insert(key);
        } else {
            volatiles_.erase(key);
        }
    }
    void setUsesNames(std::uint64_t key, bool on) {
        if (on) {
            names_.insert(key);
        } else {
            names_.erase(key);
        }
    }

    // Empties every set and zeroes the count; answers the count it had.
    std::int64_t reset() {
        volatiles_.clear();
        visibility_.clear();
        tables_.clear();
        names_.clear();
        const std::int64_t previous = count_;
        count_ = 0;
        return previous;
    }
    // Moves the table and name sets out (leaving them empty), for a registration that compares the
    // formulas with what they were.
    std::set<std::uint64_t> takeTables() { return std::move(tables_); }
    std::set<std::uint64_t> takeNames() { return std::move(names_); }

    std::int64_t count() const { return count_; }
    const std::unordered_set<std::uint64_t>& volatiles() const { return volatiles_; }
    const std::set<std::uint64_t>& visibility() const { return visibility_; }
    const std::set<std::uint64_t>& tables() const { return tables_; }
    const std::set<std::uint64_t>& names() const { return names_; }

  private:
    std::unordered_set<std::uint64_t> volatiles_;
    std::set<std::uint64_t> visibility_;
    std::set<std::uint64_t> tables_;
    std::set<std::uint64_t> names_;
    std::int64_t count_ = 0;
};

}  // namespace DiduzCore
