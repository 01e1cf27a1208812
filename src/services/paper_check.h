#pragma once

#include "models/seed_packet.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Checks a paper backup without its password: the sheet's QR code (from a scan or a photo, a page of the PDF, or the
// PDF itself) or its packet text is read and compared, byte for byte, with the packet files stored here. Nothing is
// written and nothing is decrypted. No widgets; every call may run on any thread.
class PaperCheck
{
public:
    enum class Outcome {
        Matches,    // the sheet holds exactly the bytes of a stored copy
        Differs,    // a packet with the sheet's "Id" is stored, but no copy holds the sheet's bytes
        NotStored,  // a packet, but none with its "Id" is stored here
        NoQr,       // an image (or PDF page) in which no QR code was found
        SeveralQr,  // more than one QR code: which one is the backup is not guessed
        NotAPacket, // a QR code or a text that is no seed packet
        Unreadable, // a file that cannot be read, or is no image, PDF or text Quarvel knows
    };
    struct Result
    {
        Outcome outcome = Outcome::Unreadable;
        QString reason;                   // why the input is not a packet or cannot be read
        QByteArray payload;               // the QR code's bytes, or the text read
        std::optional<SeedPacket> packet; // the packet read from the sheet
        QStringList matchingFiles;        // the stored files that hold exactly the payload
        bool isGood() const { return outcome == Outcome::Matches; }
    };

    // The QR codes zbar finds in the image, as raw bytes, in the order it reports them. The image is taken as it
    // comes (turned, scaled, on a grey ground); a second pass on an enlarged, sharpened copy helps small prints.
    static QList<QByteArray> decodeQrCodes(const QImage& image);
    // The first page of the PDF at path, rendered at dpi; none with the reason in error.
    static std::optional<QImage> renderPdfPage(const QString& path, int dpi, QString* error);

    // Reads a file: a PDF, an image (PNG, JPEG, anything Qt reads) or a text holding the packet.
    static Result checkFile(const QString& path);
    static Result checkImage(const QImage& image);
    // Pasted packet text (the JSON line, or the text printed on the sheet).
    static Result checkText(const QByteArray& text);
    static QFuture<Result> checkFileAsync(const QString& path);

    // What the result means, in the current language.
    static QString describe(const Result& result);

    // Files larger than this are not read: no scan or PDF of one sheet comes near it.
    static constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;
};
