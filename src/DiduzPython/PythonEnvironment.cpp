/*
 * Manages the application's own virtual environment in the support folder by running Python's venv
 * module and pip as child processes. create deletes the old environment, builds a new one from a
 * base interpreter and probes it before returning its description. install works only on an
 * existing environment and gives pip one requirement that has passed the syntax check. Both check
 * the ownership of the interpreter before starting it, and failures reach the caller as
 * PythonEnvironmentError with a sentence to show.
 */
#include "DiduzPython/PythonEnvironment.hpp"

#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "DiduzPython/PythonDiscovery.hpp"
#include "Platform/Process/ProcessRunner.hpp"

namespace DiduzPython {

PythonEnvironmentError PythonEnvironmentError::invalidPackageName(const std::string& text) {
    return PythonEnvironmentError("\u201C" + text + "\u201D is not a valid package requirement. Use a name such as \u201Cpandas\u201D or "
                                  "\u201Cpandas==2.2.3\u201D.");
}

PythonEnvironmentError PythonEnvironmentError::noManagedEnvironment() {
    return PythonEnvironmentError("Create the Zelk Vedur environment first.");
}

namespace PythonEnvironment {

namespace {

// Of the caller's variables only HOME is copied, and only when set; PYTHONPATH or pip's PIP_
// settings are not. pip uses HOME to find the user's configuration and cache.
std::map<std::string, std::string> cleanEnvironment() {
    std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}, {"LANG", "C.UTF-8"}};
    if (const char* home = std::getenv("HOME")) env["HOME"] = home;
    return env;
}

std::string lastCharacters(const std::string& text, std::size_t n) { return text.size() <= n ? text : text.substr(text.size() - n); }

}  // namespace

std::filesystem::path managedVenv(const std::filesystem::path& support) { return support / "python" / "venv"; }

// access follows links, so an environment whose python3 links to a removed base interpreter counts
// as missing.
bool managedVenvExists(const std::filesystem::path& support) {
    return ::access(PythonDiscovery::managedInterpreterPath(support).c_str(), X_OK) == 0;
}

bool isValidRequirement(const std::string& text) {
    if (text.empty() || text.size() > 120) return false;
    // Only visible ASCII passes, which rules out spaces, line breaks and control characters before
    // the pattern is tried.
    for (unsigned char c : text)
        if (c < 33 || c > 126) return false;
    // A name, then optional extras, then optional version conditions: "pandas[excel]>=2.0,<3"
    // passes. The first character must be a letter or digit, so an option such as "-r" fails, and
    // with no slash or colon allowed, paths and web addresses fail too.
    static const std::regex rule(
        R"(^[A-Za-z0-9]([A-Za-z0-9._-]*[A-Za-z0-9])?(\[[A-Za-z0-9._,-]+\])?((==|>=|<=|~=|!=|>|<)[A-Za-z0-9.*+!_-]+(,(==|>=|<=|~=|!=|>|<)[A-Za-z0-9.*+!_-]+)*)?$)");
    return std::regex_match(text, rule);
}

// Trims only the ends: " pandas==2.2.3 " is accepted, "pandas == 2.2.3" is not. Text of blanks
// alone gives no value.
std::optional<std::string> normalizedRequirement(const std::string& text) {
    auto from = text.find_first_not_of(" \t");
    if (from == std::string::npos) return std::nullopt;
    auto trimmed = text.substr(from, text.find_last_not_of(" \t") - from + 1);
    return isValidRequirement(trimmed) ? std::optional(trimmed) : std::nullopt;
}

std::vector<std::string> installCommand(const std::filesystem::path& support, const std::string& requirement,
                                        const std::optional<std::filesystem::path>& wheelhouse) {
    // --only-binary=:all: makes pip refuse source packages, whose build would run code of the
    // package, and --no-input keeps it from waiting for an answer.
    std::vector<std::string> command = {PythonDiscovery::managedInterpreterPath(support).string(), "-I", "-m", "pip", "install",
                                        "--disable-pip-version-check", "--no-input", "--only-binary=:all:"};
    // --no-index stops pip from asking a package index, so the folder must hold the wheels of all
    // dependencies still to be installed.
    if (wheelhouse) command.insert(command.end(), {"--no-index", "--find-links", wheelhouse->string()});
    // The "--" ends the options, so the requirement can only be read as a package.
    command.insert(command.end(), {"--", requirement});
    return command;
}

