// The storage commands of quarvel-cli: list, show, delete, export, import.

#include "cli/cli_command.h"
#include "cli/cli_storage_options.h"
#include "l10n/app_strings.h"
#include "models/label_display.h"
#include "platform/atomic_file.h"
#include "services/bulk_transfer.h"
#include "services/seeds_storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Has to stay above the registrars below. Objects at namespace scope are initialised from top to
// bottom within a source file, and those registrars append this string while they are being
// constructed.
const QString kDirHelp =
    QStringLiteral("\nGlobal option: --dir DIR (repeatable) uses DIR as the storage folder(s) for this "
                   "command instead of the chosen ones.\n");

// Compares ids exactly, including upper and lower case, and stops at the first match. The packet
// is returned as a copy because the list from loadAll is gone once the loop ends. An unknown id
// gives nullopt, and the caller does the reporting.
std::optional<SeedPacket> findStored(const QString& id)
{
    for (const SeedPacket& packet : SeedsStorage::loadAll()) {
        if (packet.id() == id) {
            return packet;
        }
    }
    return std::nullopt;
}

// The only argument taken is --json, and repeating it changes nothing. Any other argument ends the
// command before the storage is read.
int runList(const QStringList& args)
{
    bool json = false;
    for (const QString& arg : args) {
        if (arg == QStringLiteral("--json")) {
            json = true;
        } else {
            cliError(AppStrings::t(
                QStringLiteral("cli_unexpected_argument"),
                {{QStringLiteral("name"), QStringLiteral("list")}, {QStringLiteral("arg"), cliPrintable(arg)}}));
            return CliExit::kUsage;
        }
    }
    // The listing carries the packets and also what could not be read. Those folders and files are
    // reported through cliError first, apart from the text given to cliOut, and they do not change
    // the exit status: a list with gaps still returns kOk.
    const SeedsStorage::Listing listing = SeedsStorage::list();
    for (const QString& dir : listing.unanswered) {
        cliError(AppStrings::t(QStringLiteral("cli_folder_silent"), {{QStringLiteral("path"), cliPrintable(dir)}}));
    }
    for (const QString& dir : listing.refused) {
        cliError(AppStrings::t(QStringLiteral("cli_folder_refused"), {{QStringLiteral("path"), cliPrintable(dir)}}));
    }
    for (const SeedsStorage::UnreadableFile& file : listing.unreadable) {
        cliError(AppStrings::t("cli_file_unreadable", {{QStringLiteral("path"), cliPrintable(file.path)},
                                                       {QStringLiteral("reason"), cliPrintable(file.reason)}}));
    }
    const QList<SeedPacket>& packets = listing.packets;
    if (json) {
        // The JSON form holds the values as stored: the label is not passed through
        // LabelDisplay::shown and no field through cliPrintable, since the JSON writer escapes
        // control characters itself. The folders stay an array instead of one joined string.
        QJsonArray array;
        for (const SeedPacket& packet : packets) {
            QJsonObject entry;
            entry.insert(QStringLiteral("id"), packet.id());
            entry.insert(QStringLiteral("label"), packet.label());
            entry.insert(QStringLiteral("createdUtc"), packet.createdUtc());
            entry.insert(QStringLiteral("folders"), QJsonArray::fromStringList(packet.sourceDirs()));
            array.append(entry);
        }
        // Indented output ends with a line break of its own, so none is added. With no seeds
        // stored an empty array is still printed, which keeps the output valid JSON.
        cliOut(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
        return CliExit::kOk;
    }
    QString text;
    for (const SeedPacket& packet : packets) {
        // Each field goes through cliPrintable by itself and the tabs are added afterwards, so the
        // separators are not part of what it handles. A seed found in /x and /y is one row whose
        // last field reads "/x, /y", not two rows.
        text += cliPrintable(packet.id()) + QLatin1Char('\t') + cliPrintable(packet.createdUtc()) + QLatin1Char('\t') +
                cliPrintable(LabelDisplay::shown(packet.label())) + QLatin1Char('\t') +
                cliPrintable(packet.sourceDirs().join(QStringLiteral(", "))) + QLatin1Char('\n');
    }
    cliOut(text);
    return CliExit::kOk;
}

int runShow(const QStringList& args)
{
    if (args.size() != 1) {
        cliError(AppStrings::t(QStringLiteral("cli_one_seed_id"), {{QStringLiteral("name"), QStringLiteral("show")}}));
        return CliExit::kUsage;
    }
    // An id that is not found counts as a refusal, not as bad usage, so a script can tell an
    // absent seed from a wrong call.
    const std::optional<SeedPacket> packet = findStored(args.first());
    if (!packet) {
        cliError(AppStrings::t(QStringLiteral("cli_no_seed_id"), {{QStringLiteral("id"), cliPrintable(args.first())}}));
        return CliExit::kRefused;
    }
    cliOut(packet->toJsonString() + QLatin1Char('\n'));
    return CliExit::kOk;
}

int runDelete(const QStringList& args)
{
    if (args.size() != 1) {
        cliError(
            AppStrings::t(QStringLiteral("cli_one_seed_id"), {{QStringLiteral("name"), QStringLiteral("delete")}}));
        return CliExit::kUsage;
    }
    // A single false covers more than one case: by the help text below, either no copy was found
    // or some copy could not be removed. A failed delete therefore does not mean that every copy
    // is still there.
    if (!SeedsStorage::deleteSeed(args.first())) {
        cliError(
            AppStrings::t(QStringLiteral("cli_not_deleted"), {{QStringLiteral("id"), cliPrintable(args.first())}}));
        return CliExit::kRefused;
    }
    cliOut(AppStrings::t(QStringLiteral("cli_deleted"), {{QStringLiteral("id"), cliPrintable(args.first())}}) +
           QLatin1Char('\n'));
    return CliExit::kOk;
}

// Builds the export once and sends it one of two ways: to the file given by --out, or to every
// selected storage folder. All arguments are checked before any seed is loaded, so a usage error
// writes nothing.
int runExport(const QStringList& args)
{
    std::optional<BulkTransfer::Format> format;
    QString out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // An option counts only when a value follows it. A trailing "--out" fails the second half
        // of the test and is reported as an unexpected argument.
        if ((arg == QStringLiteral("--format") || arg == QStringLiteral("--out")) && i + 1 < args.size()) {
            // Advancing i here keeps the value from being read as an option in the next round. For
            // "--format json --out a.json", i goes from 0 to 1 for the value, and the loop then
            // continues at 2. The value is taken as it comes, even with a leading dash, and when
            // an option is repeated the last one wins.
            const QString value = args[++i];
            if (arg == QStringLiteral("--out")) {
                out = value;
            } else if (value == QStringLiteral("json")) {
                format = BulkTransfer::Format::Json;
            } else if (value == QStringLiteral("compact")) {
                format = BulkTransfer::Format::Compact;
            } else {
                cliError(AppStrings::t(QStringLiteral("cli_export_format_values")));
                return CliExit::kUsage;
            }
        } else {
            cliError(AppStrings::t(
                QStringLiteral("cli_unexpected_argument"),
                {{QStringLiteral("name"), QStringLiteral("export")}, {QStringLiteral("arg"), cliPrintable(arg)}}));
            return CliExit::kUsage;
        }
    }
    // There is no default format, and none is derived from the ending of the --out name.
    if (!format) {
        cliError(AppStrings::t(QStringLiteral("cli_export_format_required")));
        return CliExit::kUsage;
    }
    const QList<SeedPacket> packets = SeedsStorage::loadAll();
    // Stops before anything is written, so an earlier export at the same path is not replaced by
    // an empty one.
    if (packets.isEmpty()) {
        cliError(AppStrings::t(QStringLiteral("storage_no_seeds")));
        return CliExit::kRefused;
    }
    const QByteArray content = BulkTransfer::exportText(packets, *format).toUtf8();
    const QString done =
        AppStrings::t(QStringLiteral("storage_exported_ok"), {{QStringLiteral("n"), QString::number(packets.size())}});
    if (!out.isEmpty()) {
        // A relative name is resolved against the current directory first, so the messages below
        // show the full path that was used.
        const QString path = QFileInfo(out).absoluteFilePath();
        try {
            // Handlers are tried in the order they are written. The one for a read-back mismatch
            // has to stay above the std::exception one, which would otherwise take any exception
            // derived from it and lose the message that names the path.
            AtomicFile::write(path, content);
        } catch (const AtomicFileReadBackError&) {
            cliError(AppStrings::t(QStringLiteral("storage_export_error")) + QStringLiteral(": ") +
                     AppStrings::t(QStringLiteral("storage_read_back_mismatch"),
                                   {{QStringLiteral("path"), QDir::toNativeSeparators(path)}}));
            return CliExit::kRefused;
        } catch (const std::exception& e) {
            cliError(AppStrings::t(QStringLiteral("storage_export_error")) + QStringLiteral(": ") +
                     QString::fromUtf8(e.what()));
            return CliExit::kRefused;
        }
        cliOut(done + QLatin1Char('\n') + cliPrintableLines({QDir::toNativeSeparators(path)}));
        return CliExit::kOk;
    }
    const QString fileName = BulkTransfer::exportFileName(*format);
    // One folder failing does not by itself fail the export. The result counts saved and failed
    // writes separately, and the checks below turn those counts into a refusal, a warning or plain
    // success.
    const SeedsStorage::LocationWrites writes =
        SeedsStorage::writeToLocations(content, fileName, SeedsStorage::getSelectedDirs());
    // Only an export that reached no folder is a failure. An empty lastError here means that no
    // write reported a problem, and the message then says that there is no storage folder.
    if (writes.saved == 0) {
        cliError(
            AppStrings::t(QStringLiteral("storage_export_error")) + QStringLiteral(": ") +
            (writes.lastError.isEmpty() ? AppStrings::t(QStringLiteral("cli_no_storage_folder")) : writes.lastError));
        return CliExit::kRefused;
    }
    QStringList written;
    for (const QString& path : writes.paths) {
        written << QDir::toNativeSeparators(path);
    }
    // A partial result gives a warning and still returns kOk. With 2 files saved and 1 failed, the
    // warning carries n = 1 and the success text with the 2 paths follows. The n in that success
    // text is the number of seeds, not of files.
    if (writes.failed > 0) {
        cliError(AppStrings::t(QStringLiteral("storage_export_partial"),
                               {{QStringLiteral("n"), QString::number(writes.failed)},
                                {QStringLiteral("error"), cliPrintable(writes.lastError)}}));
    }
    cliOut(done + QLatin1Char('\n') + cliPrintableLines(written));
    return CliExit::kOk;
}

