/*
 * Finds the position of a key in one value list by halving sorted data or by walking unsorted
 * data. Items are compared only through their value class and orderCompare, so an item of another
 * class is never a match. The linear searches stop at the first hit by returning false from the
 * visitor they give to the list's scan. An empty optional means that nothing fits.
 */
#include "FunctionsLookup/Finder.hpp"

#include "FunctionsLookup/MatchValues.hpp"
#include "FunctionsLookup/Wildcard.hpp"

namespace FunctionsLookup::Finder {

using DiduzCore::Value;

namespace {

bool comparable(const Value& v) {
    return classOf(v) != ValueClass::none;
}

// The comparable test is needed because two items of class none would also have equal classes.
bool equalOrdered(const Value& a, const Value& key) {
    return comparable(a) && classOf(a) == classOf(key) && orderCompare(a, key) == 0;
}

// Runs `test` over the positions in scan order and returns the first it accepts.
template <class Test>
std::optional<std::int64_t> firstWhere(const ValueList& values, bool backward, bool withBlanks, Test&& test) {
    // The backward walk hands every item to the test, blanks included, whatever withBlanks says,
    // so a test must reject by itself what it doesn't want.
    if (backward) {
        for (std::int64_t i = values.size() - 1; i >= 0; --i)
            if (test(values.at(i))) return i;
        return std::nullopt;
    }
    std::optional<std::int64_t> found;
    auto visit = [&](std::int64_t i, const Value& v) {
        if (test(v)) {
            found = i;
            return false;
        }
        return true;
    };
    if (withBlanks)
        values.scanAll(visit);
    else
        values.scan(visit);
    return found;
}

}  // namespace

std::optional<std::int64_t> binary(const Value& key, const ValueList& values, bool descending, MatchMode mode,
                                   bool firstOfEqualRun) {
    const std::int64_t n = values.size();
    std::int64_t low = 0, high = n - 1;
    std::optional<std::int64_t> result;
    while (low <= high) {
        const std::int64_t mid = low + (high - low) / 2;
        std::int64_t p = mid;
        // An incomparable middle item can't tell which half to take, so the nearest comparable one
        // to its left, not before low, stands in for it. If there is none, low to mid holds
        // nothing of use and the search goes right.
        if (!comparable(values.at(p))) {
            p = -1;
            for (std::int64_t q = mid - 1; q >= low; --q)
                if (comparable(values.at(q))) {
                    p = q;
                    break;
                }
            if (p < 0) {
                low = mid + 1;
                continue;
            }
        }
        int order = orderCompare(values.at(p), key);
        // Flipping the sign lets one loop serve both directions: order <= 0 means the item does
        // not come after the key in the list's own order.
        if (descending) order = -order;
        // Going right on equality too makes the result the last item not after the key. In 1, 3,
        // 3, 5 with key 3 the middles are 1, 2 and 3, and the result ends at position 2;
        // firstOfEqualRun then moves it back to 1.
        if (order <= 0) {
            result = p;
            low = mid + 1;
        } else {
            // Cutting at p and not at mid also drops the incomparable items between them.
            high = p - 1;
        }
    }
    if (result && equalOrdered(values.at(*result), key)) {
        std::int64_t r = *result;
        // The walk back goes one item at a time, so it costs the length of the run, and an
        // incomparable item ends it.
        if (firstOfEqualRun)
            while (r > 0 && equalOrdered(values.at(r - 1), key)) --r;
        return r;
    }
    // The result lies on the key's previous side in list order: the smaller neighbour when
    // ascending, the larger one when descending. The two flags turn the mode into that side or the
    // next one.
    const bool previousSide = (mode == MatchMode::exactOrSmaller && !descending) ||
                              (mode == MatchMode::exactOrLarger && descending);
    const bool nextSide = (mode == MatchMode::exactOrSmaller && descending) ||
                          (mode == MatchMode::exactOrLarger && !descending);
    if (previousSide) {
        // The result may belong to another class, such as a number before a text key, and then it
        // is no near match.
        if (result && classOf(values.at(*result)) == classOf(key)) return result;
        return std::nullopt;
    }
    if (nextSide) {
        // Only the first comparable item after the result is judged. For 10, 20, 30 with key 15
        // and exactOrLarger the result is 0, so position 1 (20) is returned. Without a result
        // every item comes after the key and the walk starts at 0.
        for (std::int64_t q = result ? *result + 1 : 0; q < n; ++q) {
            const Value& v = values.at(q);
            if (!comparable(v)) continue;
            if (classOf(v) == classOf(key)) return q;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> exact(const Value& key, const ValueList& values, bool backward, bool wildcard,
                                  bool emptyEquivalence) {
    auto blankOrEmpty = [](const Value& v) { return v.isBlank() || (v.isText() && v.textView().empty()); };
    switch (key.kind()) {
        case Value::Kind::number: {
            const double x = key.asNumber();
            if (!backward) {
                const std::int64_t i = values.findNumber(x);
                if (i < 0) return std::nullopt;
                return i;
            }
            return firstWhere(values, backward, false,
                              [x](const Value& v) { return v.isNumber() && v.asNumber() == x; });
        }
        case Value::Kind::boolean: {
            const bool b = key.asBool();
            return firstWhere(values, backward, false,
                              [b](const Value& v) { return v.isBool() && v.asBool() == b; });
        }
        case Value::Kind::text: {
            const std::string_view k = key.textView();
            // This test comes before the pattern and text searches because those scans leave out
            // blanks, which must match here.
            if (k.empty() && emptyEquivalence) return firstWhere(values, backward, true, blankOrEmpty);
            if (wildcard && Wildcard::mayContainWildcards(k)) {
                const Wildcard pattern(k);
                return firstWhere(values, backward, false, [&](const Value& v) {
                    return v.isText() && pattern.matches(v.textView());
                });
            }
            // The key is prepared once for the whole scan.
            const TextKey tk(k);
            if (!backward) {
                const std::int64_t i = values.findText(tk);
                if (i < 0) return std::nullopt;
                return i;
            }
            return firstWhere(values, backward, false, [&](const Value& v) { return tk.matches(v); });
        }
        case Value::Kind::blank:
            if (emptyEquivalence) return firstWhere(values, backward, true, blankOrEmpty);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<std::int64_t> approxLinear(const Value& key, const ValueList& values, bool larger,
                                         bool backward) {
    const ValueClass cls = classOf(key);
    // Without this return, incomparable items would pass the class test below as being of the
    // key's class.
    if (cls == ValueClass::none) return std::nullopt;
    std::optional<std::int64_t> best;
    Value bestValue;
    std::optional<std::int64_t> equal;
    auto consider = [&](std::int64_t i, const Value& v) {
        if (classOf(v) != cls) return true;
        const int c = orderCompare(v, key);
        if (c == 0) {
            equal = i;
            return false;
        }
        if ((larger && c > 0) || (!larger && c < 0)) {
            // The strict comparison keeps the earlier item on a tie. Looking below key 6 in 8, 3,
            // 5, the 8 is passed over, 3 becomes best and 5 replaces it, giving position 2.
            if (!best || (larger ? orderCompare(v, bestValue) < 0 : orderCompare(v, bestValue) > 0)) {
                best = i;
                bestValue = v;
            }
        }
        return true;
    };
    if (backward) {
        for (std::int64_t i = values.size() - 1; i >= 0; --i)
            if (!consider(i, values.at(i))) break;
    } else {
        values.scan(consider);
    }
    // An equal item beats any nearer neighbour noted before it was reached.
    if (equal) return equal;
    return best;
}

}  // namespace FunctionsLookup::Finder
