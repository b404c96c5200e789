/*
 * Weighs a model's estimated memory need against what the computer can spare, and turns the result
 * into a decision with sentences for the user. For a load, the need is worked out at one or more
 * context lengths and compared first with a ceiling that ignores the current load of the system,
 * then with the budget of the moment. The longest context that fits comfortably wins, and a tight
 * fit is the fallback. For a generation, only the pressure level, the free memory and the context
 * lengths count. Nothing is remembered between calls, so callers pass a fresh situation each time.
 */
#include "LocalModelRuntime/MemoryGovernor.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

namespace LocalModelRuntime {

namespace {

constexpr std::int64_t maxBytes = std::numeric_limits<std::int64_t>::max();

// A sum can overflow only when both operands have the same sign, so the sign of b alone tells
// which end to saturate to.
std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? (b < 0 ? std::numeric_limits<std::int64_t>::min() : maxBytes) : r;
}
// An overflow gives the maximum whatever the signs, which fits sizes and counts that are not
// negative.
std::int64_t multiply(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? maxBytes : r;
}
// A double product truncated toward zero, saturated to 64 bits.
std::int64_t truncated(double v) {
    // 9.2e18 lies just below 2^63, about 9.223e18. Converting a double outside the 64-bit range is
    // undefined, so both ends are cut off before the cast.
    if (v >= 9.2e18) return maxBytes;
    if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}
std::int64_t share(std::int64_t bytes, double fraction) { return truncated(static_cast<double>(bytes) * fraction); }

}  // namespace

