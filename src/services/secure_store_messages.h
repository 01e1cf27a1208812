#pragma once

#include <QString>

#include <exception>

// What a person reads when the secure store did not serve an operation: which store, in what state, and what to do.
// Never a bare "Error".
namespace SecureStoreMessages {

// The person's words for a failure of the secure store (SecureStoreError, KeyringStoreError), taken out of a
// worker's QUnhandledException when needed; an empty string for any other failure.
QString describe(std::exception_ptr error);

} // namespace SecureStoreMessages
