/*
 * Draws the dark modules of a QrMatrix as black runs on a white canvas and returns PNG bytes,
 * reporting text that is too long as an ExportError.
 */
#include "services/qr_image.h"

#include "services/export_error.h"
#include "services/qr_encoder.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <optional>

QByteArray QrImage::png(const QString& data, int size)
{
    std::optional<QrMatrix> qr;
    try {
        qr.emplace(QrEncoder::encode(data));
    } catch (const QrDataTooLong&) {
        throw ExportError("The packet is too long for a QR code");
    }
    const int n = qr->size();
    // The 8 is four white modules on each side: size 300 with n = 21 gives m = 10 and o = 45, the
    // division's remainder widening the margin.
    const int m = size / (n + 8);
    const int o = (size - n * m) / 2;
    if (m < 1) {
        throw ExportError("The QR image is too small for the code");
    }

    QImage canvas(size, size, QImage::Format_RGB32);
    {
        // The painter's own block ends it before canvas is converted.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(QRect(0, 0, size, size), Qt::white);
        for (int i = 0; i < n; ++i) {
            int a = 0;
            while (a < n) {
                if (!qr->isDark(a, i)) {
                    ++a;
                    continue;
                }
                // Dark modules 2 to 4 become one rectangle 3 * m wide; b stops at a light module
                // or the row's end.
                int b = a;
                while (b < n && qr->isDark(b, i)) {
                    ++b;
                }
                painter.fillRect(QRect(o + a * m, o + i * m, (b - a) * m, m), Qt::black);
                a = b;
            }
        }
    }
    // Two colours only: a one-bit PNG is a fraction of the size, which matters for the HTML sheet's data URL.
    const QImage mono = canvas.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::ThresholdDither);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!mono.save(&buffer, "PNG")) {
        throw ExportError("The QR image could not be encoded");
    }
    return png;
}
