#pragma once

// A request to a provider and the head of its answer.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HalyxCore/Domain/ModelInfo.hpp"

namespace HalyxCore {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HTTPRequest {
    std::string method = "GET";
    std::string url;
    HeaderList headers;
    std::string body;
    // The longest silence between two arrivals of data, in seconds; the transport's own when absent.
    std::optional<double> timeout;

    // Sets a header, replacing one of the same name (compared without case).
    void setHeader(std::string_view name, std::string value);
};

struct HTTPResponse {
    int status = 0;
    HeaderList headers;  // in arrival order, names as the server wrote them
    std::string url;     // of the request that produced this answer (after followed redirects)

    // The first header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
    // The server's retry hint: "retry-after" as seconds or as an HTTP date (seconds from now), else
    // "retry-after-ms" / 1000; clamped to [0, 86400]; nothing without a usable hint.
    std::optional<double> retryAfter(Date now) const;
    std::optional<double> retryAfter() const { return retryAfter(std::chrono::system_clock::now()); }
    bool isSuccess() const noexcept { return status >= 200 && status < 300; }
};

// The text with every byte outside the unreserved set (letters, digits, "-", ".", "_", "~") written as %XX,
// for a query value or a path component.
std::string percentEncode(std::string_view text);

// An ISO 8601 internet date-time without fractional seconds ("2026-02-19T10:00:00Z", "...+01:00").
std::optional<Date> parseInternetDateTime(std::string_view text);

// A retry delay limited to [0, 86400] seconds; nothing for NaN.
std::optional<double> saneDelay(double seconds) noexcept;

}  // namespace HalyxCore
