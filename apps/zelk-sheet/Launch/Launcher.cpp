// `zelk-sheet` itself: a small program that hands its whole command line, unchanged, to one of three
// programs beside it. The full tool links the spreadsheet engine, file formats, charts, the PDF writer and
// the database engine, and only loading those takes tens of milliseconds; the `app` client needs none of
// them, so it is a program of its own that starts in about the time the system's libcurl takes; and
// `recalc`, which reads, recalculates and writes a workbook, runs in a program that links only the engine
// and the file formats, so that a batch of recalculations does not pay for the rest at every start. Help
// texts always come from the full tool, which holds the table of every command.
//
// Uses the C library only, so that this step adds about a millisecond to a run.

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Whether the command line runs `command` (and asks for no help, which the full tool gives).
bool runs(int argc, char** argv, const char* command) {
    if (argc < 2 || std::strcmp(argv[1], command) != 0) return false;
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return false;
    return true;
}

const char* programFor(int argc, char** argv) {
    if (runs(argc, argv, "app")) return "zelk-sheet-app";
    if (runs(argc, argv, "recalc")) return "zelk-sheet-calc";
    return "zelk-sheet-tool";
}

// The folder of this program, from the link the kernel keeps (not argv[0], which the caller chooses).
bool ownFolder(char (&out)[PATH_MAX]) {
    const ssize_t n = ::readlink("/proc/self/exe", out, sizeof out - 1);
    if (n <= 0) return false;
    out[n] = '\0';
    char* slash = std::strrchr(out, '/');
    if (!slash) return false;
    *slash = '\0';
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* name = programFor(argc, argv);
    char folder[PATH_MAX];
    if (!ownFolder(folder)) {
        std::fprintf(stderr, "zelk-sheet: cannot find the folder of this program: %s\n", std::strerror(errno));
        return 1;
    }
    // Beside this program in a build tree; in the libexec folder of an installation.
    const char* places[] = {"%s/%s", "%s/../libexec/zelk-sheet/%s"};
    for (const char* place : places) {
        char path[PATH_MAX];
        if (std::snprintf(path, sizeof path, place, folder, name) >= static_cast<int>(sizeof path)) continue;
        ::execv(path, argv);
        if (errno != ENOENT) {
            std::fprintf(stderr, "zelk-sheet: cannot start %s: %s\n", path, std::strerror(errno));
            return 1;
        }
    }
    std::fprintf(stderr, "zelk-sheet: %s is missing beside %s/zelk-sheet: the installation is incomplete.\n", name,
                 folder);
    return 1;
}
