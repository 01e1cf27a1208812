#pragma once

#include <QString>

#include <exception>

// What the person is told when the secure store (the PIN record and the wrong-password counters) failed them: which
// store, in what state, and what to do, in the current language. One text for the start-up window, the lock screen,
// the lock set-up, the decrypt screen, the settings and quarvel-cli, so every place says the same about the same
// store. Never a bare "Error".
namespace StoreMessages {

// The text for a failure of the secure store, unwrapped from a worker's QUnhandledException first: an unreadable
// store names its file (or its keyring entry) and how to start again; a locked keyring whose prompt was cancelled
// asks for it to be unlocked; a keyring that does not answer says so; a full store, or a key too long for it, says
// nothing was changed. An empty string when error is no failure of the store.
QString describeIfStore(std::exception_ptr error);

// describeIfStore(), and for any other failure, that the store could not be used, with the failure's own words.
QString describe(std::exception_ptr error);

// The record behind the lock is gone (the store was deleted or replaced): the lock screen asks for a new PIN.
QString pinRecordMissing();

} // namespace StoreMessages
