/*
 * Turns an error reply from the runner into the exception that callers branch on, matching each
 * wire code to one kind and otherwise keeping the runner's own sentence.
 */
#include "LocalModelRuntime/LocalAIError.hpp"

namespace LocalModelRuntime {

LocalAIError fromWire(const MLXRunnerProtocol::WireError& error) {
    using C = MLXRunnerProtocol::WireError::Code;
    using K = LocalAIError::Kind;
    switch (error.code) {
        case C::unsupported: return {K::unsupported, error.message};
        case C::invalidRequest: return {K::invalidRequest, error.message};
        case C::notLoaded: return {K::notLoaded, error.message};
        case C::busy: return {K::busy, error.message};
        case C::loadFailed: return {K::loadFailed, error.message};
        case C::contextTooLong: return {K::contextTooLong, error.message};
        case C::generationFailed: return {K::generationFailed, error.message};
        case C::incompatibleProtocol: return {K::incompatibleRunner, error.message};
        case C::cancelled: return {K::cancelled, "Stopped."};
        // Leaves the switch to share the last return with values outside the enumeration, so an
        // unknown code still becomes an internal error.
        case C::internal: break;
    }
    return {K::internal, error.message};
}

}  // namespace LocalModelRuntime