// Works in two stages with different failure statuses: a file that cannot be read as import input
// returns kUsage, while one that was read but whose import did not succeed returns kRefused.
int runImport(const QStringList& args)
{
    if (args.size() != 1) {
        cliError(AppStrings::t(QStringLiteral("cli_import_one_file")));
        return CliExit::kUsage;
    }
    const BulkTransfer::ImportFile file = BulkTransfer::readImportFile(args.first());
    if (!file.ok()) {
        cliError(AppStrings::t(QStringLiteral("storage_import_error")) + QStringLiteral(": ") +
                 cliPrintable(args.first()) + QStringLiteral(": ") + file.error);
        return CliExit::kUsage;
    }
    const BulkTransfer::ImportResult result = BulkTransfer::processImportBytes(file.bytes);
    // Built before the result is checked because both outcomes print it; only the output channel
    // and the exit status differ.
    const QString summary = BulkTransfer::importSummaryText(result) + QLatin1Char('\n');
    if (!result.ok()) {
        cliErr(summary);
        return CliExit::kRefused;
    }
    cliOut(summary);
    return CliExit::kOk;
}

// Each command here has its own registrar object. The names differ because they share one
// namespace, whereas the single-command files can all use kRegistrar in their own unnamed ones.
const CliRegistrar kList(CliCommand{
    QStringLiteral("list"), QStringLiteral("list the stored seeds, newest first"),
    QStringLiteral("Usage: quarvel-cli list [--json]\n\nLists the seeds stored in every folder holding packets, newest "
                   "first: id, creation time, label and folders, separated by tabs.\n  --json  a JSON array of "
                   "{id, label, createdUtc, folders}\n") +
        kDirHelp,
    runList});

