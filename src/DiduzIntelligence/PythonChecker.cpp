/*
 * Judges Python text by what a child python3 makes of it: the code goes in on standard input, and
 * the exit status and standard error decide between passed, failed and skipped. interpreter finds
 * the path that check takes as a parameter, so it runs first, and an empty result is still a valid
 * argument. stripFence works on the raw answer instead and has to come before check, because fence
 * marks are not Python. Nothing is remembered between calls except the constant list of candidate
 * paths.
 */
#include "DiduzIntelligence/PythonChecker.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "DiduzIntelligence/Detail/Text.hpp"
#include "Platform/Process/ProcessRunner.hpp"
#include "Platform/Text/UTF8.hpp"

namespace DiduzIntelligence::PythonChecker {

namespace {

// Compiles standard input; a syntax error is written as "line N: message" with exit status 3.
constexpr const char* checkProgram =
    "import sys\n"
    "try:\n"
    "    compile(sys.stdin.read(), '<suggestion>', 'exec')\n"
    "except SyntaxError as e:\n"
    "    sys.stderr.write('line %s: %s' % (e.lineno, e.msg))\n"
    "    sys.exit(3)\n";

}  // namespace

const std::vector<std::string>& defaultCandidates() {
    static const std::vector<std::string> paths{"/usr/bin/python3", "/usr/local/bin/python3"};
    return paths;
}

std::optional<std::string> interpreter(const std::vector<std::string>& candidates) {
    for (const auto& path : candidates)
        if (::access(path.c_str(), X_OK) == 0) return path;
    return std::nullopt;
}

PythonSuggestion::SyntaxCheck check(std::string_view code, const std::optional<std::string>& python, double timeout) {
    using Check = PythonSuggestion::SyntaxCheck;
    // Python compiles an empty program without complaint, so blank code has to be rejected here,
    // before a process is started.
    if (Detail::trimFully(code).empty()) return Check::failed("The answer contains no code.");
    if (!python) return Check::skipped("No python3 was found on this computer.");
    Platform::ProcessOptions options;
    options.executable = *python;
    options.arguments = {"-I", "-c", checkProgram};
    options.inheritEnvironment = true;
    options.stdoutMode = Platform::StdoutMode::null;
    options.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(timeout * 1000));
    options.terminationGrace = std::chrono::milliseconds(500);
    Platform::OutputLimits limits;
    limits.maxStderrBytes = 64 * 1024;  // the rest is drained and dropped, so the child never blocks on it
    Platform::RunResult result;
    try {
        result = Platform::runProcess(options, code, limits);
    } catch (const Platform::ProcessError&) {
        return Check::skipped("python3 could not be started.");
    }
    if (result.exit.timedOut) return Check::skipped("The syntax check timed out.");
    // A child ended by a signal matches neither this test nor the next, so it ends as skipped: its
    // exit code says nothing about the code.
    if (!result.exit.signal && result.exit.exitCode == 0) return Check::passed(*python);
    // Status 3 is the one checkProgram keeps for SyntaxError. An uncaught exception ends Python
    // with status 1 and so leads to a skip, not to a failure.
    if (!result.exit.signal && result.exit.exitCode == 3) {
        const std::string message = Detail::trimFully(Platform::UTF8::decodeLossy(result.err));
        return Check::failed(message.empty() ? "syntax error" : message);
    }
    return Check::skipped("python3 could not run the check.");
}

std::string stripFence(std::string_view text) {
    const std::size_t first = text.find("```");
    if (first == std::string_view::npos) return Detail::trimFully(text);
    std::string_view body = text.substr(first + 3);
    if (const std::size_t last = body.rfind("```"); last != std::string_view::npos) body = body.substr(0, last);
    // The first line feed that is not half of a CR LF pair ends the fence's language tag.
    std::size_t nl = body.find('\n');
    while (nl != std::string_view::npos && nl > 0 && body[nl - 1] == '\r') nl = body.find('\n', nl + 1);
    if (nl != std::string_view::npos) {
        const auto tag = Detail::scalars(body.substr(0, nl));
        // Only a first line made of letters and digits counts as a tag: "python" is cut, while "x
        // = 1" has spaces and a sign and stays as code. An empty first line passes the test too,
        // so a bare fence loses just its line feed.
        if (std::all_of(tag.begin(), tag.end(), [](char32_t c) { return Detail::isLetter(c) || Detail::isNumeric(c); }))
            body = body.substr(nl + 1);
    }
    return Detail::trimFully(body);
}

}  // namespace DiduzIntelligence::PythonChecker
