#pragma once

#include <QString>

// The lock that the app and quarvel-cli both take around a guard's "read the lock state, count the attempt" steps
// (the per-seed brute-force counters and the PIN lockout), so that two attempts never count from the same number
// and never both pass a lock check that only one of them may pass. Within the process it is a recursive mutex;
// across processes an advisory lock (flock) on a file beside the secure store file. The file lock is needed whichever
// backend holds the counters: the desktop keyring serialises its own calls, not Quarvel's read-then-write sequences.
//
// Held only for a handful of store calls, never across a key derivation of a seed. Taking it again on the same
// thread while it is held is allowed (nested guard operations).
class GuardLock
{
public:
    // Another process holds the lock only for a few store calls; a keyring that is slow to answer may stretch that.
    static constexpr int kWaitMs = 15000;

    // Waits up to kWaitMs; throws SecureStoreError when the lock cannot be had (the file cannot be opened, or
    // another process keeps holding it), so no attempt is ever counted or refused without it.
    GuardLock();
    ~GuardLock();
    GuardLock(const GuardLock&) = delete;
    GuardLock& operator=(const GuardLock&) = delete;

    // The lock file: "guard.lock" in the secure store file's folder.
    static QString filePath();
};
