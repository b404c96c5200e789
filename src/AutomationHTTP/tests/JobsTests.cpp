/*
 * Checks the job manager's life cycle: how many jobs run and wait, what a cancel or a time-out
 * makes of a job, what progress reports do and when finished jobs are dropped. Operations are held
 * at a Gate, or loop until they are cancelled, so that a test can look at a job while it is surely
 * running or queued. The manager runs operations on other threads, so a gate that one is waiting
 * at must be released before the test waits for that job.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "AutomationHTTP/Jobs.hpp"

using namespace AutomationHTTP;
using namespace std::chrono;

namespace {

// A gate that operations wait at until the test opens it (or the job is cancelled, when they honour it).
struct Gate {
    // Guards open, which the waiters read under the same lock.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void release() {
        { std::lock_guard l(m); open = true; }
        // Wakes every waiter. open is never set back, so those that arrive later pass straight
        // through.
        cv.notify_all();
    }
    void waitOpen() {
        std::unique_lock l(m);
        // The condition covers a release that came before the wait as well as wakeups without a
        // release.
        cv.wait(l, [&] { return open; });
    }
    // With a generous bound that only guards against a hang.
    bool waitOpenBounded() {
        std::unique_lock l(m);
        // Gives false if the gate is still closed after the 30 seconds.
        return cv.wait_for(l, seconds(30), [&] { return open; });
    }
};

// The operation keeps a reference to the gate, which must therefore outlive the job. It does not
// look at cancellation, so only a release lets it return.
JobOperation blocked(Gate& gate) {
    return [&gate](const JobContext&) {
        gate.waitOpen();
        return JSONValue(1);
    };
}

const JobManager::Timeout noLimit = std::optional<Duration>();

// std::isalnum is undefined for negative values other than EOF, which a plain char may hold, hence
// the cast.
bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

}  // namespace

TEST(RequestID, HasItsPrefixAndBase62Characters) {
    auto id = RequestID::make();
    EXPECT_EQ(id.size(), 24u);
    EXPECT_EQ(id.substr(0, 4), "req_");
    EXPECT_TRUE(std::all_of(id.begin() + 4, id.end(), isAlnum));
}

TEST(JobManager, LimitsRunningAndPendingJobs) {
    Gate gate;
    JobManager jobs;
    std::vector<JobSnapshot> started;
    // Jobs 0 to 3 start and the other 60 wait; the 65th submit is then refused. The snapshots show
    // each job as submit returned it and do not change later.
    for (int i = 0; i < 64; ++i) started.push_back(jobs.submit("k", std::nullopt, noLimit, blocked(gate)));
    EXPECT_EQ(started[3].state, JobState::running);
    EXPECT_TRUE(started[3].startedAt);
    EXPECT_EQ(started[4].state, JobState::queued);
    EXPECT_FALSE(started[4].startedAt);
    EXPECT_EQ(started[0].id.size(), 20u);
    EXPECT_THROW(jobs.submit("k", std::nullopt, noLimit, blocked(gate)), QueueFull);

    // A job that is still queued ends at once and never gets a start time.
    auto cancelled = jobs.cancel(started[10].id);
    EXPECT_EQ(cancelled->state, JobState::cancelled);
    EXPECT_TRUE(cancelled->finishedAt);
    EXPECT_FALSE(cancelled->startedAt);
    EXPECT_EQ(jobs.cancel(started[10].id), cancelled);  // a finished job comes back unchanged
    // A running job cannot be removed, while the cancelled one, being finished, can.
    EXPECT_FALSE(jobs.remove(started[0].id));
    EXPECT_TRUE(jobs.remove(started[10].id));
    EXPECT_FALSE(jobs.snapshot(started[10].id));
    // Has to come before the wait: job 63 is queued behind jobs that are blocked at this gate.
    gate.release();
    EXPECT_EQ(jobs.wait(started[63].id)->state, JobState::succeeded);
}

TEST(JobManager, ACancelledJobRunsUntilItsOperationReturnsAndReportsTheTrueOutcome) {
    Gate gate;
    JobConfiguration config;
    // With a single slot the second job can start only when the first operation has returned.
    config.maxConcurrent = 1;
    config.cancelWait = Duration::zero();  // the cancel answers before the operation has returned
    JobManager jobs(config);
    std::atomic<bool> sawCancel = false;
    // An operation that finishes its work although it was asked to stop: the job succeeded.
    auto first = jobs.submit("k", std::nullopt, noLimit, [&](const JobContext& c) {
        gate.waitOpen();
        sawCancel = c.isCancelled();
        return JSONValue(1);
    });
    auto second = jobs.submit("k", std::nullopt, noLimit, [](const JobContext& c) -> JSONValue {
        if (c.isCancelled()) throw Platform::Cancelled();
        return JSONValue(2);
    });
    EXPECT_EQ(jobs.cancel(first.id)->state, JobState::running);
    // The old operation still runs, so the next job may not start yet.
    EXPECT_EQ(jobs.snapshot(second.id)->state, JobState::queued);
    EXPECT_EQ(jobs.busySlots(), 1);
    gate.release();
    // Once the second job has ended, the first has given up the only slot, so sawCancel and its
    // outcome can be checked without a further wait.
    auto done = jobs.wait(second.id);
    EXPECT_EQ(done->state, JobState::succeeded);
    EXPECT_EQ(done->result, JSONValue(2));
    EXPECT_TRUE(sawCancel);
    auto late = jobs.snapshot(first.id);
    EXPECT_EQ(late->state, JobState::succeeded);
    EXPECT_EQ(late->result, JSONValue(1));

    // One that gives up ends as cancelled once it has returned.
    auto third = jobs.submit("k", std::nullopt, noLimit, [](const JobContext& c) -> JSONValue {
        while (!c.isCancelled()) std::this_thread::sleep_for(milliseconds(1));
        // Not a Cancelled, yet the job ends as cancelled and without an error: after a cancel
        // request, whatever the operation throws counts as giving up.
        throw std::runtime_error("stopped");
    });
    while (jobs.snapshot(third.id)->state == JobState::queued) std::this_thread::sleep_for(milliseconds(1));
    // The loop above has seen the job leave the queue, so this cancel reaches a running operation.
    jobs.cancel(third.id);
    auto end = jobs.wait(third.id);
    EXPECT_EQ(end->state, JobState::cancelled);
    EXPECT_FALSE(end->error);
}

// A cancel of a running job answers with the job as its operation left it: cancelled (finished, no result,
// no error) when the operation gave up, whatever it threw; succeeded when it had finished its work anyway.
TEST(JobManager, ACancelOfARunningJobAnswersTheEndedJob) {
    struct Case {
        const char* name;
        std::function<JSONValue()> afterCancel;
        JobState state;
        std::optional<JSONValue> result;
    };
    const Case cases[] = {
        {"gives up", []() -> JSONValue { throw Platform::Cancelled(); }, JobState::cancelled, std::nullopt},
        {"fails on the way out", []() -> JSONValue { throw std::runtime_error("stopped"); },
         JobState::cancelled, std::nullopt},
        {"finished anyway", [] { return JSONValue(7); }, JobState::succeeded, JSONValue(7)},
    };
    // Uses the default cancelWait, unlike the test before, so cancel waits for the operation to
    // return and can answer with the final state.
    JobManager jobs;
    for (const auto& k : cases) {
        Gate started;
        // The operation refers to started and k, which belong to this round of the loop, so it has
        // to return before the round ends; the cancel below waits for that.
        auto job = jobs.submit("k", std::nullopt, noLimit, [&](const JobContext& c) -> JSONValue {
            started.release();
            const auto until = steady_clock::now() + seconds(30);  // guards against a hang only
            while (!c.isCancelled() && steady_clock::now() < until)
                std::this_thread::sleep_for(milliseconds(1));
            return k.afterCancel();
        });
        // Without this wait the cancel could catch the job while it is queued, and it would then
        // have no start time.
        ASSERT_TRUE(started.waitOpenBounded()) << k.name;
        ASSERT_EQ(jobs.snapshot(job.id)->state, JobState::running) << k.name;
        const auto answer = jobs.cancel(job.id);
        ASSERT_TRUE(answer) << k.name;
        EXPECT_EQ(answer->state, k.state) << k.name;
        EXPECT_TRUE(answer->startedAt) << k.name;
        EXPECT_TRUE(answer->finishedAt) << k.name;
        EXPECT_EQ(answer->result, k.result) << k.name;
        EXPECT_FALSE(answer->error) << k.name;
        // The stored job equals the answer in all that is compared, so nothing was still being
        // filled in after cancel returned.
        EXPECT_EQ(jobs.snapshot(job.id), answer) << k.name;
        EXPECT_EQ(jobs.cancel(job.id), answer) << k.name;  // cancelling again changes nothing
        const JSONValue json = answer->json();
        EXPECT_EQ(json["state"]->stringValue(), std::string(toString(k.state))) << k.name;
        EXPECT_TRUE(json["finishedAt"]->stringValue()) << k.name;
    }
    EXPECT_EQ(jobs.busySlots(), 0);
}

TEST(JobManager, TimesOutFromTheStartAndReportsProgress) {
    JobManager jobs;
    // Running out of time reaches the operation as a cancellation. Although it throws Cancelled,
    // the job ends as failed with job_timeout, which tells it apart from one cancelled by request.
    auto slow = jobs.submit("k", std::nullopt, std::optional<Duration>(milliseconds(20)), [](const JobContext& c) {
        while (!c.isCancelled()) std::this_thread::sleep_for(milliseconds(1));
        throw Platform::Cancelled();
        // Never reached, but it gives the lambda its return type, which would otherwise be deduced
        // as void.
        return JSONValue();
    });
    auto end = jobs.wait(slow.id);
    EXPECT_EQ(end->state, JobState::failed);
    EXPECT_EQ(end->error->code, "job_timeout");
    EXPECT_EQ(end->error->status.code, 408);

    // reported tells the test that all three reports were made, and gate keeps the job running
    // while the snapshot is taken.
    Gate gate, reported;
    std::vector<double> seen;
    auto job = jobs.submit("k", std::nullopt, noLimit, [&](const JobContext& c) {
        c.report(1.5, "a");
        // Out-of-range values are brought into 0 to 1, so this one reads as 0, and the NaN after
        // it does not show in the snapshot. Reports without a message leave "a" in place.
        c.report(-0.2);
        c.report(std::nan(""));
        reported.release();
        gate.waitOpen();
        return JSONValue();
    });
    reported.waitOpen();
    auto mid = jobs.snapshot(job.id);
    EXPECT_EQ(mid->progress, 0);
    EXPECT_EQ(mid->message, "a");
    gate.release();
    // Success sets the progress to 1, although the last value seen was 0.
    EXPECT_EQ(jobs.wait(job.id)->progress, 1);

    auto failing = jobs.submit("k", std::nullopt, noLimit, [](const JobContext&) -> JSONValue {
        throw std::runtime_error("disk full");
    });
    auto failed = jobs.wait(failing.id);
    EXPECT_EQ(failed->error->code, "job_failed");
    EXPECT_EQ(failed->error->message, "disk full");
}

TEST(JobManager, UpdatesListsAndPruning) {
    Timestamp now{milliseconds(1'000'000)};
    JobConfiguration config;
    config.maxRetained = 2;
    // The manager's clock reads the local variable, so the test moves time forward by hand and
    // needs no real waiting.
    JobManager jobs(config, [&] { return now; });
    EXPECT_FALSE(jobs.wait("job_unknown"));
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        now += milliseconds(1);
        ids.push_back(jobs.submit("k", i == 0 ? std::optional<std::string>("me") : std::nullopt, noLimit,
                                  [](const JobContext&) { return JSONValue(); }).id);
        // Each job ends before the next is submitted, so the order of finishing is fixed and
        // ids[0] is the one dropped when only two are retained.
        jobs.wait(ids.back());
    }
    auto done = jobs.updates(ids[2]);
    EXPECT_TRUE(done->next());
    EXPECT_FALSE(done->next());  // a finished job: one snapshot, then the end
    auto listed = jobs.list();
    ASSERT_EQ(listed.size(), 2u);  // the one that finished first was pruned
    EXPECT_EQ(listed[0].id, ids[2]);
    // The job submitted with "me" was the first one, which has been pruned.
    EXPECT_TRUE(jobs.list(std::string("me")).empty());
    // Ten minutes later the two retained jobs have expired as well.
    now += seconds(600);
    EXPECT_TRUE(jobs.list().empty());

    // The third member, the one list filters by, does not appear in the JSON. Members without a
    // value are written as null, and the integer 0 for progress comes out as 0.0.
    JobSnapshot queued{"job_x", "k", std::nullopt, JobState::queued, 0, std::nullopt, std::nullopt, std::nullopt,
                       Timestamp(milliseconds(0)), std::nullopt, std::nullopt};
    EXPECT_EQ(queued.json().text(),
              R"({"createdAt":"1970-01-01T00:00:00.000Z","error":null,"finishedAt":null,"id":"job_x","kind":"k",)"
              R"("message":null,"progress":0.0,"result":null,"startedAt":null,"state":"queued"})");
}
