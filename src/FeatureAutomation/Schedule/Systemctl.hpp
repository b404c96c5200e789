#pragma once

// The user's service manager, asked through `systemctl --user --no-pager --no-ask-password`. The program
// is ZELK_SYSTEMCTL when that names one (tests put a fake there), else the system's systemctl. Each call
// starts the program directly (no shell) with standard input closed and no other descriptor of this
// process, and a watchdog: a call that has not ended after the time limit is killed by its process group
// and reported as timed out, so a wedged user bus cannot hold the caller.
//
// Blocks its caller: call it off the main thread. Any thread.

#include <chrono>
#include <string>
#include <vector>

namespace FeatureAutomation::Systemctl {

inline constexpr std::chrono::milliseconds defaultTimeout{10'000};

struct Result {
    int status = 0;      // the exit status; -1 when the program could not be started
    std::string output;  // standard output and error together, trimmed
    bool timedOut = false;
    bool ok() const { return status == 0 && !timedOut; }
    // "status 5", "timed out after 10 s" or the output.
    std::string describe() const;
};

// The program that would be run.
std::string program();
// Whether a user manager can be asked: a program from ZELK_SYSTEMCTL, or the system's systemctl while
// the user's manager runs (its private socket exists in XDG_RUNTIME_DIR). Without one, units are only
// written and take effect at the next login.
bool available();
// Runs `systemctl --user --no-pager --no-ask-password <arguments...>` with the watchdog's limit.
Result run(const std::vector<std::string>& arguments);
// The watchdog's limit for every later call (tests shorten it); defaultTimeout until set.
void setTimeout(std::chrono::milliseconds limit);

}  // namespace FeatureAutomation::Systemctl
