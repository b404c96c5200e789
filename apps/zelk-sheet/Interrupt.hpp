#pragma once

namespace CLI {

// While one of these lives, the first Ctrl-C (SIGINT) or SIGTERM only records a request that long work
// polls, so the command can stop cleanly and write nothing; a second one ends the process as the
// default action would. Not nestable.
class InterruptRequest {
  public:
    InterruptRequest();
    ~InterruptRequest();
    InterruptRequest(const InterruptRequest&) = delete;
    InterruptRequest& operator=(const InterruptRequest&) = delete;

    // Whether a request arrived since this object was made. Safe from any thread.
    static bool requested();
};

}  // namespace CLI
