/*
 * Turns text into a square grid of modules: encode copies the library's result into a QrMatrix,
 * whose isFinder then works from the side length alone.
 */
#include "services/qr_encoder.h"

#include <qrcodegen/qrcodegen.hpp>

#include <cstdint>

bool QrMatrix::isFinder(int x, int y) const
{
    const auto inFinder = [](int a, int origin) { return a >= origin && a < origin + 7; };
    // With 21 modules per side the far patterns start at 14 and cover 14 to 20; the bottom-right
    // corner has none.
    const int far = m_size - 7;
    return (inFinder(x, 0) && inFinder(y, 0)) || (inFinder(x, far) && inFinder(y, 0)) ||
           (inFinder(x, 0) && inFinder(y, far));
}

QrMatrix QrEncoder::encode(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::vector<std::uint8_t> bytes(utf8.cbegin(), utf8.cend());
    try {
        // boostEcl false: level L stays L even when a higher level would fit the same version.
        const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeSegments({qrcodegen::QrSegment::makeBytes(bytes)},
                                                                       qrcodegen::QrCode::Ecc::LOW, 1, 40, -1, false);
        const int n = qr.getSize();
        std::vector<bool> modules(static_cast<std::size_t>(n) * n);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                // Row by row, the order isDark reads: with n = 21, column 3 of row 2 lands at
                // index 45.
                modules[static_cast<std::size_t>(y) * n + x] = qr.getModule(x, y);
            }
        }
        return QrMatrix(n, std::move(modules));
    } catch (const qrcodegen::data_too_long&) {
        throw QrDataTooLong("The text is too long for a QR code");
    }
}