std::string MemoryGovernor::grouped(std::int64_t n) {
    std::string digits = std::to_string(n), out;
    const std::size_t start = digits.front() == '-' ? 1 : 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: in 8192 at i = 1, with
        // three left. Comparing with start keeps "-123" from becoming "-,123".
        if (i > start && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string MemoryGovernor::format(std::int64_t bytes) {
    // to_chars rounds as printf's "%.1f" and "%.0f" do, without the locale and stream machinery that
    // made this the costliest step of assessing a catalogue.
    char text[64];
    const double gb = static_cast<double>(bytes) / 1073741824.0;
    const bool large = gb >= 1;
    // to_chars writes no terminating zero, so the string is built from the pointer it returns.
    // Negative amounts fall below 1 GB and print as MB.
    const auto end = std::to_chars(text, text + sizeof text - 3, large ? gb : static_cast<double>(bytes) / 1048576.0,
                                   std::chars_format::fixed, large ? 1 : 0).ptr;
    return std::string(text, end) + (large ? " GB" : " MB");
}

// Cache per token comes from the profile if known, otherwise from the model's size. The total is
// the cache plus a base of weights and overhead.
MemoryNeed MemoryGovernor::need(const ModelMemoryProfile& m, std::int64_t context) const {
    std::int64_t perToken = 0;
    if (m.kvBytesPerToken) {
        perToken = *m.kvBytesPerToken;
    } else {
        // Without a parameter count, two parameters per byte of weights are assumed. One billion
        // parameters give 70000 bytes per token; seven billion would give 490000 and are held to
        // 400000; 300 million would give 21000 and are raised to 24000.
        const std::int64_t p = m.parameterCount ? *m.parameterCount : std::max<std::int64_t>(multiply(m.weightsBytes, 2), 1);
        perToken = truncated(std::clamp(static_cast<double>(p) / 1e9 * 70000.0, 24000.0, 400000.0));
    }
    MemoryNeed n;
    n.kv = multiply(context, perToken);
    std::int64_t base = add(m.weightsBytes, overheadBytes);
    // A measured peak can only raise the base. With 4 GiB of weights and a peak of 5 GiB, the base
    // is 5 GiB and the overhead below becomes 1 GiB, so the parts still add up to the total.
    if (m.measuredPeakBytes && *m.measuredPeakBytes > base) base = *m.measuredPeakBytes;
    n.total = add(base, n.kv);
    n.weights = m.weightsBytes;
    n.overhead = base - m.weightsBytes;
    return n;
}

std::int64_t MemoryGovernor::budget(const MemorySituation& s) const {
    const std::int64_t p = s.physicalBytes, a = s.appFootprintBytes;
    // With 16 GiB installed and 1 GiB used by the application, the defaults give min(11.2 - 1, 16
    // - 1 - 2) = 10.2 GiB. On small machines the fixed reserve is the tighter bound.
    std::int64_t b = std::min(share(p, physicalShare) - a, p - a - systemReserveBytes);
    // The helper's present footprint counts as available, since a new load replaces its model.
    // With 6 GiB free and 2 GiB in the helper, the limit is 0.85 * 8 = 6.8 GiB. Unknown free
    // memory sets no limit.
    if (s.availableBytes) b = std::min(b, share(add(*s.availableBytes, s.helperFootprintBytes), availableShare));
    return std::max<std::int64_t>(b, 0);
}

// Leaves out free memory on purpose: it separates a model this computer cannot hold from one that
// merely does not fit now.
std::int64_t MemoryGovernor::ceiling(const MemorySituation& s) const {
    const std::int64_t p = s.physicalBytes, a = s.appFootprintBytes;
    return std::max<std::int64_t>(std::min(share(p, 0.8) - a, p - a - systemReserveBytes), 0);
}

std::int64_t MemoryGovernor::defaultContext(const MemorySituation& s) {
    const double g = static_cast<double>(s.physicalBytes) / 1073741824.0;
    return g >= 32 ? 16384 : g >= 16 ? 8192 : 4096;
}

LoadDecision MemoryGovernor::decideLoad(const ModelMemoryProfile& model, std::optional<std::int64_t> requestedContext,
                                        const MemorySituation& s) const {
    using State = LoadDecision::State;
    LoadDecision d;
    const std::int64_t modelMax = model.modelContextLength.value_or(32768);
    // The floor of 256 is applied last, so it also holds for a request of zero or a model with a
    // shorter maximum.
    const std::int64_t ctx = std::max<std::int64_t>(std::min(modelMax, requestedContext.value_or(defaultContext(s))), 256);
    const std::int64_t budgetBytes = budget(s);
    std::vector<std::string> reasons;
    if (s.appFootprintBytes >= 1)
        reasons.push_back("Zelk Vedur is using " + format(s.appFootprintBytes) + " for the open workbooks and their engines.");
    auto front = [&](std::string r) { reasons.insert(reasons.begin(), std::move(r)); };
    std::int64_t context = ctx;
    // Refusal is the starting state; a branch that finds no room leaves it as it is.
    State state = State::refusedNow;
    // The least context a model is tested with before it is called too large or refused for lack
    // of room.
    const std::int64_t m = std::min<std::int64_t>(ctx, 1024);

    // Comes before the pressure checks, so a saturated need is reported as too large even under
    // pressure.
    if (need(model, m).total == maxBytes) {
        // The sizes overflow: no computer has that much memory.
        state = State::tooLarge, context = m;
        front("The model needs more memory than any computer has; this computer has " + format(s.physicalBytes) + " in total.");
    } else if (s.pressure == MemoryPressure::warning) {
        const std::int64_t w = std::min(warningContext, ctx);
        context = w;
        // Under pressure only a share of the budget may be used, and a fit is never called better
        // than tight.
        if (share(budgetBytes, warningLoadShare) >= need(model, w).total) {
            state = State::tight;
            front("The system is under memory pressure: the model is loaded with a short context.");
            if (warningContext < ctx) {
                d.contextNote = "Context reduced from " + grouped(ctx) + " to " + grouped(w) +
                                " tokens because the system is under memory pressure.";
                reasons.push_back(*d.contextNote);
            }
        } else {
            front("The system is under memory pressure, so this model (about " + format(need(model, w).total) +
                  ") is not loaded until it eases.");
        }
    } else if (s.pressure == MemoryPressure::critical) {
        front("The system is critically short of memory, so no model is loaded.");
    } else if (ceiling(s) < need(model, m).total) {
        state = State::tooLarge, context = m;
        front("The model needs about " + format(need(model, m).total) + "; this computer has " + format(s.physicalBytes) +
              " in total.");
    } else {
        // The wanted length comes first, then the shorter rungs in falling order, so the first
        // that passes is the longest. A wish of 20000 tries 20000, 16384, 8192 and so on.
        std::vector<std::int64_t> candidates{ctx};
        for (std::int64_t c : contextLadder)
            if (c < ctx) candidates.push_back(c);
        std::optional<std::int64_t> chosen, tight;
        for (std::int64_t c : candidates) {
            const std::int64_t total = need(model, c).total;
            if (total <= share(budgetBytes, 0.6)) {
                chosen = c, state = State::comfortable;
                break;
            }
            // The longest tight fit is remembered while shorter lengths are tried for comfort.
            // With a 10 GiB budget and needs of 8, 6.5 and 5.8 GiB at 16384, 8192 and 4096, the
            // result is a comfortable 4096. If none is comfortable by 2048, the walk stops and
            // 16384 is taken as tight.
            if (!tight && total <= budgetBytes) tight = c;
            if (c <= smallestUsefulContext && tight) break;
        }
        if (!chosen && tight) chosen = tight, state = State::tight;
        if (!chosen) {
            context = m;
            front("About " + format(need(model, m).total) + " is needed and " + format(budgetBytes) +
                  " is usable right now. Closing other apps or workbooks may free enough.");
        } else {
            context = *chosen;
            if (context < ctx) {
                d.contextNote = "Context reduced from " + grouped(ctx) + " to " + grouped(context) +
                                " tokens to stay within this computer's memory.";
                reasons.push_back(*d.contextNote);
            }
        }
    }
    // Worked out again for the context finally settled on, so the figures match contextTokens even
    // in a refusal.
    const MemoryNeed n = need(model, context);
    d.state = state;
    d.estimatedNeedBytes = n.total, d.weightsBytes = n.weights, d.kvCacheBytes = n.kv, d.overheadBytes = n.overhead;
    d.budgetBytes = budgetBytes, d.physicalBytes = s.physicalBytes, d.appFootprintBytes = s.appFootprintBytes;
    // The requested context is stored after clamping to the model's maximum and the floor, not as
    // the caller passed it.
    d.requestedContext = ctx, d.contextTokens = context;
    d.pressure = s.pressure;
    d.reasons = std::move(reasons);
    return d;
}

std::string LoadDecision::explanation() const {
    // Indexed by the value of State, so the order must follow that enum.
    static const char* const titles[] = {"Should run comfortably", "Should run, with little memory to spare",
                                         "Not enough memory right now", "Too large for this computer"};
    return std::string(titles[static_cast<int>(state)]) + ": about " + MemoryGovernor::format(estimatedNeedBytes) +
           " needed at " + std::to_string(contextTokens) + " tokens of context, " + MemoryGovernor::format(budgetBytes) +
           " usable next to the workbook. This is an estimate, not a guarantee.";
}

GenerationDecision MemoryGovernor::decideGeneration(const MemorySituation& s, std::optional<std::int64_t> requested,
                                                    std::optional<std::int64_t> loaded,
                                                    std::optional<std::int64_t> maxTokens) const {
    std::optional<std::int64_t> e = requested;
    // The smaller of the two lengths applies: a request cannot go beyond what the model was loaded
    // with. If neither is known, the context stays unset.
    if (loaded && (!e || *loaded < *e)) e = loaded;
    switch (s.pressure) {
        case MemoryPressure::normal: return {true, e, maxTokens, std::nullopt};
        case MemoryPressure::warning:
            if (!s.availableBytes || *s.availableBytes >= warningFloorBytes) {
                // Halves the context but does not take it below 2048: 8192 becomes 4096, 3000
                // becomes 2048, and 1000 stays 1000.
                const std::int64_t context = e ? std::max(*e / 2, std::min<std::int64_t>(*e, 2048)) : 4096;
                std::optional<std::int64_t> answer;
                if (maxTokens) answer = *maxTokens < 128 ? 64 : *maxTokens / 2;
                return {true, context, answer,
                        "This computer is under memory pressure: the context and the answer length are reduced until it eases."};
            }
            // Reached only when free memory is known, so reading the value here is valid.
            return {false, std::nullopt, std::nullopt,
                    "This computer is short of memory (" + format(*s.availableBytes) +
                        " available). Close a workbook or another app and try again."};
        case MemoryPressure::critical: break;
    }
    return {false, std::nullopt, std::nullopt,
            "This computer is critically short of memory. The local model was stopped to protect the open workbooks."};
}

}  // namespace LocalModelRuntime
