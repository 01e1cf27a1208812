#pragma once

#include <QByteArray>
#include <QString>

// The QR image of a packet text, as the seed detail screen and both paper backup sheets show it.
class QrImage
{
public:
    // A size x size PNG of the QR code of data (UTF-8 bytes, byte mode, level L, smallest version, best mask), with
    // whole-pixel modules, centred, at least four modules of white around it. Throws ExportError when data does not
    // fit a version-40 code.
    static QByteArray png(const QString& data, int size);
};
