#include "cli/cli_command.h"
#include "l10n/app_strings.h"
#include "services/brute_force_guard.h"
#include "services/locale_notifier.h"

namespace {

int runResetLocks(const QStringList& args)
{
    if (!args.isEmpty()) {
        cliError(QStringLiteral("reset-locks takes no arguments"));
        return CliExit::kUsage;
    }
    initLocale();
    const int removed = BruteForceGuard::resetAll();
    cliOut(AppStrings::t(QStringLiteral("settings_bf_reset_ok")) + QStringLiteral(" (%1)\n").arg(removed));
    return CliExit::kOk;
}

const CliRegistrar kRegistrar(CliCommand{
    QStringLiteral("reset-locks"), QStringLiteral("unlock every seed locked by the brute-force guard"),
    QStringLiteral("Usage: quarvel-cli reset-locks\n\n"
                   "Does what the settings screen's \"Reset all locks\" does: removes the wrong-password counters "
                   "and locks of every seed\n(the PIN and its lockout are not touched), then prints the number of "
                   "entries removed.\n"),
    runResetLocks});

} // namespace
