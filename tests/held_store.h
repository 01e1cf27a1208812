#pragma once

#include "platform/secure_store.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>

#include <optional>

// The memory store, whose reads of held entries wait until they are let go, as a desktop keyring waits for its
// password. An entry is held by the end of its key: a seed's id holds that seed's guard entries, a whole key holds
// that one entry. A read waits at most 3 s and then notes that it was kept waiting: code that waits for the store on
// the interface thread then fails its test instead of hanging it.
class HeldStore : public MemorySecureStore
{
public:
    ~HeldStore() override
    {
        releaseAll();
        QThreadPool::globalInstance()->waitForDone();
    }
    std::optional<QString> read(const QString& key) override
    {
        {
            QMutexLocker lock(&m_mutex);
            const QDeadlineTimer deadline(3000);
            while (const std::optional<QString> id = heldId(key)) {
                ++m_waiting[*id];
                const bool woken = m_released.wait(&m_mutex, deadline);
                --m_waiting[*id];
                if (!woken) {
                    m_timedOut = true;
                    break;
                }
            }
        }
        return MemorySecureStore::read(key);
    }
    void hold(const QString& keyEnd)
    {
        QMutexLocker lock(&m_mutex);
        m_held << keyEnd;
    }
    void release(const QString& keyEnd)
    {
        QMutexLocker lock(&m_mutex);
        m_held.removeAll(keyEnd);
        m_released.wakeAll();
    }
    void releaseAll()
    {
        QMutexLocker lock(&m_mutex);
        m_held.clear();
        m_released.wakeAll();
    }
    // Reads of the entries held under keyEnd waiting now, and whether any read gave up waiting.
    int waiting(const QString& keyEnd)
    {
        QMutexLocker lock(&m_mutex);
        return m_waiting.value(keyEnd);
    }
    bool timedOut()
    {
        QMutexLocker lock(&m_mutex);
        return m_timedOut;
    }

private:
    std::optional<QString> heldId(const QString& key) const
    {
        for (const QString& id : m_held) {
            if (key.endsWith(id)) {
                return id;
            }
        }
        return std::nullopt;
    }

    QMutex m_mutex;
    QWaitCondition m_released;
    QStringList m_held;
    QHash<QString, int> m_waiting;
    bool m_timedOut = false;
};

// Counts the turns of a timer on the interface thread: they go on only while that thread handles its events.
struct Heartbeat
{
    QTimer timer;
    int beats = 0;
    Heartbeat()
    {
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { ++beats; });
        timer.start(10);
    }
};
