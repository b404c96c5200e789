// The installation as a user makes it: `cmake --install` into a prefix of the test's own (what `make install
// PREFIX=…` runs), then the installed programs are run with the source and build trees hidden from them by a
// mount namespace of their own (bubblewrap), and every installed program and library is checked with readelf
// and ldd for a path into those trees.
//
// With ZELK_INSTALLED_PREFIX set, the same checks run on an installation made otherwise (the Debian package
// installed into a scratch root by the package test), and nothing is installed here.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DiduzAutomation/Store/PythonScripts.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzPython/PythonModel.hpp"
#include "DiduzPython/PythonTrust.hpp"
#include "DiduzPython/Sandbox.hpp"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command line, its standard output and error together in `out`.
Outcome shell(const std::string& command) {
    Outcome r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool isELF(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    return in && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// A desktop entry's value as a launcher reads it: the file's string escapes first, then the Exec key's own
// quoting (double quotes around an argument, a backslash before ", `, $ and \ inside them, %% for %).
std::string unescapedValue(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        out += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    return out;
}

std::vector<std::string> execArguments(const std::string& exec) {
    const std::string line = unescapedValue(exec);
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false, started = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inQuotes) {
            if (c == '"') inQuotes = false;
            else if (c == '\\' && i + 1 < line.size() && std::string("\"`$\\").find(line[i + 1]) != std::string::npos)
                current += line[++i];
            else current += c;
        } else if (c == ' ' || c == '\t') {
            if (started) args.push_back(current);
            current.clear();
            started = false;
        } else if (c == '"') {
            inQuotes = started = true;
        } else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
            current += '%';
            ++i;
            started = true;
        } else {
            current += c;
            started = true;
        }
    }
    if (started) args.push_back(current);
    return args;
}

std::string entryValue(const std::string& entry, const std::string& key) {
    const auto at = entry.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    const auto from = at + key.size() + 2;
    return entry.substr(from, entry.find('\n', from) - from);
}

class Installation : public ::testing::Test {
  protected:
    static inline fs::path scratch, prefix;
    static inline std::string installLog;
    // What the test's own installation listed in the install manifest.
    static inline std::string installManifest;
    static inline int installStatus = -1;
    static inline bool canHide = false;

