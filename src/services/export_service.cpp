/*
 * Makes a printable sheet of one packet, as PDF or HTML, and writes it to a list of folders.
 * writePdf() and writeHtml() do the work: they build the bytes once, then hand them with one file
 * name to SeedsStorage::writeToLocations. savePdf() and saveHtml() narrow that result to the
 * number saved. The public functions add the current texts and run these four directly or on a
 * worker thread; the remaining ones return parts of a sheet and write no file.
 */
#include "services/export_service.h"

#include "services/html_sheet.h"
#include "services/pdf_sheet.h"
#include "services/qr_image.h"
#include "services/seeds_storage.h"
#include "services/sheet_content.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {

// The size asked of QrImage::png for the PDF sheet; HtmlSheet::build is handed no image.
constexpr int kPdfQrPixels = 1200;

// Steps that can fail (QR image, sheet) all come before the first folder is touched.
SeedsStorage::LocationWrites writePdf(const SeedPacket& packet, const QStringList& dirs, const SheetTexts& texts)
{
    const QByteArray png = QrImage::png(packet.toJsonString(), kPdfQrPixels);
    const QByteArray bytes = PdfSheet::build(packet, png, texts);
    return SeedsStorage::writeToLocations(bytes, SheetContent::fileName(packet, texts, QStringLiteral(".pdf")), dirs);
}

// The sheet is complete before writeToLocations is called, so an error while building it leaves
// the folders as they were.
SeedsStorage::LocationWrites writeHtml(const SeedPacket& packet, const QStringList& dirs, const SheetTexts& texts)
{
    const QByteArray bytes = HtmlSheet::build(packet, texts).toUtf8();
    return SeedsStorage::writeToLocations(bytes, SheetContent::fileName(packet, texts, QStringLiteral(".html")), dirs);
}

// Keeps only the count; a caller that needs the full LocationWrites takes the write variant.
int savePdf(const SeedPacket& packet, const QStringList& dirs, const SheetTexts& texts)
{
    return writePdf(packet, dirs, texts).saved;
}

int saveHtml(const SeedPacket& packet, const QStringList& dirs, const SheetTexts& texts)
{
    return writeHtml(packet, dirs, texts).saved;
}

} // namespace

// Blocks the calling thread until the writing is over, and an error from the build comes straight
// out of the call.
int ExportService::savePdfToDirectoriesSync(const SeedPacket& packet, const QStringList& dirs)
{
    return savePdf(packet, dirs, SheetContent::currentTexts());
}

int ExportService::saveHtmlToDirectoriesSync(const SeedPacket& packet, const QStringList& dirs)
{
    return saveHtml(packet, dirs, SheetContent::currentTexts());
}

SeedsStorage::LocationWrites ExportService::writePdfToDirectoriesSync(const SeedPacket& packet, const QStringList& dirs)
{
    return writePdf(packet, dirs, SheetContent::currentTexts());
}

SeedsStorage::LocationWrites ExportService::writeHtmlToDirectoriesSync(const SeedPacket& packet,
                                                                       const QStringList& dirs)
{
    return writeHtml(packet, dirs, SheetContent::currentTexts());
}

// Texts and time stamps are read here, on the calling (interface) thread; the sheet is made and written on a worker.
QFuture<int> ExportService::savePdfToDirectories(const SeedPacket& packet, const QStringList& dirs)
{
    // run() keeps copies of its arguments, so the caller may change or drop packet and dirs at
    // once. An exception raised on the worker is held by the future and comes out when its result
    // is asked for.
    return QtConcurrent::run(savePdf, packet, dirs, SheetContent::currentTexts());
}

QFuture<int> ExportService::saveHtmlToDirectories(const SeedPacket& packet, const QStringList& dirs)
{
    return QtConcurrent::run(saveHtml, packet, dirs, SheetContent::currentTexts());
}

QFuture<SeedsStorage::LocationWrites> ExportService::writePdfToDirectories(const SeedPacket& packet,
                                                                           const QStringList& dirs)
{
    return QtConcurrent::run(writePdf, packet, dirs, SheetContent::currentTexts());
}

QFuture<SeedsStorage::LocationWrites> ExportService::writeHtmlToDirectories(const SeedPacket& packet,
                                                                            const QStringList& dirs)
{
    return QtConcurrent::run(writeHtml, packet, dirs, SheetContent::currentTexts());
}

QString ExportService::wrapPayloadForPrint(const QString& text)
{
    return SheetContent::wrapPayloadForPrint(text);
}

QByteArray ExportService::generateQrPng(const QString& data, int size)
{
    return QrImage::png(data, size);
}

// Takes a finished QR image, so the caller chooses its size; kPdfQrPixels plays no part here.
QByteArray ExportService::buildPdfBytes(const SeedPacket& packet, const QByteArray& png)
{
    return PdfSheet::build(packet, png, SheetContent::currentTexts());
}

// Stays a QString; the conversion to UTF-8 belongs to writeHtml().
QString ExportService::buildHtmlContent(const SeedPacket& packet)
{
    return HtmlSheet::build(packet, SheetContent::currentTexts());
}

QString ExportService::esc(const QString& text)
{
    return HtmlSheet::esc(text);
}
