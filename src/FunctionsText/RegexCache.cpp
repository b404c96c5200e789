/*
 * Hands out a shared compiled expression for a pattern and its options, searching the table first
 * and compiling only on a miss.
 */
#include "FunctionsText/RegexCache.hpp"

namespace FunctionsText {

RegexCache& RegexCache::shared() {
    static RegexCache cache;
    return cache;
}

// The first "|" ends the number, so a pattern containing "|" stays unambiguous: options 1 with
// "a|b" gives "1|a|b".
std::string RegexCache::key(std::string_view pattern, unsigned options) {
    std::string k = std::to_string(options);
    k.push_back('|');
    k.append(pattern);
    return k;
}

std::shared_ptr<const Regex> RegexCache::regex(std::string_view pattern, unsigned options) {
    const std::string k = key(pattern, options);
    {
        std::lock_guard guard(lock_);
        auto it = table_.find(k);
        if (it != table_.end()) return it->second;
    }
    std::shared_ptr<const Regex> compiled = Regex::compile(pattern, options);
    if (!compiled) return nullptr;
    std::lock_guard guard(lock_);
    // Expressions still in use survive the clearing, because their callers hold shared pointers.
    if (table_.size() > clearAbove) table_.clear();
    // Another thread may have stored the same key during compilation; its equivalent entry is
    // replaced.
    table_[k] = compiled;
    return compiled;
}

std::size_t RegexCache::count() const {
    std::lock_guard guard(lock_);
    return table_.size();
}

bool RegexCache::contains(std::string_view pattern, unsigned options) const {
    std::lock_guard guard(lock_);
    return table_.find(key(pattern, options)) != table_.end();
}

void RegexCache::removeAll() {
    std::lock_guard guard(lock_);
    table_.clear();
}

}  // namespace FunctionsText
