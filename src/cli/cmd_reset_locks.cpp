/*
 * Clears the brute-force guard's entries for every seed in one call and prints a confirmation with
 * the number removed. Arguments are refused before the call, so a mistyped command line resets
 * nothing.
 */
#include "cli/cli_command.h"
#include "l10n/app_strings.h"
#include "services/brute_force_guard.h"

namespace {

int runResetLocks(const QStringList& args)
{
    if (!args.isEmpty()) {
        cliError(AppStrings::t(QStringLiteral("cli_no_arguments"),
                               {{QStringLiteral("name"), QStringLiteral("reset-locks")}}));
        return CliExit::kUsage;
    }
    const int removed = BruteForceGuard::resetAll();
    // Zero entries still counts as success and prints "(0)". arg() applies to the suffix alone, so
    // the translated text is never searched for markers.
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
