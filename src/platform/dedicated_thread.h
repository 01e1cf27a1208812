#pragma once

#include "crypto/cancel_token.h"

#include <QFuture>
#include <QPromise>
#include <QUnhandledException>

#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

// Runs one slow job on a thread started for it alone and ended with it, instead of Qt's global thread pool. The pool
// has as many threads as cores (two on a small machine) and also serves the PIN check and the listing: two long key
// derivations there would hold the lock screen back for as long as they run.
//
// The job gets copies of everything it needs (capture by value). Its result or its exception reaches the future; an
// exception arrives wrapped in QUnhandledException, exactly as from QtConcurrent::run, so FutureErrors::takeResult
// reads both alike. The thread is detached: a caller that goes away simply drops the future (and should cancel the
// token). Threads still running when the process exits are cancelled through their tokens and awaited briefly, so no
// job is cut off half-way through touching the library's shared state.
namespace DedicatedThread {

// How a job's thread competes with the interface thread for the processor.
enum class Priority {
    Normal,     // what a person waits for: a key derivation, an import, a deletion
    Background, // work a busy interface may delay: listings that refresh a page, memory handed back
};

namespace Detail {

// Tracks the running jobs and their tokens, so that process exit can cancel and await them.
// Returns the job's ticket number; leave() must follow when the job's thread has released everything it held.
quint64 enter(const CancelToken& cancel);
void leave(quint64 ticket);

// Names the calling thread where the system allows it (at most 15 characters), so that it can be told apart in a
// debugger, in /proc and by tests.
void nameThisThread(const char* name);

// Frees what the crypto library keeps for the calling thread (its random generator above all). Called by a job's
// thread before it says it has left; see the definition for why this cannot wait for the thread's end.
void releaseThreadState();

// Lowers the calling thread's share of the processor when it competes with others (a higher nice value, on Linux per
// thread). With three listings of thousands of packets and the interface on two cores, the interface still paints
// on time; an idle processor runs the listing at full speed all the same.
void yieldToOtherThreads();

template <typename T, typename Work> class Job
{
public:
    Job(Work work, QPromise<T> promise) : m_work(std::move(work)), m_promise(std::move(promise)) {}

    void run()
    {
        try {
            if constexpr (std::is_void_v<T>) {
                m_work();
            } else {
                m_promise.addResult(m_work());
            }
        } catch (...) {
            m_promise.setException(QUnhandledException(std::current_exception()));
        }
        m_promise.finish();
    }

private:
    Work m_work;
    QPromise<T> m_promise;
};

} // namespace Detail

template <typename Work, typename T = std::invoke_result_t<Work&>>
QFuture<T> run(Work work, const CancelToken& cancel = {}, const char* threadName = "quarvel-job",
               Priority priority = Priority::Normal)
{
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    auto job = std::make_unique<Detail::Job<T, Work>>(std::move(work), std::move(promise));
    const quint64 ticket = Detail::enter(cancel);
    try {
        std::thread([job = std::move(job), ticket, threadName, priority]() mutable {
            Detail::nameThisThread(threadName);
            if (priority == Priority::Background) {
                Detail::yieldToOtherThreads();
            }
            job->run();
            job.reset(); // the job's copies (secrets among them) are gone before the thread says it has left
            Detail::releaseThreadState();
            Detail::leave(ticket);
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be started: the job was never run. The caller sees a failed future, never an exception.
        Detail::leave(ticket);
        QPromise<T> failed;
        QFuture<T> failedFuture = failed.future();
        failed.start();
        failed.setException(QUnhandledException(std::current_exception()));
        failed.finish();
        return failedFuture;
    }
    return future;
}

} // namespace DedicatedThread