    static void SetUpTestSuite() {
        char pattern[] = "/tmp/zelk-install-test-XXXXXX";
        scratch = ::mkdtemp(pattern);
        if (const char* given = std::getenv("ZELK_INSTALLED_PREFIX"); given && *given) {
            prefix = given;
            installStatus = fs::is_directory(prefix) ? 0 : 1;
            installLog = "no installation at " + prefix.string();
        } else {
            // A prefix with a space in its name, as a user's "~/My Programs" has: every program, helper and
            // the desktop entry must work from there.
            prefix = scratch / "My Programs";
            // The build tree's install manifest lists what the user's own `make install` installed, and is
            // how they remove it: the test's installation leaves it as it was.
            const fs::path manifest = fs::path(ZELK_BUILD_DIR) / "install_manifest.txt";
            const bool hadManifest = fs::exists(manifest);
            const std::string userManifest = hadManifest ? slurp(manifest) : std::string();
            const Outcome install = shell(std::string(ZELK_CMAKE) + " --install " + quoted(ZELK_BUILD_DIR) + " --prefix " +
                                          quoted(prefix.string()));
            installStatus = install.status;
            installLog = install.out;
            installManifest = slurp(manifest);
            if (hadManifest)
                std::ofstream(manifest, std::ios::binary | std::ios::trunc) << userManifest;
            else
                fs::remove(manifest);
        }
        canHide = shell("bwrap --dev-bind / / --tmpfs " + quoted(ZELK_SOURCE_DIR) + " true").status == 0;
        for (const char* sub : {"home", "config", "data", "state", "cache", "runtime", "work"})
            fs::create_directories(scratch / sub);
        fs::permissions(scratch / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }
    void SetUp() override { ASSERT_EQ(installStatus, 0) << installLog; }

    static fs::path installed(const std::string& relative) { return prefix / relative; }

    // The command line run with the source and build trees out of sight (where bubblewrap can make a mount
    // namespace; elsewhere as it is), in a home and XDG folders of the test's own.
    static std::string hidden(const std::string& command) {
        std::string env = "env -u ZELK_MLX_RUNNER -u DBUS_SESSION_BUS_ADDRESS -u ZELK_DIDUZ_SUPPORT_DIR";
        for (const auto& [var, sub] : std::vector<std::pair<std::string, std::string>>{
                 {"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                 {"XDG_STATE_HOME", "state"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "runtime"}})
            env += " " + var + "=" + quoted((scratch / sub).string());
        std::string wrap;
        if (canHide) {
            wrap = "bwrap --dev-bind / / --tmpfs " + quoted(ZELK_SOURCE_DIR);
            const std::string build = fs::weakly_canonical(ZELK_BUILD_DIR).string();
            const std::string source = fs::weakly_canonical(ZELK_SOURCE_DIR).string();
            if (!build.starts_with(source + "/")) wrap += " --tmpfs " + quoted(build);
            wrap += " ";
        }
        return "cd " + quoted((scratch / "work").string()) + " && " + wrap + env + " " + command;
    }
};

TEST_F(Installation, PutsEveryProgramHelperLibraryAndDataFileUnderThePrefix) {
    struct Expected {
        const char* path;
        bool program;
    };
    const Expected files[] = {
        {"bin/ZelkVedur", true},
        {"bin/zelk-sheet", true},
        {"libexec/zelk-sheet/zelk-sheet-tool", true},
        {"libexec/zelk-sheet/zelk-sheet-app", true},
        {"libexec/zelk-sheet/zelk-sheet-calc", true},
        {"libexec/zelk-vedur/zelk-mlx-runner", true},
        {"libexec/zelk-vedur/zelk-python-confine", true},
        {"lib/zelk-vedur/libduckdb.so", false},
        {"lib/zelk-vedur/libllama.v0.5.0.so", false},
        {"lib/zelk-vedur/libggml.v0.5.0.so", false},
        {"lib/zelk-vedur/libggml-base.so", false},
        {"lib/zelk-vedur/libggml-cpu-x64.so", false},
        {"share/zelk-vedur/catalog.json", false},
        {"share/applications/zelk-vedur.desktop", false},
        {"share/mime/packages/zelk-vedur.xml", false},
        {"share/icons/hicolor/256x256/apps/zelk-vedur.png", false},
        {"share/icons/hicolor/scalable/apps/zelk-vedur.svg", false},
        {"share/doc/zelk-vedur/copyright", false},
        {"share/doc/zelk-vedur/changelog.gz", false},
        {"share/doc/zelk-vedur/README.md", false},
        {"share/doc/zelk-vedur/docs/desktop.md", false},
        {"share/man/man1/ZelkVedur.1.gz", false},
        {"share/man/man1/zelk-sheet.1.gz", false},
    };
    for (const Expected& f : files) {
        const fs::path p = installed(f.path);
        EXPECT_TRUE(fs::is_regular_file(p)) << f.path << " is not installed";
        if (f.program) {
            EXPECT_EQ(::access(p.c_str(), X_OK), 0) << f.path << " is not executable";
        }
    }
}

TEST_F(Installation, ProgramsAndLibrariesPointOnlyIntoThePrefixOrTheSystem) {
    const std::string source = fs::weakly_canonical(ZELK_SOURCE_DIR).string();
    const std::string build = fs::weakly_canonical(ZELK_BUILD_DIR).string();
    const std::string own = fs::weakly_canonical(installed("lib/zelk-vedur")).string();
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        if (!entry.is_regular_file() || !isELF(entry.path())) continue;
        ++checked;
        const std::string file = entry.path().string();
        // Every search path an installed file names is relative to itself.
        const Outcome dynamic = shell("readelf -d " + quoted(file));
        ASSERT_EQ(dynamic.status, 0) << dynamic.out;
        std::istringstream lines(dynamic.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("(RUNPATH)") == std::string::npos && line.find("(RPATH)") == std::string::npos) continue;
            const std::string paths = line.substr(line.find('[') + 1, line.rfind(']') - line.find('[') - 1);
            std::istringstream each(paths);
            // An empty entry (as in "$ORIGIN:") is the current folder of whatever process loads the file.
            EXPECT_FALSE(paths.empty() || paths.starts_with(':') || paths.ends_with(':') ||
                         paths.find("::") != std::string::npos)
                << file << " searches an empty entry (the current folder): [" << paths << "]";
            for (std::string p; std::getline(each, p, ':');)
                EXPECT_TRUE(p.empty() || p.starts_with("$ORIGIN")) << file << " searches " << p;
        }
        // What the dynamic loader resolves: nothing missing, nothing from the trees the build ran in, and the
        // libraries Debian does not ship from the prefix's own folder.
        const Outcome loads = shell(hidden("ldd " + quoted(file)));
        EXPECT_EQ(loads.out.find("not found"), std::string::npos) << file << ":\n" << loads.out;
        EXPECT_EQ(loads.out.find(source), std::string::npos) << file << ":\n" << loads.out;
        EXPECT_EQ(loads.out.find(build), std::string::npos) << file << ":\n" << loads.out;
        for (const char* library : {"libduckdb.so", "libllama.v0.5.0.so", "libggml-base.so"}) {
            const auto at = loads.out.find(std::string(library) + " => ");
            if (at == std::string::npos) continue;
            const auto from = at + std::string(library).size() + 4;
            const fs::path resolved = loads.out.substr(from, loads.out.find(" (", from) - from);
            EXPECT_EQ(fs::weakly_canonical(resolved).parent_path().string(), own) << file << ":\n" << loads.out;
        }
    }
    EXPECT_GE(checked, 10);
}

// The desktop knows an installation at once: its entry starts the installed program by its full path (the
// prefix's bin/ need not be on PATH), and a prefix installed into directly has its MIME database, the entries'
// MIME cache and the icon cache brought up to date (a staged installation, such as the package, has none).
TEST_F(Installation, TheDesktopEntryAndTheDesktopCachesOfThePrefix) {
    const std::string entry = slurp(installed("share/applications/zelk-vedur.desktop"));
    const std::string program = (prefix / "bin" / "ZelkVedur").string();
    const fs::path root = std::getenv("ZELK_INSTALLED_PREFIX") ? prefix.parent_path() : fs::path("/");
    const std::string named = "/" + fs::relative(prefix / "bin" / "ZelkVedur", root).string();
    const std::string expected = root == "/" ? program : named;
    const std::vector<std::string> exec = execArguments(entryValue(entry, "Exec"));
    EXPECT_EQ(exec, (std::vector<std::string>{expected, "%F"})) << entry;
    EXPECT_EQ(unescapedValue(entryValue(entry, "TryExec")), expected) << entry;
    EXPECT_EQ(::access((root == "/" ? fs::path(expected) : root / expected.substr(1)).c_str(), X_OK), 0) << expected;
    // A launcher of the desktop starts what the entry says: GLib reads the same command line. (GLib hides an
    // entry whose TryExec is missing, as it is for a package unpacked into a scratch root.)
    if (root == "/" && shell("/usr/bin/python3 -c 'import gi'").status == 0) {
        const Outcome parsed = shell("/usr/bin/python3 -c 'import sys, gi; gi.require_version(\"Gio\", \"2.0\"); "
                                     "from gi.repository import Gio, GLib; "
                                     "info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1]); "
                                     "print(GLib.shell_parse_argv(info.get_commandline())[1][0])' " +
                                     quoted(installed("share/applications/zelk-vedur.desktop").string()));
        EXPECT_EQ(parsed.out, expected + "\n");
    }
    const bool staged = std::getenv("ZELK_INSTALLED_PREFIX") != nullptr;
    for (const char* cache : {"share/mime/mime.cache", "share/mime/application/x-zelksheet.xml",
                              "share/applications/mimeinfo.cache", "share/icons/hicolor/icon-theme.cache"})
        EXPECT_EQ(fs::exists(installed(cache)), !staged) << cache;
    // Workbook files have a picture of their own, at every size the application's icon has.
    for (const char* size : {"16x16", "48x48", "256x256", "scalable"}) {
        const std::string ext = std::string(size) == "scalable" ? ".svg" : ".png";
        const fs::path file = installed("share/icons/hicolor/" + std::string(size) + "/mimetypes/application-x-zelksheet" + ext);
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_NE(slurp(file), slurp(installed("share/icons/hicolor/" + std::string(size) + "/apps/zelk-vedur" + ext))) << size;
    }
    if (!staged) {
        // Each update is shown as the command line that ran, the prefix's path quoted for its space.
        const std::string share = (prefix / "share").string();
        for (const std::string& line : {"-- Updating: update-mime-database " + quoted(share + "/mime") + "\n",
                                        "-- Updating: update-desktop-database -q " + quoted(share + "/applications") + "\n",
                                        "-- Updating: gtk-update-icon-cache -q -t -f " + quoted(share + "/icons/hicolor") + "\n"})
            EXPECT_NE(installLog.find(line), std::string::npos) << line << installLog;
        EXPECT_EQ(installLog.find("-- Updating: update-desktop-database -q;"), std::string::npos) << installLog;
        EXPECT_NE(slurp(installed("share/applications/mimeinfo.cache")).find("application/x-zelksheet=zelk-vedur.desktop"),
                  std::string::npos);
        EXPECT_NE(slurp(installed("share/mime/application/x-zelksheet.xml")).find("application-x-zelksheet"),
                  std::string::npos);
    }
}

// The installed manual pages as `man` shows them on a terminal 80 columns wide: filled to its width, every
// line within it, in a UTF-8 locale and in the C locale (whose terminal shows plain ASCII). The page holds no
// "…", which the C locale's terminal cannot show (it left "[--param name=value ]"): it says "...".
TEST_F(Installation, TheManualPagesFitAnEightyColumnTerminalInEveryLocale) {
    if (shell("command -v man").status != 0) GTEST_SKIP() << "man is not installed (scripts/setup installs man-db)";
    struct Page {
        const char* file;
        std::vector<std::string> shows;
    };
    const Page pages[] = {
        {"share/man/man1/zelk-sheet.1.gz",
         {"COMMANDS IN DETAIL", "Usage: zelk-sheet run <workflow.zelkflow> [--param name=value ...] [--workbook file]",
          "--neutralise-formulas CSV and TSV: prefix texts", "<workbook> is an identifier (wb_...), the name",
          "[--input JSON|@file|-] the command input (default {})", "[--restrict dir ...] [--read path ...]"}},
        {"share/man/man1/ZelkVedur.1.gz", {"-ZELKOpen FILE open FILE, as a FILE argument does", "SEE ALSO zelk-sheet(1)"}},
    };
    for (const Page& page : pages) {
        const std::string text = shell("zcat " + quoted(installed(page.file).string())).out;
        EXPECT_EQ(text.find("…"), std::string::npos) << page.file;
        for (const std::string locale : {"C.UTF-8", "C"}) {
            const Outcome shown = shell("env LC_ALL=" + locale + " MANWIDTH=80 man -l " + quoted(installed(page.file).string()));
            ASSERT_EQ(shown.status, 0) << page.file << " " << locale << ":\n" << shown.out;
            std::istringstream lines(shown.out);
            int count = 0;
            std::string words;
            for (std::string line; std::getline(lines, line); ++count) {
                size_t columns = 0;
                for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
                EXPECT_LE(columns, 80u) << page.file << " " << locale << " line " << count + 1 << ": " << line;
                if (locale == "C") {
                    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](unsigned char c) { return c < 0x80; }))
                        << page.file << " line " << count + 1 << ": " << line;
                }
                std::istringstream each(line);
                for (std::string word; each >> word;) words += (words.empty() ? "" : " ") + word;
            }
            EXPECT_GE(count, 40) << page.file << " " << locale << ":\n" << shown.out;
            for (const std::string& expected : page.shows)
                EXPECT_NE(words.find(expected), std::string::npos) << page.file << " " << locale << " lacks \""
                                                                    << expected << "\":\n" << shown.out;
        }
    }
}

