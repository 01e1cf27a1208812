#include "cli/cli_command.h"
#include "platform/paths.h"

namespace {

int runPaths(const QStringList& args)
{
    if (!args.isEmpty()) {
        cliError(QStringLiteral("paths takes no arguments"));
        return CliExit::kUsage;
    }
    cliOut(QStringLiteral("preferences: %1\nsecure_store: %2\ndocuments: %3\ndownloads: %4\n")
               .arg(Paths::preferencesFile(), Paths::secureStoreFile(), Paths::documentsDir(), Paths::downloadsDir()));
    return CliExit::kOk;
}

const CliRegistrar kRegistrar(CliCommand{
    QStringLiteral("paths"),
    QStringLiteral("show where Quarvel keeps its files"),
    QStringLiteral("Usage: quarvel-cli paths\n\nPrints the preferences file, the secure store file, and the "
                   "Documents and Downloads folders, one \"name: value\" per line.\n"),
    runPaths});

} // namespace
