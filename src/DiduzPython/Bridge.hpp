#pragma once

// The application's end of a running script's bridge: the script sends one JSON request per line (read a
// range, name the sheets, buffer a write, publish a figure or a table, report how it ended) and receives
// exactly one answer per request. Requests are handled one at a time, in order; the state they build
// (buffered writes, figures, table previews, the script's own error report) is bounded by counts and
// budgets and handed over with the run's result. Nothing here writes to a workbook.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzPython/PythonHost.hpp"
#include "DiduzPython/PythonModel.hpp"

namespace DiduzPython {

class Bridge {
  public:
    static constexpr std::int64_t maxBufferedCells = 20'000'000;
    static constexpr std::size_t maxFigures = 200;
    static constexpr std::size_t maxTables = 200;
    static constexpr std::int64_t maxTableBytes = std::int64_t{64} << 20;
    static constexpr std::size_t maxWarnings = 50;

    struct Figure {
        std::filesystem::path file;
        std::string title;
    };
    // What the requests built.
    struct State {
        std::vector<PythonWrite> writes;
        bool writeOpen = false;
        std::int64_t bufferedCells = 0;
        std::int64_t bufferedTextBytes = 0;
        std::vector<Figure> figures;
        std::vector<PythonTablePreview> tables;
        std::int64_t tableBytes = 0;
        std::optional<PythonErrorInfo> error;
        std::map<std::string, std::int64_t> limits;
        std::vector<std::string> warnings;
        bool done = false;  // the runner reported the end of the script: the run ended as it chose
    };

    // `host` answers the reads (absent: every read is refused); figures must lie in `figureFolder`.
    Bridge(PythonHost* host, std::filesystem::path figureFolder, const PythonRunOptions& options);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Lowers the budget of buffered cells below maxBufferedCells (for a host that applies less).
    void limitBufferedCells(std::int64_t cells) { cellBudget_ = std::min(cells, maxBufferedCells); }

    // Answers one request line (without its line feed); never fails: every problem is a failure answer.
    std::string handle(std::string_view line);

    // Serves the request descriptor (the script writes there) and the answer descriptor (the script reads
    // there; non-blocking on this side) until the requests end, `finish` is called, or a size or stall limit
    // stops the bridge. Closes both descriptors before it returns, after the last write.
    void serve(int requestFd, int answerFd);
    // Makes serve() return soon; safe from any thread.
    void finish();
    // Called once, from serve's thread, when a limit stops the bridge.
    void onStop(std::function<void(const std::string&)> stop) { stop_ = std::move(stop); }

    // The first limit that stopped the bridge.
    std::optional<std::string> stopMessage() const;
    State take();
    void warn(std::string text);

  private:
    std::string write(std::int64_t id, const nlohmann::json& request);
    std::string figure(std::int64_t id, const nlohmann::json& request);
    std::string table(std::int64_t id, const nlohmann::json& request);
    std::string done(std::int64_t id, const nlohmann::json& request);
    void stop(std::string message);
    bool writeAnswer(int fd, std::string_view bytes);

    PythonHost* host_;
    std::filesystem::path figureFolder_;
    std::int64_t maxMessageBytes_, maxBridgeBytes_, maxCellTextBytes_, maxBufferedTextBytes_;
    double stallTimeout_;
    std::int64_t cellBudget_ = maxBufferedCells;
    mutable std::mutex mutex_;
    State state_;
    std::optional<std::string> stopMessage_;
    std::function<void(const std::string&)> stop_;
    int wake_ = -1;
    std::atomic<bool> finishing_{false};
};

// A byte count for messages: "N kB" below 1 MiB (at least 1), "N MB" from there.
std::string megabytes(std::int64_t bytes);
// The first `count` characters of the text, with "…" when something was cut.
std::string cutWithEllipsis(std::string_view text, std::size_t count);

}  // namespace DiduzPython
