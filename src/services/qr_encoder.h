#pragma once

#include <QString>

#include <stdexcept>
#include <vector>

// The text does not fit a version-40 QR code.
class QrDataTooLong : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A QR code as a square of dark and light modules, without the quiet zone.
class QrMatrix
{
public:
    QrMatrix(int size, std::vector<bool> modules) : m_size(size), m_modules(std::move(modules)) {}

    // Modules per side.
    int size() const { return m_size; }
    // True for a dark module; x is the column, y the row.
    bool isDark(int x, int y) const { return m_modules[static_cast<std::size_t>(y) * m_size + x]; }
    // True for the modules of the three 7 x 7 finder patterns (the squares in three corners).
    bool isFinder(int x, int y) const;

private:
    int m_size;
    std::vector<bool> m_modules;
};

// The one QR encoder of the program: the paper sheets and the detail page draw the same code.
namespace QrEncoder {

// The UTF-8 bytes of text in byte mode, error-correction level L, the smallest version that holds them, the best mask.
// Throws QrDataTooLong when the text does not fit a version-40 code.
QrMatrix encode(const QString& text);

} // namespace QrEncoder
