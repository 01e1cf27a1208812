#pragma once

#include "models/seed_packet.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The two export files (a readable JSON array, a compact file with one packet per line) and the import of such
// files, as services the storage screen and the command-line tool share. Messages are built from the results.
class BulkTransfer
{
public:
    enum class Format { Json, Compact };

    // The JSON array of every packet's members, two spaces of indentation per level, no final line feed.
    static QString exportJsonText(const QList<SeedPacket>& packets);
    // One packet JSON line per packet, joined by line feeds, no final line feed.
    static QString exportCompactText(const QList<SeedPacket>& packets);
    static QString exportText(const QList<SeedPacket>& packets, Format format);
    // "quarvel_backup_" + the current UTC time stamp (YYYYMMDDTHHMMSS, from Clock) + ".json" or ".qvv1".
    static QString exportFileName(Format format);
    // Writes content as fileName into the packet folder of each of dirs (SeedsStorage::writeToLocations); the number
    // of folders written. A folder that fails is skipped.
    static int exportToLocations(const QByteArray& content, const QString& fileName, const QStringList& dirs);

    // The packets read from an import file, and the reader's error text when the whole-file reading failed.
    struct ParsedImport
    {
        QList<SeedPacket> packets;
        std::optional<QString> error;
    };
    // Reads packets from file bytes as every packet reader reads text: byte-order mark dropped, strict UTF-8 (a file
    // that is not gives no packet from the whole, and a line that is not is skipped), line breaks inside a JSON value
    // removed; a JSON array or object, otherwise line by line (tagged "QVv1:"/"QVv2:" lines and JSON object lines;
    // other lines ignored). Content above kMaxImportBytes gives no packet and the too-large text as the error.
    static ParsedImport parseImportBytes(const QByteArray& bytes);

    // The largest import file taken. A readable export of 10 000 packets is about 8 MB: 32 MiB holds four times as
    // many, while what the reader holds for a file (a few times its size) stays well within a desktop's memory.
    static constexpr qint64 kMaxImportBytes = 32 * 1024 * 1024;
    // "The file is larger than {max} MB ..." in the current language.
    static QString tooLargeText();
    // An import file read whole, or the reason it was not: a file above kMaxImportBytes is refused without being
    // read (tooLargeText()), an unreadable one gives the system's error text.
    struct ImportFile
    {
        QByteArray bytes;
        QString error;
        bool ok() const { return error.isEmpty(); }
    };
    static ImportFile readImportFile(const QString& path);

    enum class ImportError {
        None,
        NoPackets,  // nothing readable in the file; errorText holds the reader's error, when there was one
        SaveFailed, // a save raised (StorageWriteException or another error); errorText holds its text
        TooLarge,   // the file is above kMaxImportBytes and was not read; errorText holds tooLargeText()
    };
    struct ImportResult
    {
        int found = 0;        // packets read from the file
        int imported = 0;     // packets saved (a partial save counts)
        int duplicates = 0;   // packets skipped because their "Id" was already stored
        bool partial = false; // at least one save reached only some folders
        ImportError error = ImportError::None;
        QString errorText;
        bool packetsFound() const { return found > 0; }
        bool ok() const { return error == ImportError::None; }
    };
    // Imports file bytes: skips packets whose "Id" is already stored (SeedsStorage::loadAll, read afresh), saves the
    // others one after the other with SeedsStorage::save. Stops at the first save that reaches no folder; what was
    // saved before stays saved. Raises seedsRefreshNotifier (on its own thread) whenever the import completed or
    // saved at least one packet.
    static ImportResult processImportBytes(const QByteArray& bytes);
    // processImportBytes on a worker thread.
    static QFuture<ImportResult> processImportBytesAsync(const QByteArray& bytes);

    // The message the user sees for an import, in the current language: the success summary (imported, then the
    // duplicate line, then the partial-save line), or the import error with its text.
    static QString importSummaryText(const ImportResult& result);
};
