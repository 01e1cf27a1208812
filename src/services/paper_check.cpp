/*
 * Reduces a PDF, an image or a text to the bytes of a packet and looks those bytes up among the
 * stored copies. File input branches by content: a PDF becomes a picture of its first page, a
 * picture becomes QR code bytes, and what remains is taken as packet text. Both routes meet in
 * checkPayload, which parses the bytes, and in matchStored, which settles between a match, a
 * difference and a packet not stored. Recognised problems come back as a Result whose outcome and
 * reason describe turns into a sentence.
 */
#include "services/paper_check.h"

#include "l10n/app_strings.h"
#include "models/label_display.h"
#include "platform/packet_folder.h"
#include "services/copy_check.h"
#include "services/seeds_storage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <zbar.h>

#include <memory>
#include <vector>

namespace {

// A sheet's QR code is a few centimetres wide; a scan at 200 dpi gives it several pixels per module.
constexpr int kPdfDpi = 200;

// zbar hands out plain C handles; with these deleters the unique_ptrs in scanOnce release them on
// every way out, early returns included.
struct ScannerDeleter
{
    void operator()(zbar::zbar_image_scanner_t* scanner) const { zbar::zbar_image_scanner_destroy(scanner); }
};
struct ImageDeleter
{
    void operator()(zbar::zbar_image_t* image) const { zbar::zbar_image_destroy(image); }
};

// One pass of zbar over a grey image.
QList<QByteArray> scanOnce(const QImage& source)
{
    const QImage grey = source.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull() || grey.width() < 1 || grey.height() < 1) {
        return {};
    }
    // zbar wants the rows packed one after the other; QImage pads them to 32 bits.
    std::vector<unsigned char> pixels(static_cast<size_t>(grey.width()) * static_cast<size_t>(grey.height()));
    // Copies the visible pixels and leaves the padding: a row 5 pixels wide takes 8 bytes in the
    // QImage, of which 5 are copied. With the padding kept, each row would start further off and
    // the code would appear slanted.
    for (int y = 0; y < grey.height(); ++y) {
        std::copy_n(grey.constScanLine(y), grey.width(), pixels.begin() + static_cast<qsizetype>(y) * grey.width());
    }
    const std::unique_ptr<zbar::zbar_image_scanner_t, ScannerDeleter> scanner(zbar::zbar_image_scanner_create());
    const std::unique_ptr<zbar::zbar_image_t, ImageDeleter> image(zbar::zbar_image_create());
    if (!scanner || !image) {
        return {};
    }
    // ZBAR_NONE addresses every symbology at once, so this has to come before QR codes are
    // switched back on; in the reverse order nothing would be enabled.
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // The packet's own bytes, never recoded from a guessed character set.
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
    zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image.get(), static_cast<unsigned>(grey.width()), static_cast<unsigned>(grey.height()));
    // The null cleanup handler leaves the pixel memory with the vector. The vector is declared
    // before the image handle and so is destroyed after it, which keeps the pointer valid for as
    // long as zbar holds it.
    zbar::zbar_image_set_data(image.get(), pixels.data(), static_cast<unsigned long>(pixels.size()), nullptr);
    QList<QByteArray> out;
    // Zero means no symbol and a negative value an error; both give an empty list, so callers
    // cannot tell them apart.
    if (zbar::zbar_scan_image(scanner.get(), image.get()) <= 0) {
        return out;
    }
    // The symbols belong to the image handle, so their bytes are copied before it goes. The length
    // is passed explicitly because binary data may contain zero bytes.
    for (const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(image.get()); symbol != nullptr;
         symbol = zbar::zbar_symbol_next(symbol)) {
        if (zbar::zbar_symbol_get_type(symbol) == zbar::ZBAR_QRCODE) {
            out << QByteArray(zbar::zbar_symbol_get_data(symbol),
                              static_cast<qsizetype>(zbar::zbar_symbol_get_data_length(symbol)));
        }
    }
    return out;
}

// The Result carries no packet, which is how checkText knows there is nothing to compare a second
// time.
PaperCheck::Result failure(PaperCheck::Outcome outcome, const QString& reason = QString())
{
    PaperCheck::Result result;
    result.outcome = outcome;
    result.reason = reason;
    return result;
}

