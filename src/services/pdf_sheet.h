#pragma once

#include "models/seed_packet.h"
#include "services/sheet_content.h"

#include <QByteArray>

// The PDF paper backup: one A4 page with the packet as a QR code and as wrapped text, its public data, the password
// warning, the recovery steps and two lines to fill in by hand.
class PdfSheet
{
public:
    // The PDF document of the packet with the given QR image (PNG bytes). Throws ExportError when the image cannot
    // be read or the PDF writer fails.
    static QByteArray build(const SeedPacket& packet, const QByteArray& png, const SheetTexts& texts);
};
