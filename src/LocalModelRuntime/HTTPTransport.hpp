#pragma once

// The HTTP layer of model downloads and hub queries: HTTPS GET only, optionally from a byte offset, the
// response head handed over as soon as it arrives and the body streamed after it. The body waits in a
// bounded buffer: a reader that falls behind pauses the transfer (and so the server) instead of letting
// gigabytes of a weight file pile up in memory. Redirects are followed by hand, only to https, keeping
// the range. No cookies, netrc, HSTS or alt-svc files, and no compression (the sizes and digests of
// model files are of the bytes as stored).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace LocalModelRuntime {

struct HTTPResponseHead {
    int status = 0;                             // 0 when the answer is not HTTP
    std::map<std::string, std::string> headers;  // names in lower case
    bool operator==(const HTTPResponseHead&) const = default;

    // Lower-cases the names; of two that become equal the first given wins.
    static HTTPResponseHead make(int status, const std::vector<std::pair<std::string, std::string>>& fields);
    std::optional<std::string> header(const std::string& lowerName) const;
    // "content-length" as a whole base-10 integer.
    std::optional<std::int64_t> contentLength() const;
    // The first byte of "content-range": "bytes 500-999/2000" gives 500, "bytes */2000" nothing.
    std::optional<std::int64_t> rangeStart() const;
    // "retry-after" as a number of seconds; a date gives nothing.
    std::optional<double> retryAfter() const;
};

class HTTPError : public std::runtime_error {
  public:
    enum class Kind { offline, status, tooLarge, insecure, cancelled };
    static HTTPError offline(const std::string& detail);
    static HTTPError status(int code, const std::string& url);
    static HTTPError tooLarge(const std::string& url);
    static HTTPError insecure(const std::string& url);
    static HTTPError cancelled();
    Kind kind() const noexcept { return kind_; }

  private:
    HTTPError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

// The body of one answer, read by one consumer. Dropping it cancels the transfer.
class HTTPBody {
  public:
    virtual ~HTTPBody() = default;
    // The next chunk, or nothing at the end. Throws HTTPError: offline for a transfer that failed,
    // cancelled once the cancel poll given to get() turns true.
    virtual std::optional<std::string> next() = 0;
};

struct HTTPResponse {
    HTTPResponseHead head;
    std::unique_ptr<HTTPBody> body;
};

using HTTPCancelPoll = std::function<bool()>;

class HTTPTransport {
  public:
    virtual ~HTTPTransport() = default;
    // Returns once the head has arrived, whatever its status. Throws HTTPError: insecure for a URL that
    // is not https (nothing is sent), offline, cancelled once `cancelled` turns true.
    virtual HTTPResponse get(const std::string& url, std::optional<std::int64_t> rangeStart = std::nullopt,
                             const HTTPCancelPoll& cancelled = {}) = 0;
    // Bytes first..last of the answer (a closed range, for reading the head of a large file). A server
    // may still answer 200 with the whole body, so the reader stops where it needs to. By default an
    // open range from `first`.
    virtual HTTPResponse getRange(const std::string& url, std::int64_t first, std::int64_t last,
                                  const HTTPCancelPoll& cancelled = {});
    // The whole body of a small answer; throws HTTPError tooLarge past `maxBytes`.
    std::pair<HTTPResponseHead, std::string> fetch(const std::string& url, std::size_t maxBytes,
                                                   const HTTPCancelPoll& cancelled = {});
};

struct CurlTransportConfiguration {
    std::optional<std::filesystem::path> caFile;  // certificates to trust instead of the system's
    double idleTimeout = 60;                      // seconds without a byte, also for connecting
    std::size_t bufferBytes = std::size_t{16} << 20;
    int maxRedirects = 10;
};

class CurlHTTPTransport : public HTTPTransport {
  public:
    using Configuration = CurlTransportConfiguration;
    static constexpr const char* userAgent = "Zelk-Vedur-LocalAI/1.0";

    explicit CurlHTTPTransport(Configuration configuration = {}) : configuration_(std::move(configuration)) {}
    HTTPResponse get(const std::string& url, std::optional<std::int64_t> rangeStart = std::nullopt,
                     const HTTPCancelPoll& cancelled = {}) override;
    HTTPResponse getRange(const std::string& url, std::int64_t first, std::int64_t last,
                          const HTTPCancelPoll& cancelled = {}) override;

    // The most bytes a body held at once, over this transport's life (for memory checks).
    std::size_t bufferHighWater() const { return highWater_->load(); }

  private:
    // `range` is the Range header's value without "bytes=", or "" for none.
    HTTPResponse request(const std::string& url, std::string range, const HTTPCancelPoll& cancelled);
    Configuration configuration_;
    std::shared_ptr<std::atomic<std::size_t>> highWater_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace LocalModelRuntime