// No installed file names a place in the trees it was built from: a program that looked there (for a helper, a
// library, data) would run what anyone who can create that path put there. Every file is read as `strings`
// reads it; a program or library without its debugging sections, which it never loads (a stripped package
// has none).
TEST_F(Installation, NoInstalledFileNamesTheSourceOrBuildTree) {
    const std::string source = fs::weakly_canonical(ZELK_SOURCE_DIR).string();
    const std::string build = fs::weakly_canonical(ZELK_BUILD_DIR).string();
    const fs::path loaded = scratch / "loaded-sections";
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        std::string file = quoted(entry.path().string());
        if (isELF(entry.path())) {
            const Outcome strip = shell("objcopy --strip-debug " + file + " " + quoted(loaded.string()));
            ASSERT_EQ(strip.status, 0) << entry.path() << ": " << strip.out;
            file = quoted(loaded.string());
        }
        const Outcome text = shell("strings -a -n 6 " + file);
        ASSERT_EQ(text.status, 0) << entry.path() << ": " << text.out;
        ++checked;
        for (const std::string& tree : {source, build}) {
            const auto at = text.out.find(tree);
            if (at == std::string::npos) continue;
            const auto line = text.out.rfind('\n', at) + 1;
            ADD_FAILURE() << entry.path() << " names " << tree << ": "
                          << text.out.substr(line, text.out.find('\n', at) - line);
        }
    }
    EXPECT_GE(checked, 30);
}

