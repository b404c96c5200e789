#pragma once

// One running application per user: the first process of a session owns the application's name on the
// session bus and answers a launch object beside the automation object; a later launch hands its
// arguments to it and ends, and the running process opens them in new windows.
//
// The launch object is ai.tarnwick.zelk.Vedur.Launch at /ai/tarnwick/zelk/Vedur/Launch, with one method,
// Open(as arguments): the launch's arguments as the command line gave them, each file path made absolute
// by the launching process (the running one stands in another folder). The call is answered as the files
// start to open, on the event loop's next turn, before any of them is read, so a file that cannot be
// opened is told in the running window, never left waiting on the launching terminal.
//
// The name stays owned for the whole run, whether or not system automation answers on it, and whichever
// way this process came to hold it, the launch object answers behind it, until the run ends: then
// release() gives the name up first and refuses the launches not yet opened, and the launch that was
// refused takes the name and opens its files itself. Options that take effect only as
// a process starts (the model hub, the automation folder) are left out of a launch handed over, and the
// launching terminal is told so. Without a session bus, or when the bus cannot be asked, every launch
// runs on its own as before.

#include <functional>
#include <string>
#include <vector>

namespace ZelkVedur::Scripting::InstanceBus {

inline constexpr const char* launchPath = "/ai/tarnwick/zelk/Vedur/Launch";
inline constexpr const char* launchInterface = "ai.tarnwick.zelk.Vedur.Launch";

enum class Claim {
    first,       // this process owns the name and answers later launches
    handedOver,  // another process of this user took the arguments: end with status 0
    standalone,  // no session bus, or the running process did not answer: run on its own
};

// Claims the name, or hands `arguments` to the process that holds it. Needs the Qt application object.
// Launches arriving before open() is set are kept and given to it when it is.
Claim claim(const std::vector<std::string>& arguments);

// Answers the launch object on the session bus (the automation service calls it when it takes the name
// in a run that did not claim it). False when the path is taken by something else.
bool serve();
// Stops answering the launch object, unless this process claimed the name for the session.
void withdraw();

// The options among `arguments` that take effect only when a process starts, in order, without values.
std::vector<std::string> startOnlyOptions(const std::vector<std::string>& arguments);

// Where the arguments of later launches go, on the main thread.
void setOpenHandler(std::function<void(std::vector<std::string>)> open);

// The arguments a launch hands over: file arguments made absolute against `workingDirectory`, options
// and their values as they are; start-only options and their values are left out.
std::vector<std::string> absoluteArguments(const std::vector<std::string>& arguments, const std::string& workingDirectory);

// The run is ending: the name is given up, so that a later launch starts a process of its own, and every
// launch handed over and not yet opened, or arriving from now on, is answered with an error (its caller
// then opens its files itself). Call it before the last work of the run (the autosave at the end of the
// session, quitting).
void release();

// Whether this process holds the name for the launches of the session (automation then leaves it held
// when it stops answering).
bool holdsName();

}  // namespace ZelkVedur::Scripting::InstanceBus
