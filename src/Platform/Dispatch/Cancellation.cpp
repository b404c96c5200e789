/*
 * Registers cancellation callbacks and bounds progress fractions.
 */
#include "Platform/Dispatch/Cancellation.hpp"

#include <algorithm>
#include <cmath>

namespace Platform {

CancellationToken::CancellationToken() = default;

CancellationToken::Callback CancellationToken::onCancel(std::function<void()> callback) const {
    // On the heap because a stop_callback cannot be moved, while Callback can.
    return Callback(std::make_unique<Callback::Registration>(source_.get_token(), std::move(callback)));
}

void TaskContext::report(double fraction, std::string_view message) const {
    if (!progress) return;
    // NaN is tested first, since clamp would return it unchanged; 1.2 becomes 1.0.
    progress(std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0), message);
}

}  // namespace Platform