TEST_F(Installation, TheInstalledProgramsRunWithTheBuildTreeHidden) {
    if (!canHide) GTEST_SKIP() << "bubblewrap cannot make a mount namespace here, so the build tree cannot be hidden";
    std::ofstream(scratch / "work" / "sales.csv") << "item,amount\napples,10\npears,20\nplums,30\n";
    const std::string sheet = quoted(installed("bin/zelk-sheet").string());

    // zelk-sheet through each of its programs: the tool (eval), its engine-only program (recalc) and DuckDB (sql).
    const Outcome eval = shell(hidden(sheet + " eval sales.csv '=SUM(B2:B4)'"));
    EXPECT_EQ(eval.status, 0) << eval.out;
    EXPECT_NE(eval.out.find("60"), std::string::npos) << eval.out;
    const Outcome recalc = shell(hidden(sheet + " recalc sales.csv"));
    EXPECT_EQ(recalc.status, 0) << recalc.out;
    const Outcome sql = shell(hidden(sheet + " sql sales.csv 'SELECT sum(amount) AS total FROM data' --json"));
    EXPECT_EQ(sql.status, 0) << sql.out;
    EXPECT_NE(sql.out.find("60"), std::string::npos) << sql.out;

    // The model helper loads llama.cpp and its CPU backend from the prefix.
    const Outcome selfTest = shell(hidden(quoted(installed("libexec/zelk-vedur/zelk-mlx-runner").string()) + " --self-test"));
    EXPECT_EQ(selfTest.status, 0) << selfTest.out;
    EXPECT_NE(selfTest.out.find("self-test: sum=14.0"), std::string::npos) << selfTest.out;

    // Help for a user: the usage and the version of each program, without a window.
    const Outcome help = shell(hidden(quoted(installed("bin/ZelkVedur").string()) + " --help"));
    EXPECT_EQ(help.status, 0) << help.out;
    EXPECT_TRUE(help.out.starts_with("Usage: ZelkVedur [OPTION...] [FILE...]")) << help.out;
    EXPECT_NE(help.out.find("-ZELKOpen FILE"), std::string::npos) << help.out;
    const Outcome version = shell(hidden(quoted(installed("bin/ZelkVedur").string()) + " --version"));
    EXPECT_EQ(version.status, 0) << version.out;
    EXPECT_EQ(version.out, "ZelkVedur " ZELK_VERSION "\n");
    const Outcome sheetVersion = shell(hidden(sheet + " --version"));
    EXPECT_TRUE(sheetVersion.out.starts_with("zelk-sheet " ZELK_VERSION)) << sheetVersion.out;
    const Outcome wrong = shell(hidden(quoted(installed("bin/ZelkVedur").string()) + " --frobnicate"));
    EXPECT_EQ(wrong.status, 2) << wrong.out;
    EXPECT_NE(wrong.out.find("unknown option --frobnicate"), std::string::npos) << wrong.out;
    EXPECT_NE(wrong.out.find("ZelkVedur --help"), std::string::npos) << wrong.out;

    // The application starts, opens the file and draws its window.
    const Outcome app = shell(hidden("QT_QPA_PLATFORM=offscreen " + quoted(installed("bin/ZelkVedur").string()) +
                                     " -ZELKTesting YES sales.csv --screenshot window.png"));
    EXPECT_EQ(app.status, 0) << app.out;
    EXPECT_TRUE(fs::is_regular_file(scratch / "work" / "window.png")) << app.out;
}

