// The workflow triggers at the sizes they meet, each figure with its baseline in the same run:
// - ConvertSpreadsheet of a 20 MB xlsx to CSV over a private bus (descriptor in, copy into the working
//   folder, load, save, descriptor out, folder removed), against loading the file and saving the CSV
//   directly;
// - refreshing the Schedule tab's list of 50 schedules (listing the units, judging each pin, the
//   history, the log tails), against one history parse plus 50 SHA-256 digests of the workflow files and
//   50 tails of 64 KiB.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>

#include "DiduzAutomation/Store/WorkflowHistory.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomation/Store/WorkflowTrust.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureAutomation/Schedule/SchedulePins.hpp"
#include "FeatureAutomation/Workflows/AutomationModel.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Scripting/BusContract.hpp"
#include "Scripting/BusFile.hpp"
#include "Scripting/tests/BusDaemon.hpp"
#include "Scripting/ScriptingService.hpp"
#include "TestSupport/TempDir.hpp"
#include "in_turns.hpp"

namespace {

namespace fs = std::filesystem;
namespace DA = DiduzAutomation;
namespace WS = FeatureAutomation::WorkflowSchedule;

using ZelkVedur::Scripting::BusFile;

// Returns the number of bytes in the file behind the descriptor. Reading goes by explicit offset
// from 0, so the descriptor's own file position neither matters nor moves, which is why a file
// just written by another party can be counted without a seek. It needs a seekable file: on a pipe
// pread fails and the count is 0.
std::size_t drain(int fd) {
    std::size_t total = 0;
    char buffer[1 << 16];
    // The offset grows by what was actually read, since a read may return less than the 64 KiB
    // asked for. End of file and a read error both end the loop.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
        at += n;
    }
    return total;
}

// A bus daemon of the benchmark's own with the application's service on it and a client connection.
struct Bus {
    // Declared first, so it is destroyed last, after the daemon, the service and the connections
    // that work with paths below it.
    TestSupport::TempDir home{"zelk-bench-triggers"};
    ZelkBusTest::BusDaemon daemon;
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<ZelkVedur::Scripting::ScriptingService> service;
    std::unique_ptr<QDBusConnection> client;
    fs::path xlsx;

