#pragma once

#include <QString>

#include <exception>

// What the person is told when the secure store (the PIN record and the wrong-password counters) failed them: what
// happened and what to do, in the current language. One text for the lock screen, the decrypt screen and the
// settings, so every place says the same about the same store.
namespace StoreMessages {

// The text for error, unwrapped from a QUnhandledException first: an unreadable store names its file (or its
// keyring entry) and how to start again; a full store, or a key too long for it, says nothing was changed; any other
// failure says the store could not be used, with its own words.
QString describe(std::exception_ptr error);

// The record behind the lock is gone (the store was deleted or replaced): the lock screen asks for a new PIN.
QString pinRecordMissing();

} // namespace StoreMessages
