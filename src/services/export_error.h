#pragma once

#include <stdexcept>

// A paper backup could not be made (the packet is too long for a QR code, the QR image, the sheet template or the
// PDF writer failed). Nothing has been written when it is raised.
class ExportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
