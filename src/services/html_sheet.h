#pragma once

#include "models/seed_packet.h"
#include "services/sheet_content.h"

#include <QString>

// The HTML paper backup: one self-contained page (inline styles, the QR code as a data URL, nothing fetched) that a
// browser prints on one A4 page. The document is the template resource ":/assets/backup_sheet.html" with the
// packet's values filled in.
class HtmlSheet
{
public:
    // The document of the packet, with its own 1440-pixel QR image. Throws ExportError when the QR image or the
    // template cannot be made.
    static QString build(const SeedPacket& packet, const SheetTexts& texts);
    // The document for a packet and the Base64 text of its QR image.
    static QString fromTemplate(const SeedPacket& packet, const QString& qrBase64, const SheetTexts& texts);

    // "&", "<" and ">" as entity references; quotation marks stay (values only ever go into element content).
    static QString esc(const QString& text);
};
