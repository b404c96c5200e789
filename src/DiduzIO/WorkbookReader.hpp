#pragma once

// The single entry through which workbook files are opened: existence check, format resolution,
// refusal of unreadable formats, ZIP safety limits, and dispatch to the reader of the format, in the
// foreground or on a dedicated background thread with cancellation.

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "DiduzIO/FileFormat.hpp"
#include "DiduzIO/LoadOptions.hpp"
#include "DiduzIO/LoadResult.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "Platform/Dispatch/Thread.hpp"

namespace DiduzIO {

class WorkbookReader {
  public:
    // Reader of a ZIP-based format (XLSX/XLSM or ODS), given the opened archive, the load options,
    // the progress function and the file's size on disk. Returns the result without its format set.
    using ArchiveReader = std::function<LoadResult(const ZipArchive&, const LoadOptions&,
                                                   const ProgressFunction&, std::int64_t)>;

    // The readers of the formats that live in other parts of the file layer register here; a format
    // whose reader is not registered is refused with `unsupported`. Safe from any thread.
    static void registerXLSXReader(ArchiveReader reader);
    static void registerODSReader(ArchiveReader reader);

    // Loads the file on the calling thread. Throws DiduzIOError: fileNotFound when nothing is at the path,
    // unsupported for a folder that is no document package, a special file or a format not recognised.
    static LoadResult load(const std::filesystem::path& url, std::optional<FileFormat> format,
                           const LoadOptions& options = {}, const ProgressFunction& progress = nullptr);

    // A load running on its own thread ("Zelk Vedur load", 16 MiB stack). cancel() sets the load's
    // token; get() waits and returns the result or throws the load's error. Dropping the handle
    // cancels the load and waits for the thread, so no thread outlives its owner.
    class BackgroundLoad {
      public:
        ~BackgroundLoad();
        BackgroundLoad(const BackgroundLoad&) = delete;
        BackgroundLoad& operator=(const BackgroundLoad&) = delete;

        void cancel() { token_->cancel(); }
        const LoadCancellationPtr& cancellation() const { return token_; }
        bool isFinished() const;
        // Waits for the load; callable once.
        LoadResult get();

      private:
        friend class WorkbookReader;
        BackgroundLoad() = default;
        void run();

        std::filesystem::path url_;
        std::optional<FileFormat> format_;
        LoadOptions options_;
        ProgressFunction progress_;
        LoadCancellationPtr token_;
        mutable std::mutex mutex_;
        std::condition_variable done_;
        bool finished_ = false;
        std::optional<LoadResult> result_;
        std::exception_ptr error_;
        Platform::Thread thread_;  // last: starts once the rest is in place
    };

    // Starts the load on a background thread. When the options carry no cancellation token one is
    // created. The progress function is called on the load thread. Throws DiduzIOError.internalError
    // when the thread cannot be started.
    static std::unique_ptr<BackgroundLoad> loadInBackground(const std::filesystem::path& url,
                                                            std::optional<FileFormat> format,
                                                            LoadOptions options,
                                                            ProgressFunction progress = nullptr);

    // Opens a ZIP-based file under the options' ZIP limits, refusing OLE2 containers and non-ZIP
    // files with sentences that name `what` ("Excel workbook", "OpenDocument spreadsheet"). `bytes`:
    // the file's bytes when they were read already (by FileFormats::detect), taken instead of the file's.
    static ZipArchive openArchive(const std::filesystem::path& url, const LoadOptions& options,
                                  const std::string& what,
                                  std::optional<std::vector<std::uint8_t>> bytes = std::nullopt);

  private:
    static LoadResult loadFormat(const std::filesystem::path& url, FileFormat format,
                                 const LoadOptions& options, const ProgressFunction& progress,
                                 std::optional<std::vector<std::uint8_t>> bytes);
};

}  // namespace DiduzIO
