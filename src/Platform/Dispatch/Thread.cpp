/*
 * Starts, names and joins POSIX threads, each held by one object. The constructor packs the name
 * and body into a heap block and passes it through pthread_create to threadMain, which runs the
 * body on the new thread. The handle means something only while started_ is true, so joins and
 * moves keep the two in step. No lock guards them: calls on one object must not overlap.
 */
#include "Platform/Dispatch/Thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>
#include <utility>

namespace Platform {

namespace {

// The header needs no pthread.h because of this; the casts to and from handle_ lose nothing only
// while it holds.
static_assert(sizeof(pthread_t) <= sizeof(unsigned long), "a pthread_t is kept in an unsigned long");

struct Start {
    std::string name;
    std::move_only_function<void()> body;
};

void* threadMain(void* raw) noexcept {
    // Owning the block from the first line frees it, and the body's captures, on this thread once
    // the body has returned.
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    if (!start->name.empty()) {
        // The system refuses names longer than 15 bytes; the start of the name is still worth showing.
        std::string shown = start->name.substr(0, 15);
        pthread_setname_np(pthread_self(), shown.c_str());
    }
    // noexcept: an exception escaping the body ends the process here, as it would with std::thread.
    start->body();
    return nullptr;
}

// Raises the size to the system's minimum, then rounds up to whole pages: with 4096-byte pages and
// a minimum of 16384, 1 gives 16384 and 20000 gives 20480.
std::size_t roundedStack(std::size_t bytes) {
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t p = page > 0 ? static_cast<std::size_t>(page) : 4096;
    const long least = sysconf(_SC_THREAD_STACK_MIN);
    const std::size_t minimum = least > 0 ? static_cast<std::size_t>(least) : 16384;
    if (bytes < minimum) bytes = minimum;
    // Adding p - 1 this close to SIZE_MAX would wrap round to a tiny size, so round down here.
    if (bytes > SIZE_MAX - p) return bytes - bytes % p;
    return (bytes + p - 1) / p * p;
}

// Owns a pthread attribute object for the length of one pthread_create.
struct Attributes {
    pthread_attr_t attr;
    Attributes() {
        if (int rc = pthread_attr_init(&attr); rc != 0)
            throw std::system_error(rc, std::generic_category(), "cannot prepare a thread");
    }
    ~Attributes() { pthread_attr_destroy(&attr); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

}  // namespace

Thread::Thread(ThreadOptions options, std::move_only_function<void()> body) {
    Attributes attributes;
    if (options.stackSize != 0) {
        if (int rc = pthread_attr_setstacksize(&attributes.attr, roundedStack(options.stackSize)); rc != 0)
            throw std::system_error(rc, std::generic_category(), "cannot give a thread that stack size");
    }
    auto start = std::make_unique<Start>(Start{std::move(options.name), std::move(body)});
    pthread_t thread{};
    if (int rc = pthread_create(&thread, &attributes.attr, &threadMain, start.get()); rc != 0)
        throw std::system_error(rc, std::generic_category(), "cannot start a thread");
    // The new thread may have freed the block by now; release() only forgets the pointer. Had
    // creation failed, the throw above would have freed it here.
    start.release();  // the thread owns it now
    handle_ = static_cast<unsigned long>(thread);
    started_ = true;
}

Thread::~Thread() {
    if (started_) pthread_join(static_cast<pthread_t>(handle_), nullptr);
}

Thread::Thread(Thread&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)), started_(std::exchange(other.started_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    // Without this test a self-move would join the thread and then mark it as started again, to be
    // joined twice.
    if (this != &other) {
        if (started_) pthread_join(static_cast<pthread_t>(handle_), nullptr);
        handle_ = std::exchange(other.handle_, 0);
        started_ = std::exchange(other.started_, false);
    }
    return *this;
}

void Thread::join() {
    if (!started_)
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "no thread to join");
    if (pthread_equal(static_cast<pthread_t>(handle_), pthread_self()))
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                "a thread cannot join itself");
    if (int rc = pthread_join(static_cast<pthread_t>(handle_), nullptr); rc != 0)
        throw std::system_error(rc, std::generic_category(), "cannot join a thread");
    // Cleared only after a successful join, so that the destructor does not join again.
    started_ = false;
}

std::size_t currentThreadStackSize() noexcept {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    std::size_t size = 0;
    if (pthread_attr_getstacksize(&attr, &size) != 0) size = 0;
    // pthread_getattr_np may allocate inside attr, so it is destroyed even when the size could not
    // be read.
    pthread_attr_destroy(&attr);
    return size;
}

}  // namespace Platform