// The stored copies that hold exactly these bytes, among those of the packet with this "Id".
PaperCheck::Result matchStored(PaperCheck::Result result, const QList<QByteArray>& candidates)
{
    // The caller must have set result.packet; it is dereferenced here without a test.
    const QString id = result.packet->id();
    for (const SeedPacket& stored : SeedsStorage::loadAll()) {
        if (stored.id() != id) {
            continue;
        }
        // Each copy is compared on its own: with one intact and one altered copy, the intact file
        // is listed and the outcome is Matches. The first stored packet with this "Id" settles the
        // answer.
        const CopyCheck::Report copies = CopyCheck::check(stored.sourceDirs(), id);
        for (const CopyCheck::Packet& packet : copies.packets) {
            for (const CopyCheck::Copy& copy : packet.copies) {
                // A copy without bytes can never count as a match, whatever the candidates hold.
                if (!copy.bytes.isEmpty() && candidates.contains(copy.bytes)) {
                    result.matchingFiles << QDir(SeedsStorage::packetDir(copy.dir)).filePath(copy.file);
                }
            }
        }
        result.outcome = result.matchingFiles.isEmpty() ? PaperCheck::Outcome::Differs : PaperCheck::Outcome::Matches;
        return result;
    }
    result.outcome = PaperCheck::Outcome::NotStored;
    return result;
}

// The payload is what gets parsed; the candidates are the byte forms accepted as equal to a stored
// file. A payload that does not parse ends here, before the store is searched.
PaperCheck::Result checkPayload(const QByteArray& payload, const QList<QByteArray>& candidates)
{
    PaperCheck::Result result;
    result.payload = payload;
    QString error;
    result.packet = SeedsStorage::parsePacketFile(payload, &error);
    if (!result.packet) {
        return failure(PaperCheck::Outcome::NotAPacket, error);
    }
    result.payload = payload;
    return matchStored(std::move(result), candidates);
}

} // namespace