const CliRegistrar kShow(CliCommand{
    QStringLiteral("show"), QStringLiteral("print a stored seed's packet JSON"),
    QStringLiteral("Usage: quarvel-cli show ID\n\nPrints the one-line JSON packet of the stored seed with that id.\n") +
        kDirHelp,
    runShow});

const CliRegistrar kDelete(CliCommand{
    QStringLiteral("delete"), QStringLiteral("delete every copy of a stored seed"),
    QStringLiteral("Usage: quarvel-cli delete ID\n\nRemoves every file of that seed from every folder holding packets. "
                   "Exit code 1 when no copy was found or a copy could not be removed.\n") +
        kDirHelp,
    runDelete});

const CliRegistrar kExport(CliCommand{
    QStringLiteral("export"), QStringLiteral("export every stored seed to one file"),
    QStringLiteral("Usage: quarvel-cli export --format json|compact [--out FILE]\n\nWrites all stored seeds into one "
                   "export file: into the packet folder of every storage folder, or into FILE. Prints the number of "
                   "seeds and the files written.\n  json     a readable JSON array (.json)\n  compact  one packet per "
                   "line (.qvv1)\n") +
        kDirHelp,
    runExport});

// The --dir text applies here as well: for an import, those folders are where new packets are
// saved.
const CliRegistrar kImport(CliCommand{
    QStringLiteral("import"), QStringLiteral("import seeds from an export or packet file"),
    QStringLiteral(
        "Usage: quarvel-cli import FILE\n\nSaves the packets of FILE (a JSON export, a packet file, or lines "
        "of packets) that are not stored yet into the storage folders, and prints the summary.\n") +
        kDirHelp,
    runImport});

} // namespace