    // The order matters: the cache and support folders are redirected before the engine starts,
    // and the daemon's address is in the environment before the application object and the service
    // exist, so a session bus connection opened from here on reaches this daemon and not the
    // desktop's.
    Bus() {
        ::setenv("XDG_CACHE_HOME", (home.path / "cache").c_str(), 1);
        DA::WorkflowPaths::setSupportDirectory(home.path / "support");
        DiduzEngine::bootstrap();
        DiduzIO::registerFileFormats();
        daemon = ZelkBusTest::BusDaemon::start();
        const std::string address = daemon.address;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // these are static rather than locals of the constructor. The name is a writable array
        // because argv takes char*.
        static int argc = 1;
        static char name[] = "bench_triggers";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        ZelkVedur::Scripting::registerBusFile();
        service = std::make_unique<ZelkVedur::Scripting::ScriptingService>(ZelkVedur::Scripting::ScriptingService::Options{});
        service->setEnabled(true);
        // A second connection under a name of its own, opened by address, so the calls cross the
        // daemon as another program's would. The destructor needs the same name to close it.
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("bench")));

        // About 20 MB of xlsx: numbers and short texts.
        auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Data"});
        auto& cells = book->sheets[0]->cells();
        // 450,000 rows of 7 cells, 3,150,000 in all. Column B repeats 977 texts (row index 978
        // gives "item 1" again), and the other five hold sevenths such as 3*2/7 = 0.857142...,
        // whose long decimals give the file its bulk.
        for (std::int64_t r = 0; r < 450'000; ++r) {
            cells.append(r, 0, DiduzCore::Value::num(static_cast<double>(r)));
            cells.append(r, 1, DiduzCore::Value::text("item " + std::to_string(r % 977)));
            for (std::int64_t c = 2; c < 7; ++c) cells.append(r, c, DiduzCore::Value::num(static_cast<double>(r * c % 10007) / 7.0));
        }
        xlsx = home.path / "Large.xlsx";
        DiduzIO::WorkbookWriter::save(*book, xlsx, DiduzIO::FileFormat::xlsx);
    }
    // Service and client go while the application object and the daemon still exist. Resetting the
    // client only drops our handle: Qt keeps the named connection until disconnectFromBus. The
    // daemon is given up last.
    ~Bus() {
        service.reset();
        client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("bench"));
        app.reset();
        daemon = {};
    }

    // One round trip as a client sees it. Returns the size of the CSV, or 0 for an error reply, a
    // reply without arguments or an empty file list; the caller's comparison with the direct size
    // then reports the failure.
    std::size_t convertOverBus() {
        const int fd = ::open(xlsx.c_str(), O_RDONLY | O_CLOEXEC);
        QDBusMessage m = QDBusMessage::createMethodCall(QLatin1String(ZelkVedur::Scripting::Bus::serviceName), QLatin1String(ZelkVedur::Scripting::Bus::objectPath),
                                                        QLatin1String(ZelkVedur::Scripting::Bus::intentsInterface), QStringLiteral("ConvertSpreadsheet"));
        // QDBusUnixFileDescriptor duplicates the descriptor, so ours can be closed at once while
        // the message keeps its own copy until it is sent.
        m.setArguments({QVariant::fromValue(QDBusUnixFileDescriptor(fd)), QStringLiteral("Large.xlsx"), QStringLiteral("csv"), QString()});
        ::close(fd);
        // The service was created on this very thread, so the call is asynchronous and the loop
        // below keeps processing events; a blocking wait here could hold up the work it waits for.
        // The limit is ten minutes.
        QDBusPendingCall pending = client->asyncCall(m, 600'000);
        while (!pending.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const QDBusMessage reply = pending.reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
        QList<BusFile> files;
        reply.arguments().at(0).value<QDBusArgument>() >> files;
        // The list owns the received descriptor, so it is read before the list goes out of scope.
        // Reading the whole result is part of the measured time.
        return files.isEmpty() ? 0 : drain(files.front().descriptor.fileDescriptor());
    }
    std::size_t convertDirectly() {
        auto loaded = DiduzIO::WorkbookReader::load(xlsx, std::nullopt, {});
        DiduzIO::SaveOptions options;
        // The caller compares the sizes byte for byte. With CRLF every row would be one byte
        // longer, some 450,000 bytes over the whole file.
        options.csv.lineEnding = DiduzIO::CSVWriteOptions::LineEnding::lf;
        const fs::path out = home.path / "Large.csv";
        DiduzIO::WorkbookWriter::save(*loaded.workbook, out, DiduzIO::FileFormat::csv, options);
        return fs::file_size(out);
    }
};

void BM_ConvertSpreadsheetOverTheBus(benchmark::State& state) {
    // Static, because the benchmark library may call this function more than once and the set-up
    // is far slower than a turn. It is built here, before the turns begin.
    static Bus bus;
    state.counters["xlsx_MB"] = static_cast<double>(fs::file_size(bus.xlsx)) / 1e6;
    std::size_t a = 0, b = 0;
    ZelkBench::inTurns(state, "bus_ms", "direct_ms", [&] { a = bus.convertOverBus(); }, [&] { b = bus.convertDirectly(); });
    // Holds the sizes of the last turn of each side. Equal sizes show that both did the same
    // conversion, without which the times could not be compared.
    if (a != b) state.SkipWithError("the bus and the direct conversion gave different sizes");
}
BENCHMARK(BM_ConvertSpreadsheetOverTheBus)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Schedules {
    // First member, so the folder outlives the session and the model. The queue and the workspace
    // likewise precede the session, which is given plain pointers to them.
    TestSupport::TempDir support{"zelk-bench-schedules"};
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session;
    std::shared_ptr<FeatureAutomation::AutomationModel> model;
    std::vector<fs::path> files, logs;

    Schedules() {
        DiduzEngine::bootstrap();
        // A process-wide setting: from here on the library and the history live in this folder,
        // also when the bus benchmark pointed them elsewhere earlier in the run.
        DA::WorkflowPaths::setSupportDirectory(support.path / "support");
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}), true, "en_US", services);
        FeatureAutomation::AutomationModel::Environment env;
        // Both executors run their job on the spot, so work the model hands to either is done
        // before the handing call returns. The refresh is thus timed whole, and its list can be
        // checked without running a queue.
        env.background = [](std::function<void()> job) { job(); };
        env.main = [](std::function<void()> task) { task(); };
        model = FeatureAutomation::AutomationModel::make(session, env);
        const auto backend = FeatureAutomation::ScheduleBackend::files(support.path / "schedules");
        std::string logText;
        while (logText.size() < 200'000) logText += "[1/3] Import file\nMorning figures: succeeded in 0.42 s — 3 steps ran.\n  /home/u/report.csv\n";
        for (int i = 0; i < 50; ++i) {
            DA::Workflow w;
            w.name = "Workflow " + std::to_string(i);
            w.summary = std::string(20'000, 'x');  // a workflow file of some size
            DA::WorkflowStore::saveToLibrary(w);
            const fs::path file = DA::WorkflowPaths::library() / (w.id.string() + ".zelkflow");
            files.push_back(file);
            // The digest is taken from the bytes read back from disk, not from the workflow in
            // memory, so the pin installed below matches the file that a refresh will judge.
            const auto bytes = DA::WorkflowStore::readFileData(file);
            backend.install(w.id, WS::arguments("/usr/bin/zelk-sheet", file, {{"a", "1"}}, std::nullopt, support.path, DA::WorkflowPin::sha256(bytes)),
                            FeatureAutomation::ScheduleSpec{});
            logs.push_back(WS::logFile(w.id, support.path / "schedules/Logs"));
            std::ofstream(logs.back()) << logText;
            // Six runs for each of 50 workflows append 300 records for the history to parse.
            for (int r = 0; r < 6; ++r) {
                DA::WorkflowRun run;
                run.id = Platform::Uuid::random();
                run.workflowID = w.id;
                run.workflowName = w.name;
                run.message = "3 steps ran.";
                DA::WorkflowHistory::append(run);
            }
        }
        // The same folder the backend above installed into; the model is pointed at it once all 50
        // schedules are there.
        model->useScheduleFiles(support.path / "schedules");
    }
    // The least work a refresh could do: one history parse, then a digest and a tail per schedule.
    // files[i] and logs[i] belong to the same workflow. The sum has no meaning of its own; it
    // makes each result count so that the work is not optimised away.
    std::size_t baseline() {
        std::size_t n = DA::WorkflowHistory::recent(DA::WorkflowHistory::maxRuns).size();
        for (std::size_t i = 0; i < files.size(); ++i) {
            n += DA::WorkflowPin::sha256(DA::WorkflowStore::readFileData(files[i])).size();
            // The logs are at least 200,000 bytes long, so the 64 KiB limit really cuts them.
            n += WS::logTail(logs[i], 65'536).size();
        }
        return n;
    }
};

void BM_RefreshFiftySchedules(benchmark::State& state) {
    static Schedules s;
    ZelkBench::inTurns(state, "refresh_ms", "baseline_ms", [&] { s.model->refreshSchedules(); },
                       [&] { benchmark::DoNotOptimize(s.baseline()); });
    // Checks the list left by the last refresh; a shorter one would make the refresh look faster
    // than it is.
    if (s.model->installedSchedules.size() != 50) state.SkipWithError("not every schedule was listed");
}
BENCHMARK(BM_RefreshFiftySchedules)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