QList<QByteArray> PaperCheck::decodeQrCodes(const QImage& image)
{
    QList<QByteArray> found = scanOnce(image);
    // Both sides must be below 4000, so the enlarged copy stays under 8000 pixels each way and its
    // memory stays bounded.
    if (found.isEmpty() && !image.isNull() && image.width() < 4000 && image.height() < 4000) {
        // A small or soft print: twice the pixels, smoothly, gives zbar's finder clearer edges.
        found = scanOnce(image.scaled(image.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    return found;
}

std::optional<QImage> PaperCheck::renderPdfPage(const QString& path, int dpi, QString* error)
{
    QPdfDocument document;
    const QPdfDocument::Error loaded = document.load(path);
    if (loaded != QPdfDocument::Error::None || document.pageCount() < 1) {
        if (error != nullptr) {
            *error = AppStrings::t("paper_pdf_unreadable");
        }
        return std::nullopt;
    }
    const QSizeF points = document.pagePointSize(0);
    // PDF sizes are in points, 72 to the inch: an A4 page of 595 x 842 points at 200 dpi becomes
    // 1653 x 2339 pixels.
    const QSize pixels = (points * dpi / 72.0).toSize();
    // The page size comes from the document, so it is bounded before an image of that size is
    // allocated.
    if (pixels.isEmpty() || pixels.width() > 10000 || pixels.height() > 10000) {
        if (error != nullptr) {
            *error = AppStrings::t("paper_pdf_unreadable");
        }
        return std::nullopt;
    }
    QImage page = document.render(0, pixels);
    if (page.isNull()) {
        if (error != nullptr) {
            *error = AppStrings::t("paper_pdf_unreadable");
        }
        return std::nullopt;
    }
    // A PDF page is transparent where nothing is drawn: on white, as it prints.
    QImage white(page.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    {
        // The inner scope ends the painter before the image it draws on is returned.
        QPainter painter(&white);
        painter.drawImage(0, 0, page);
    }
    return white;
}

PaperCheck::Result PaperCheck::checkImage(const QImage& image)
{
    if (image.isNull()) {
        return failure(Outcome::Unreadable, AppStrings::t("paper_image_unreadable"));
    }
    const QList<QByteArray> codes = decodeQrCodes(image);
    if (codes.isEmpty()) {
        return failure(Outcome::NoQr);
    }
    // Equal codes are not merged, so a picture showing the same sheet twice also ends here.
    if (codes.size() > 1) {
        return failure(Outcome::SeveralQr);
    }
    return checkPayload(codes.first(), {codes.first()});
}

PaperCheck::Result PaperCheck::checkText(const QByteArray& text)
{
    // Pasted or printed text may be wrapped over lines: the packet is the text without its line breaks, and a
    // packet that reads is also compared in the one-line form a packet file holds.
    QByteArray line = text.trimmed();
    // "ab\r\ncd" becomes "abcd". Spaces inside a line stay, since they may belong to the label.
    line.replace("\r", "").replace("\n", "");
    Result result = checkPayload(line, {line});
    // The text may be the same packet in another JSON layout, so a first miss is not final. The
    // rewritten form is built from the packet before result is moved away.
    if (result.packet && result.outcome != Outcome::Matches) {
        const QByteArray canonical = result.packet->toJsonString().toUtf8();
        result.matchingFiles.clear();
        result = matchStored(std::move(result), {line, canonical});
    }
    return result;
}

PaperCheck::Result PaperCheck::checkFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return failure(Outcome::Unreadable, file.errorString());
    }
    if (file.size() > kMaxFileBytes) {
        return failure(
            Outcome::Unreadable,
            AppStrings::t("paper_file_too_large", {{QStringLiteral("max"), QString::number(kMaxFileBytes >> 20)}}));
    }
    // Asking for one byte beyond the limit catches a file that grew after the size test, or whose
    // size was not reported: exactly 64 MiB passes, one byte more is refused.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        return failure(
            Outcome::Unreadable,
            AppStrings::t("paper_file_too_large", {{QStringLiteral("max"), QString::number(kMaxFileBytes >> 20)}}));
    }
    file.close();
    // The content decides, not the file name. The renderer opens the path itself, so it does not
    // use the bytes read above.
    if (bytes.startsWith("%PDF-")) {
        QString error;
        const std::optional<QImage> page = renderPdfPage(path, kPdfDpi, &error);
        if (!page) {
            return failure(Outcome::Unreadable, error);
        }
        return checkImage(*page);
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (reader.canRead()) {
        // Applies the orientation stored in a photo, which Qt ignores by default.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            return failure(Outcome::Unreadable, AppStrings::t("paper_image_unreadable"));
        }
        return checkImage(image);
    }
    // Lower case makes "SCAN.PNG" count as "png". Packet text saved under such a name is refused
    // here too.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (QImageReader::supportedImageFormats().contains(suffix.toLatin1()) || suffix == QStringLiteral("jpg")) {
        // Named as an image, but no image reader takes it: a damaged scan, not a text.
        return failure(Outcome::Unreadable, AppStrings::t("paper_image_unreadable"));
    }
    // Text must also fit the limit for packet files, so a large unknown file is not parsed as a
    // packet.
    if (bytes.size() > PacketFolder::kMaxFileBytes) {
        return failure(Outcome::Unreadable, AppStrings::t("paper_not_a_sheet"));
    }
    return checkText(bytes);
}

QFuture<PaperCheck::Result> PaperCheck::checkFileAsync(const QString& path)
{
    // The path is captured by value because the caller's string may be gone when the pool thread
    // runs.
    return QtConcurrent::run([path] { return checkFile(path); });
}

QString PaperCheck::describe(const Result& result)
{
    // The first three outcomes dereference the packet; matchStored, which sets them, works on a
    // Result that has one. A new outcome needs its own case, or the text stays empty.
    switch (result.outcome) {
    case Outcome::Matches:
        return AppStrings::t("paper_matches",
                             {{QStringLiteral("label"), LabelDisplay::shown(result.packet->label())},
                              {QStringLiteral("id"), result.packet->id()},
                              {QStringLiteral("files"), result.matchingFiles.join(QStringLiteral(", "))}});
    case Outcome::Differs:
        return AppStrings::t("paper_differs", {{QStringLiteral("label"), LabelDisplay::shown(result.packet->label())},
                                               {QStringLiteral("id"), result.packet->id()}});
    case Outcome::NotStored:
        return AppStrings::t("paper_not_stored",
                             {{QStringLiteral("label"), LabelDisplay::shown(result.packet->label())},
                              {QStringLiteral("id"), result.packet->id()}});
    case Outcome::NoQr:
        return AppStrings::t("paper_no_qr");
    case Outcome::SeveralQr:
        return AppStrings::t("paper_several_qr");
    case Outcome::NotAPacket:
        return AppStrings::t("paper_not_a_packet", {{QStringLiteral("reason"), result.reason}});
    case Outcome::Unreadable:
        return AppStrings::t("paper_unreadable", {{QStringLiteral("reason"), result.reason}});
    }
    return QString();
}