PythonInterpreter create(const std::filesystem::path& support, const PythonInterpreter& base) {
    std::error_code ec;
    std::filesystem::create_directories(support / "python", ec);
    std::filesystem::permissions(support / "python", std::filesystem::perms::owner_all, ec);
    auto folder = managedVenv(support);
    std::filesystem::remove_all(folder, ec);
    // Each call above overwrites ec, so this judges the removal alone. Removing a folder that does
    // not exist is no error.
    if (ec) throw PythonEnvironmentError("The old environment could not be removed: " + ec.message() + ".");
    Platform::ProcessOptions run;
    run.executable = base.executable.empty() ? base.path : base.executable;
    if (auto problem = PythonDiscovery::ownershipProblem(run.executable))
        throw PythonEnvironmentError("The environment was not created, because its Python is not safe to run: " + *problem);
    // With pip among the base's packages the environment uses that one (its own copy would take seconds
    // to unpack); otherwise the venv module installs pip into it.
    run.arguments = {"-I", "-c", "import pip"};
    run.environment = cleanEnvironment();
    run.stdinMode = Platform::StdinMode::null;
    run.timeout = std::chrono::seconds(30);
    // Stays false when the test cannot be started, which only means that venv installs pip itself.
    bool basePip = false;
    try {
        basePip = Platform::runProcess(run).exit.status() == 0;
    } catch (const Platform::ProcessError&) {
    }
    // --system-site-packages lets the environment see the base's packages, and --without-pip
    // depends on it: the base's pip would be out of reach otherwise.
    run.arguments = {"-I", "-B", "-m", "venv", "--system-site-packages", folder.string()};
    // Inserted before the last argument, so that the folder stays at the end of the command.
    if (basePip) run.arguments.insert(run.arguments.end() - 1, "--without-pip");
    run.environment = cleanEnvironment();
    run.workingDirectory = "/";
    run.stdinMode = Platform::StdinMode::null;
    run.timeout = std::chrono::seconds(180);
    Platform::RunResult result;
    try {
        result = Platform::runProcess(run);
    } catch (const Platform::ProcessError& e) {
        throw PythonEnvironmentError(std::string("The environment could not be created: ") + e.message() + ".");
    }
    if (result.exit.status() != 0) {
        // A half-built environment must go, or managedVenvExists could report it as usable.
        std::filesystem::remove_all(folder, ec);
        std::string hint;
        // Some Linux distributions package these parts of Python separately; the output then names
        // ensurepip or the missing venv module.
        if (result.err.find("ensurepip") != std::string::npos || result.out.find("ensurepip") != std::string::npos ||
            result.err.find("No module named venv") != std::string::npos)
            hint = " The venv module of this Python is missing: install the package python3-venv.";
        // Keeps the end of the output, because Python prints the actual error after its traceback.
        throw PythonEnvironmentError("The environment could not be created (exit " + std::to_string(result.exit.status()) + "). " +
                                     lastCharacters(result.err + result.out, 400) + hint);
    }
    // Exit status 0 does not prove that the new interpreter runs, so it is started once. The probe
    // also supplies the version, paths and packages returned.
    auto probed = PythonDiscovery::probe(PythonDiscovery::managedInterpreterPath(support).string());
    if (!probed) throw PythonEnvironmentError("The new environment does not start.");
    return *probed;
}

void remove(const std::filesystem::path& support) {
    std::error_code ec;
    std::filesystem::remove_all(managedVenv(support), ec);
    if (ec) throw PythonEnvironmentError("The environment could not be removed: " + ec.message() + ".");
}

void install(const std::filesystem::path& support, const std::string& requirement, std::chrono::seconds timeout,
             const std::optional<std::filesystem::path>& wheelhouse, std::string* log,
             const std::function<void(std::string_view)>& onOutput) {
    // Nothing is started until the text, the environment and the ownership have been checked, in
    // this order, so a mistyped name is reported even when there is no environment.
    auto normal = normalizedRequirement(requirement);
    if (!normal) throw PythonEnvironmentError::invalidPackageName(requirement);
    if (!managedVenvExists(support)) throw PythonEnvironmentError::noManagedEnvironment();
    auto command = installCommand(support, *normal, wheelhouse);
    if (auto problem = PythonDiscovery::ownershipProblem(command.front()))
        throw PythonEnvironmentError("pip was not started, because the environment's Python is not safe to run: " + *problem);
    Platform::ProcessOptions run;
    run.executable = command.front();
    run.arguments.assign(command.begin() + 1, command.end());
    run.environment = cleanEnvironment();
    std::error_code ec;
    run.workingDirectory = std::filesystem::temp_directory_path(ec);
    run.stdinMode = Platform::StdinMode::null;
    // One stream keeps pip's errors in their place among its other messages and lets the search
    // for known phrases below look at out alone.
    run.stderrMode = Platform::StderrMode::toStdout;
    run.timeout = timeout;
    // Declared outside the try block because the output handler refers to it: it must outlive
    // child, and it is read afterwards.
    struct {
        Platform::ProcessExit exit;
        std::string out;
    } result;
    try {
        // The output is kept whole (pip's is small) to word a failure, and passed on as it arrives.
        Platform::Subprocess::Handlers handlers;
        handlers.onStdout = [&](std::string_view chunk) {
            result.out += chunk;
            if (onOutput) onOutput(chunk);
        };
        Platform::Subprocess child(run, std::move(handlers));
        result.exit = child.wait();
    } catch (const Platform::ProcessError& e) {
        throw PythonEnvironmentError(std::string("pip could not be started: ") + e.message() + ".");
    }
    // Appended before the outcome is judged, so the caller also has the output of a failed or
    // stopped run. Earlier content of log is kept.
    if (log) *log += result.out;
    // Tested before the status, so that a stopped run is reported as a timeout and not as an exit
    // code of pip.
    if (result.exit.timedOut)
        throw PythonEnvironmentError("pip did not finish within " + std::to_string(timeout.count()) + " s and was stopped.");
    if (result.exit.status() != 0) {
        std::string why = "pip exited with status " + std::to_string(result.exit.status()) + ".";
        // pip prints these phrases when nothing it may install matches the requirement, which with
        // wheels only also happens to packages published just as source.
        if (result.out.find("from versions: none") != std::string::npos || result.out.find("No matching distribution") != std::string::npos)
            why += " No built wheel of \u201C" + *normal + "\u201D was found for this Python; packages are installed only as wheels.";
        throw PythonEnvironmentError(why);
    }
}

}  // namespace PythonEnvironment

}  // namespace DiduzPython
