#include "platform/dedicated_thread.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>

#include <openssl/crypto.h>

#if defined(__linux__)
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace DedicatedThread::Detail {

namespace {

// How long process exit waits for cancelled jobs. A cancelled derivation stops within milliseconds; a job that
// cannot be cancelled (a hanging drive) is not waited for beyond this.
constexpr auto kExitWait = std::chrono::seconds(2);

// The one process-wide record of running jobs. It has to be process-wide: detached threads outlive every object
// that started them, and only the end of the process can still reach them. At exit it cancels what is running and
// waits for those threads to leave, so that none of them finishes its promise while the runtime is being torn down.
class RunningJobs
{
public:
    RunningJobs() = default;
    RunningJobs(const RunningJobs&) = delete;
    RunningJobs& operator=(const RunningJobs&) = delete;

    void cancelAndAwaitAll()
    {
        std::unique_lock lock(m_mutex);
        for (const auto& entry : m_jobs) {
            entry.second.cancel();
        }
        m_allLeft.wait_for(lock, kExitWait, [this] { return m_jobs.empty(); });
    }

    quint64 enter(const CancelToken& cancel)
    {
        const std::lock_guard lock(m_mutex);
        const quint64 ticket = ++m_lastTicket;
        m_jobs.emplace(ticket, cancel);
        return ticket;
    }

    void leave(quint64 ticket)
    {
        // Notified under the lock: the exit path cannot see the record empty and go on before this thread is done
        // with the mutex.
        const std::lock_guard lock(m_mutex);
        m_jobs.erase(ticket);
        if (m_jobs.empty()) {
            m_allLeft.notify_all();
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_allLeft;
    std::map<quint64, CancelToken> m_jobs;
    quint64 m_lastTicket = 0;
};

RunningJobs& runningJobs()
{
    // Never destroyed, on purpose: a job that outlives the exit wait still calls leave(), and its mutex must still
    // be there. The exit handler runs where a static's destructor would.
    static RunningJobs* const jobs = [] {
        auto* created = new RunningJobs;
        std::atexit([] { runningJobs().cancelAndAwaitAll(); });
        return created;
    }();
    return *jobs;
}

} // namespace

quint64 enter(const CancelToken& cancel)
{
    return runningJobs().enter(cancel);
}

void leave(quint64 ticket)
{
    runningJobs().leave(ticket);
}

void releaseThreadState()
{
    // The crypto library frees a thread's own state from a handler that runs when the thread ends. Process exit
    // waits for jobs only until they leave, and then the library's own exit cleanup runs; a thread that has left but
    // not yet ended by then never gets its handler, and its state is lost. Freed here, before leaving, exit's wait
    // covers it. The handler finds nothing more to free when the thread does end.
    OPENSSL_thread_stop();
}

void yieldToOtherThreads()
{
#if defined(__linux__)
    // Nice 10 weighs about a tenth of nice 0. Raising one's own nice value needs no privilege (should it fail all the
    // same, the job runs at the normal share); a process started nicer than that keeps its own value, since lowering
    // it would.
    constexpr int kBackgroundNice = 10;
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, self);
    if (errno == 0 && current < kBackgroundNice) {
        (void)setpriority(PRIO_PROCESS, self, kBackgroundNice);
    }
#endif
}

void nameThisThread(const char* name)
{
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}

} // namespace DedicatedThread::Detail
