#pragma once

// The code base's threads. Every thread it starts is a Thread, or belongs to a queue, pool or timer of
// this folder that owns one, and every Thread is joined by its owner: no thread outlives the object that
// started it, and none is ever detached.

#include <cstddef>
#include <functional>
#include <string>

namespace Platform {

struct ThreadOptions {
    // Shown by debuggers and by top; the system keeps the first 15 bytes. Empty: the thread keeps the
    // name it inherits.
    std::string name;
    // Bytes of stack, rounded up to whole pages; 0 takes the system's default (that of `ulimit -s`,
    // usually 8 MiB). The stack is a reservation of address space: only the pages the thread touches cost
    // memory, so a 512 MiB stack for deeply nested evaluation is cheap until it is used.
    std::size_t stackSize = 0;
};

class Thread {
  public:
    // No thread.
    Thread() noexcept = default;
    // Starts `body` on a new thread with the given options. Throws std::system_error when the system
    // refuses (no thread to be had, or a stack it cannot reserve); the body has then not run. The body
    // must not throw: an exception escaping it ends the process, as with std::thread.
    Thread(ThreadOptions options, std::move_only_function<void()> body);
    // Joins the thread when there is one (waits for the body to return).
    ~Thread();

    Thread(Thread&& other) noexcept;
    // Joins the thread this object holds, then takes the other's.
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Whether the object holds a thread not yet joined.
    bool joinable() const noexcept { return started_; }
    // Waits for the body to return. Throws std::system_error (resource_deadlock_would_occur) when called
    // on the thread itself and (invalid_argument) when there is no thread.
    void join();

  private:
    unsigned long handle_ = 0;  // the pthread_t
    bool started_ = false;
};

// The stack size of the calling thread in bytes, as the system reports it (0 when it cannot tell).
std::size_t currentThreadStackSize() noexcept;

}  // namespace Platform
