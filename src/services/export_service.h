#pragma once

#include "models/seed_packet.h"
#include "services/export_error.h"
#include "services/seeds_storage.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

// Printable paper backups of one packet, written into the packet folder of every given storage folder: the PDF sheet
// (PdfSheet), the HTML sheet (HtmlSheet), both with the packet's QR image (QrImage), in the current language.
class ExportService
{
public:
    // Writes the PDF sheet into every folder's packet folder on a worker thread and answers the number of folders
    // written. The sheet is made before any folder is touched; a failure there (ExportError) reaches the future.
    static QFuture<int> savePdfToDirectories(const SeedPacket& packet, const QStringList& dirs);
    // The same for the HTML sheet.
    static QFuture<int> saveHtmlToDirectories(const SeedPacket& packet, const QStringList& dirs);
    // The same two with what each folder gave (the folders written and failed, the last error met), for the pages
    // that report a folder that failed.
    static QFuture<SeedsStorage::LocationWrites> writePdfToDirectories(const SeedPacket& packet,
                                                                       const QStringList& dirs);
    static QFuture<SeedsStorage::LocationWrites> writeHtmlToDirectories(const SeedPacket& packet,
                                                                        const QStringList& dirs);
    // Blocking forms of the two, for the command-line tool and tests.
    static int savePdfToDirectoriesSync(const SeedPacket& packet, const QStringList& dirs);
    static int saveHtmlToDirectoriesSync(const SeedPacket& packet, const QStringList& dirs);
    static SeedsStorage::LocationWrites writePdfToDirectoriesSync(const SeedPacket& packet, const QStringList& dirs);
    static SeedsStorage::LocationWrites writeHtmlToDirectoriesSync(const SeedPacket& packet, const QStringList& dirs);

    // SheetContent::wrapPayloadForPrint: the packet text in lines of 64 characters for print.
    static QString wrapPayloadForPrint(const QString& text);
    // QrImage::png: a size x size PNG of the QR code of data. Throws ExportError when data does not fit.
    static QByteArray generateQrPng(const QString& data, int size);
    // The PDF sheet of the packet with the given QR image, in the current language.
    static QByteArray buildPdfBytes(const SeedPacket& packet, const QByteArray& png);
    // The HTML sheet of the packet in the current language (with its own 1440-pixel QR image).
    static QString buildHtmlContent(const SeedPacket& packet);
    // HtmlSheet::esc: "&", "<" and ">" as entity references.
    static QString esc(const QString& text);
};