TEST_F(Installation, AWorkflowRunsPythonInRestrictedModeWithTheInstalledConfinementHelper) {
    if (!canHide) GTEST_SKIP() << "bubblewrap cannot make a mount namespace here, so the build tree cannot be hidden";
    if (auto problem = DiduzPython::Sandbox::unavailabilityReason()) GTEST_SKIP() << *problem;
    const fs::path work = scratch / "python";
    fs::create_directories(work / "support");
    const std::string code = "import zelk\nzelk.write('C1', [['total', float(zelk.read_frame('A1:B3')['amount'].sum())]])\n";
    DiduzCore::Workbook book(std::vector<std::string>{"Data"});
    auto& cells = book.sheets[0]->cells();
    cells.set(0, 0, DiduzCore::Cell(DiduzCore::Value::text("item")));
    cells.set(0, 1, DiduzCore::Cell(DiduzCore::Value::text("amount")));
    for (int r = 1; r <= 2; ++r) {
        cells.set(r, 0, DiduzCore::Cell(DiduzCore::Value::text("x" + std::to_string(r))));
        cells.set(r, 1, DiduzCore::Cell(DiduzCore::Value::num(r * 10)));
    }
    DiduzAutomation::PythonScripts::save({"00000000-0000-4000-8000-0000000000E1", "Total", code, 1'700'000'000}, book);
    DiduzIO::WorkbookWriter::save(book, work / "book.zelksheet", DiduzIO::FileFormat::zelksheet, {});
    DiduzPython::PythonTrust(work / "support").trust(DiduzPython::codeHash(code), "", true, "Total");
    std::ofstream(work / "python.zelkflow")
        << R"({"id":"0A1B0000-0000-4000-8000-0000000000E0","name":"Total","onError":"stop","parameters":[],"schemaVersion":1,"steps":[)"
           R"({"id":"0A1B0000-0000-4000-8000-0000000000E2","kind":"openWorkbook","settings":{"path":"book.zelksheet"}},)"
           R"({"id":"0A1B0000-0000-4000-8000-0000000000E3","kind":"runPython","settings":{"script":"total"}},)"
           R"({"id":"0A1B0000-0000-4000-8000-0000000000E4","kind":"exportFile","settings":{"path":"out.csv"}}]})";
    const Outcome run = shell(hidden("ZELK_DIDUZ_SUPPORT_DIR=" + quoted((work / "support").string()) + " " +
                                     quoted(installed("bin/zelk-sheet").string()) + " run " +
                                     quoted((work / "python.zelkflow").string()) + " --base-dir " + quoted(work.string()) +
                                     " --no-history"));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("in restricted mode with Python 3."), std::string::npos) << run.out;
    EXPECT_NE(slurp(work / "out.csv").find("total,30"), std::string::npos) << slurp(work / "out.csv");
}

// Removed as the README says: what the install manifest lists, then the README's two lines for a prefix of
// its own, as pasted with that prefix, leave nothing: no cache the updates wrote, no folder, not the prefix.
// It removes the installation, so it stays the last test of the program.
TEST_F(Installation, TheREADMEsRemovalLeavesNothingInAPrefixOfItsOwn) {
    if (std::getenv("ZELK_INSTALLED_PREFIX")) GTEST_SKIP() << "the package's files are removed by dpkg";
    ASSERT_FALSE(installManifest.empty());
    std::ofstream(scratch / "install_manifest.txt", std::ios::binary) << installManifest;
    ASSERT_EQ(shell("xargs -d '\\n' rm -f < " + quoted((scratch / "install_manifest.txt").string())).status,
              0);
    std::vector<std::string> lines;
    std::istringstream readme(slurp(fs::path(ZELK_SOURCE_DIR) / "README.md"));
    for (std::string line; std::getline(readme, line);)
        if (line.starts_with("    ") && line.find("/opt/zelk-vedur") != std::string::npos)
            lines.push_back(line.substr(4));
    ASSERT_EQ(lines.size(), 2u) << "the README's lines that remove the caches and the folders";
    for (std::string line : lines) {
        for (std::size_t at; (at = line.find("/opt/zelk-vedur")) != std::string::npos;)
            line.replace(at, std::string("/opt/zelk-vedur").size(), "\x01");
        // The prefix holds a space: each path is quoted as a user would quote it.
        std::string command;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            if (!command.empty()) command += ' ';
            if (const auto at = word.find('\x01'); at != std::string::npos)
                command += quoted(prefix.string() + word.substr(at + 1));
            else
                command += word;
        }
        const Outcome run = shell(command);
        EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
    }
    std::string left;
    if (fs::exists(prefix))
        for (const auto& entry : fs::recursive_directory_iterator(prefix))
            left += entry.path().string() + "\n";
    EXPECT_FALSE(fs::exists(prefix)) << left;
}

}  // namespace
