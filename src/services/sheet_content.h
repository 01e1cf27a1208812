#pragma once

#include "models/seed_packet.h"

#include <QString>

// The texts of a paper backup sheet, looked up in the current language on the calling (interface) thread, and the
// time stamps of one export, read once so that the sheet and its file name agree.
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

// What the PDF and the HTML sheet share: their texts, the printed form of the packet text, the label and the file
// name.
class SheetContent
{
public:
    // The texts and time stamps of an export started now. Call on the interface thread.
    static SheetTexts currentTexts();

    // The packet text broken into lines of 64 characters for print; a line is never cut next to a space nor inside a
    // surrogate pair, so such a line runs longer.
    static QString wrapPayloadForPrint(const QString& text);

    // The packet's one-line JSON text as the sheet prints it (LabelDisplay::escapedInJson): hidden characters as
    // their JSON escapes. The QR code keeps the packet's own text.
    static QString printedText(const SeedPacket& packet);

    // The packet's label (hidden characters written out, LabelDisplay), or the "(none)" text of the sheet's language
    // when it is empty.
    static QString label(const SeedPacket& packet, const SheetTexts& texts);
    // The label for file names: every character but an ASCII letter, digit, "_" or "-" (each UTF-16 unit) becomes
    // "_", then lower case.
    static QString safeLabel(const SeedPacket& packet, const SheetTexts& texts);
    // "quarvel_" + safe label + "_" + file time stamp + extension (".pdf" or ".html").
    static QString fileName(const SeedPacket& packet, const SheetTexts& texts, const QString& extension);

    // The application's version text, cached after the first read.
    static QString appVersion();
};
