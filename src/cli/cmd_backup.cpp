/*
 * Finds one stored seed by its id and has its backup sheet written, as PDF or HTML, into the
 * selected storage folders. The arguments are settled first, then the seed is looked up, and only
 * then is anything written. The export answers with counts of saved and failed folders, and the
 * messages and the exit status follow from those two numbers.
 */
#include "cli/cli_command.h"
#include "cli/cli_io.h"
#include "cli/cli_storage_options.h"
#include "l10n/app_strings.h"
#include "services/export_service.h"
#include "services/seeds_storage.h"

namespace {

int runBackup(const QStringList& args)
{
    bool pdf = false;
    QString id;
    try {
        const CliArgs options = CliArgs::parse(args, {}, {QStringLiteral("--pdf"), QStringLiteral("--html")});
        pdf = options.hasFlag(QStringLiteral("--pdf"));
        // The flag comparison is true when both formats or neither are given, so exactly one must
        // be chosen: --pdf alone gives true == false and passes, both together give true == true
        // and are refused.
        if (options.positional.size() != 1 || pdf == options.hasFlag(QStringLiteral("--html"))) {
            throw CliInputError(AppStrings::t(QStringLiteral("cli_backup_usage")));
        }
        id = options.positional.first();
    } catch (const CliInputError& e) {
        cliError(QString::fromUtf8(e.what()));
        return CliExit::kUsage;
    }

    // Stays empty when no id matches. The first match ends the search, so if two stored seeds
    // shared an id, the earlier one in loadAll's order would be used.
    std::optional<SeedPacket> packet;
    for (const SeedPacket& stored : SeedsStorage::loadAll()) {
        if (stored.id() == id) {
            packet = stored;
            break;
        }
    }
    if (!packet) {
        cliError(AppStrings::t(QStringLiteral("cli_no_seed_id"), {{QStringLiteral("id"), cliPrintable(id)}}));
        return CliExit::kRefused;
    }

    // Declared outside the try block because the counts are read after it.
    SeedsStorage::LocationWrites writes;
    try {
        const QStringList dirs = SeedsStorage::getSelectedDirs();
        writes = pdf ? ExportService::writePdfToDirectoriesSync(*packet, dirs)
                     : ExportService::writeHtmlToDirectoriesSync(*packet, dirs);
    } catch (const ExportError& e) {
        cliError(AppStrings::t(QStringLiteral("export_error")) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return CliExit::kRefused;
    }
    const QString message =
        AppStrings::t(QStringLiteral("export_saved_n"),
                      {{QStringLiteral("ext"), pdf ? QStringLiteral("PDF") : QStringLiteral("HTML")},
                       {QStringLiteral("n"), QString::number(writes.saved)}});
    // A folder that failed is named, as the app does: the person learns which drive holds no sheet.
    if (writes.failed > 0) {
        cliError(AppStrings::t(QStringLiteral("storage_export_partial"),
                               {{QStringLiteral("n"), QString::number(writes.failed)},
                                {QStringLiteral("error"), cliPrintable(writes.lastError)}}));
    }
    // One saved folder is enough for success: with two saved and one failed, the failure goes to
    // standard error, the count of 2 to standard output, and the status is kOk. With none saved,
    // the same message goes to standard error instead, so standard output stays empty.
    if (writes.saved == 0) {
        cliError(message);
        return CliExit::kRefused;
    }
    cliOut(message + QLatin1Char('\n'));
    return CliExit::kOk;
}

const CliRegistrar kRegistrar(CliCommand{
    QStringLiteral("backup"), QStringLiteral("save a printable paper backup (PDF or HTML) of a stored seed"),
    QStringLiteral(
        "Usage: quarvel-cli backup ID --pdf|--html\n"
        "\n"
        "Makes the paper backup sheet of the stored seed with this ID (its QR code, its packet text and its public\n"
        "data, in the language chosen in the app; never the password) and writes it into the \".quarvel\" folder of\n"
        "every chosen storage folder, as quarvel_<label>_<UTC time>.pdf or .html. Prints the number of folders\n"
        "written.\n"
        "\n"
        "Exit status: 0 when at least one folder was written; 1 when no stored seed has the ID, the sheet cannot be\n"
        "made or no folder could be written; 2 on bad usage.\n"
        "\n"
        "Global option: --dir DIR (repeatable) uses DIR as the storage folder(s) for this command instead of the\n"
        "chosen ones.\n"),
    runBackup});

} // namespace
