#pragma once

#include "models/seed_packet.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <stdexcept>

// A paper backup could not be made (the packet is too long for a QR code, the QR image or the PDF writer failed).
// Nothing has been written when it is raised.
class ExportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Printable paper backups of one packet: a one-page A4 PDF sheet and a self-contained HTML sheet, both carrying the
// packet as a QR code and as wrapped text, written into the packet folder of every given storage folder.
class ExportService
{
public:
    // The texts of a sheet, looked up in the current language on the calling (interface) thread, and the time stamps
    // of one export, read once so that the sheet and its file name agree.
    struct SheetTexts
    {
        QString locale;  // "fr", "en" or "es": the HTML page's language
        QString noLabel; // shown for an empty label
        QString datePrefix;
        QString pwWarn;
        QString algorithm;
        QString iterations;
        QString fieldHint;
        QString fieldPlace;
        QString howto;
        QString stepApp;
        QString scanHint;
        QString stepPwd;
        QString footer;
        QString stamp;   // "2024-12-14 10:15", UTC
        QString fileTs;  // "20241214T101530", UTC
        QString version; // the application's version text
    };

    // Writes the PDF sheet into every folder's packet folder on a worker thread and answers the number of folders
    // written. The sheet is made before any folder is touched; a failure there (ExportError) reaches the future.
    static QFuture<int> savePdfToDirectories(const SeedPacket& packet, const QStringList& dirs);
    // The same for the HTML sheet.
    static QFuture<int> saveHtmlToDirectories(const SeedPacket& packet, const QStringList& dirs);
    // Blocking forms of the two, for the command-line tool and tests.
    static int savePdfToDirectoriesSync(const SeedPacket& packet, const QStringList& dirs);
    static int saveHtmlToDirectoriesSync(const SeedPacket& packet, const QStringList& dirs);

    // The packet text broken into lines of 64 characters for print; a line is never cut next to a space nor inside a
    // surrogate pair, so such a line runs longer.
    static QString wrapPayloadForPrint(const QString& text);

    // A size x size PNG of the QR code of data (UTF-8 bytes, byte mode, level L, smallest version, best mask), with
    // whole-pixel modules, centred, at least four modules of white around it. Throws ExportError when data does not
    // fit a version-40 code.
    static QByteArray generateQrPng(const QString& data, int size);

    // The one-page A4 PDF sheet of the packet with the given QR image, in the current language.
    static QByteArray buildPdfBytes(const SeedPacket& packet, const QByteArray& png);
    static QByteArray buildPdfBytes(const SeedPacket& packet, const QByteArray& png, const SheetTexts& texts);

    // The HTML sheet of the packet in the current language (makes its own 1440-pixel QR image).
    static QString buildHtmlContent(const SeedPacket& packet);
    static QString buildHtmlContent(const SeedPacket& packet, const SheetTexts& texts);
    // The HTML document for a packet, the Base64 text of its QR image and the version text.
    static QString htmlTemplate(const SeedPacket& packet, const QString& qrBase64, const QString& version,
                                const SheetTexts& texts);

    // "&", "<" and ">" as entity references; quotation marks stay (values only ever go into element content).
    static QString esc(const QString& text);

    // The packet's label, or the "(none)" text of the current language when it is empty.
    static QString label(const SeedPacket& packet, const SheetTexts& texts);
    // The label for file names: every character but an ASCII letter, digit, "_" or "-" (each UTF-16 unit) becomes
    // "_", then lower case.
    static QString safeLabel(const SeedPacket& packet, const SheetTexts& texts);
    // "quarvel_" + safe label + "_" + file time stamp + extension (".pdf" or ".html").
    static QString fileName(const SeedPacket& packet, const SheetTexts& texts, const QString& extension);

    // The texts and time stamps of an export started now. Call on the interface thread.
    static SheetTexts currentTexts();
    // The application's version text, cached after the first read.
    static QString appVersion();
    // Current UTC time stamps: "20241214T101530" for file names, "2024-12-14 10:15" for the sheet.
    static QString fileTs();
    static QString timestamp();
};
