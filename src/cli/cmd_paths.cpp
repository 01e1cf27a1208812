#include "cli/cli_command.h"
#include "cli/cli_storage_options.h"
#include "l10n/app_strings.h"
#include "platform/paths.h"
#include "services/seeds_storage.h"

namespace {

int runPaths(const QStringList& args)
{
    if (!args.isEmpty()) {
        cliError(
            AppStrings::t(QStringLiteral("cli_no_arguments"), {{QStringLiteral("name"), QStringLiteral("paths")}}));
        return CliExit::kUsage;
    }
    QString text =
        QStringLiteral("preferences: %1\nsecure_store: %2\ndocuments: %3\ndownloads: %4\n")
            .arg(Paths::preferencesFile(), Paths::secureStoreFile(), Paths::documentsDir(), Paths::downloadsDir());
    text += cliPrintableLines(SeedsStorage::getSelectedDirs(), QStringLiteral("selected: "));
    text += cliPrintableLines(SeedsStorage::scanDirs(), QStringLiteral("scan: "));
    cliOut(text);
    return CliExit::kOk;
}

const CliRegistrar kRegistrar(CliCommand{
    QStringLiteral("paths"), QStringLiteral("show where Quarvel keeps its files"),
    QStringLiteral("Usage: quarvel-cli paths\n\nPrints the preferences file, the secure store file, the Documents and "
                   "Downloads folders, then one \"selected: DIR\" line per storage folder seeds are saved to and one "
                   "\"scan: DIR\" line per folder the seed list is gathered from, one \"name: value\" per line.\n"),
    runPaths});

} // namespace
