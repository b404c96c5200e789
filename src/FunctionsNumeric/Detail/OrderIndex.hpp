#pragma once

// The sorted index behind conditional aggregates whose criteria compare numbers (<, <=, >, >=). A column
// filled down with SUMIF($K$1:$K$1000,">"&A2,$L$1:$L$1000) compares the same criteria cells with a new
// threshold in every row: the scan reads the whole range each time. The index sorts the numbers of the
// criteria range once, with prefix aggregates of the values range in that order, and answers a call by
// binary search: the cells that pass "> t" are a suffix of the sorted order, those that pass "< t" a
// prefix, and several such criteria on the same range an interval.
//
// The answers are those of the scan, bit for bit:
// - Counts are exact. Only numbers can pass an ordering criterion against a number (texts, booleans,
//   errors and blanks never do), and the bounds are found with the scan's own comparisons, so -0 and 0
//   and equal values fall on the same side as the scan puts them.
// - MAXIFS and MINIFS take the scan's winner among equal values: the scan keeps a value when it is >= the
//   largest so far (the last of equal maxima in row order) and < the smallest so far (the first of equal
//   minima), which decides the sign of a zero result. The prefix and suffix winners are kept by that rule.
// - Sums are answered only where the order of the additions cannot matter: every number of the values
//   range is an integer multiple of one power of two 2^e and their magnitudes add up to less than 2^53·2^e.
//   Then every partial sum of any subset, in any order, is exactly representable, the scan's compensated
//   steps add no correction, and its total is the exact sum (+0 for an empty or cancelling one), which the
//   prefix sums give as integers of 2^e. Outside that lattice (most decimal fractions) a sum is answered
//   only when the matching cells are the first ones of the range in row order (a column that grows down,
//   read with "<" or "<="), from the scan's own compensated state after those rows, kept for every such
//   prefix; other sums are left to the scan, and so are values or partial sums that are not finite.
// - A values range holding an error at a criteria number is left to the scan (which stops at the first
//   error it meets); so are ranges of more than one column, arrays, ranges shorter than minRows, and
//   ranges holding formulas read outside a recalculation pass.
//
// Indexes are kept across calls (and passes) while the content stamps of both ranges stay the same
// (Grid::contentStamp: the store's, and for a range holding formulas the engine's count of the results
// booked in its column, so that an index of formula results lasts while none of them changes); a range pair is indexed on its second meeting, a range of more than 4,096 rows on its eighth (the
// sort must be repaid by the scans it saves). The cache is shared by all threads (a mutex guards it; an
// index is immutable once built, and a thread builds one outside the lock; while it does, the calls of
// other threads for the same ranges are scanned).

#include <cstdint>
#include <optional>
#include <vector>

#include "FunctionsNumeric/Conditional.hpp"

namespace FunctionsNumeric::Detail {

struct OrderIndex {
    // Shorter ranges are scanned each time; longer ones are not indexed (memory).
    static constexpr std::int64_t minRows = 128;
    static constexpr std::int64_t maxRows = std::int64_t{1} << 20;

    // What an accumulating call needs from the index.
    enum class Need : std::uint8_t { count, sum, maximum, minimum };

    // The answer for the matching positions.
    struct Answer {
        std::int64_t matches = 0;  // positions where every criterion holds (COUNTIFS)
        std::int64_t numbers = 0;  // numbers of the values range among them
        double sum = 0;            // their exact sum (Need::sum)
        double maximum = 0;        // the scan's winner (Need::maximum, numbers > 0)
        double minimum = 0;        // the scan's winner (Need::minimum, numbers > 0)
    };

    // Whether the pairs and values grid have the shape the index serves (cheap: no store look-up). The
    // grids' sizes must already agree.
    static bool applies(const std::vector<CriterionPair>& pairs, const Grid* values);

    // The answer when the index can give it exactly; none when the call is to be scanned. `values` is
    // null for COUNTIFS (Need::count).
    static std::optional<Answer> answer(EvalContext& ctx, const std::vector<CriterionPair>& pairs,
                                        const Grid* values, Need need);

    // Turns the index off (true) or on for the whole process, so that benchmarks can measure the scan
    // against it in the same run; on by default.
    static void disable(bool off);
    // The number of calls answered so far in this process (for tests that must reach the index).
    static std::uint64_t answered();
};

}  // namespace FunctionsNumeric::Detail
