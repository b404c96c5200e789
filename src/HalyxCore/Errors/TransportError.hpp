#pragma once

// A failure of the HTTP machinery below the model layer (connecting, TLS, reading), by the kind that
// HalyxError::wrap tells apart. The description never holds a header or a body.

#include <stdexcept>
#include <string>

namespace HalyxCore {

class TransportError : public std::runtime_error {
  public:
    enum class Code {
        cancelled,
        timedOut,
        notConnectedToInternet,
        networkConnectionLost,
        cannotFindHost,
        cannotConnectToHost,
        secureConnectionFailed,
        other,
    };
    TransportError(Code code, const std::string& description) : std::runtime_error(description), code_(code) {}
    Code code() const noexcept { return code_; }

  private:
    Code code_;
};

}  // namespace HalyxCore
