#pragma once

// The one error type of loading and saving. Each case carries what its user-facing sentence needs;
// errorDescription() builds that sentence.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "DiduzIO/LoadLimit.hpp"

namespace DiduzIO {

class DiduzIOError : public std::exception {
  public:
    enum class Kind : std::uint8_t {
        unsupported,
        corrupted,
        tooLarge,
        unsafeArchive,
        invalidWorkbook,
        unsupportedVersion,
        fileNotFound,
        writeFailed,
        internalError,
        limitExceeded,
        cancelled,
    };

    // Factories, one per case.
    static DiduzIOError unsupported(std::string message);
    // `unsupported`, for a format this build has no reader or writer for (rather than a file the format
    // cannot take): tools answer it with their status for everything unavailable.
    static DiduzIOError unavailable(std::string message);
    static DiduzIOError corrupted(std::string part, std::string reason);
    static DiduzIOError tooLarge(std::string message);
    static DiduzIOError unsafeArchive(std::string reason);
    static DiduzIOError invalidWorkbook(std::string message);
    static DiduzIOError unsupportedVersion(std::int64_t found, std::int64_t supported);
    static DiduzIOError fileNotFound(std::string path);
    static DiduzIOError writeFailed(std::string reason);
    static DiduzIOError internalError(std::string detail);
    static DiduzIOError limitExceeded(LoadLimit limit, std::string message);
    static DiduzIOError cancelled();

    Kind kind() const { return kind_; }
    // Made by unavailable().
    bool isUnavailableInThisBuild() const { return unavailable_; }

    // The case's text payload: the message, reason, path or detail; for `corrupted` the reason.
    // Empty for `unsupportedVersion` and `cancelled`.
    const std::string& text() const { return text_; }
    // `corrupted`: the damaged part's name; empty otherwise.
    const std::string& part() const { return part_; }
    // `unsupportedVersion`: the version found and the newest version supported; 0 otherwise.
    std::int64_t found() const { return found_; }
    std::int64_t supported() const { return supported_; }
    // `limitExceeded`: the budget that was exceeded.
    std::optional<LoadLimit> limit() const;

    // The sentence shown to users (never empty).
    const std::string& errorDescription() const { return description_; }
    const std::string& message() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // Same case and equal payloads.
    friend bool operator==(const DiduzIOError& a, const DiduzIOError& b);

  private:
    DiduzIOError(Kind kind, std::string text, std::string part = {}, std::int64_t found = 0,
                 std::int64_t supported = 0, LoadLimit limit = LoadLimit::cells);

    Kind kind_;
    std::string text_;
    std::string part_;
    std::int64_t found_;
    std::int64_t supported_;
    LoadLimit limit_;
    std::string description_;
    bool unavailable_ = false;
};

std::string_view toString(DiduzIOError::Kind kind);

}  // namespace DiduzIO
