/*
 * Clears the brute-force locks on seeds, after the PIN check when a PIN is set. runResetLocks
 * parses the options, lets pinAllowsReset decide, and calls BruteForceGuard::resetAll only after a
 * yes. Input problems travel as CliInputError up to runResetLocks, whereas a refused PIN is
 * reported where it is found and comes back as false with an exit status. The PIN itself is read
 * only once it is known that one is set and that no lockout is running.
 */
#include "cli/cli_command.h"
#include "cli/cli_io.h"
#include "l10n/app_strings.h"
#include "platform/secrets.h"
#include "services/brute_force_guard.h"
#include "services/pin_service.h"

#include <optional>

namespace {

struct ResetOptions
{
    // Unset means that the PIN is asked for on the terminal. The optional keeps "no option given"
    // apart from descriptor 0, which is a valid number.
    std::optional<int> pinFd;
};

// Throws CliInputError on a stray argument, so it has to be called inside the try block of
// runResetLocks.
ResetOptions parseResetOptions(const QStringList& args)
{
    const CliArgs parsed = CliArgs::parse(args, {QStringLiteral("--pin-fd")});
    if (!parsed.positional.isEmpty()) {
        throw CliInputError(AppStrings::t(QStringLiteral("cli_no_arguments"),
                                          {{QStringLiteral("name"), QStringLiteral("reset-locks")}}));
    }
    ResetOptions options;
    if (const auto fd = parsed.value(QStringLiteral("--pin-fd"))) {
        options.pinFd = CliIo::parseFd(*fd, QStringLiteral("--pin-fd"));
    }
    return options;
}

// A given descriptor wins and the terminal is then not tried. The terminal call also gets a hint
// naming --pin-fd, the other way to supply the PIN.
QString readPin(const ResetOptions& options)
{
    const QString what = AppStrings::t(QStringLiteral("cli_what_pin"));
    if (options.pinFd) {
        return CliIo::readSecretFromFd(*options.pinFd, what);
    }
    return CliIo::readSecretFromTerminal(
        AppStrings::t(QStringLiteral("cli_prompt_pin")), what,
        AppStrings::t(QStringLiteral("cli_hint_fd"), {{QStringLiteral("option"), QStringLiteral("--pin-fd")}}));
}

void reportPinLocked(int seconds)
{
    cliError(AppStrings::t(QStringLiteral("cli_pin_locked"), {{QStringLiteral("s"), QString::number(seconds)}}));
}

// With a PIN set, the locks are the PIN holder's to lift: the PIN is asked for and checked like on the lock screen
// (wrong PINs count towards its lockout). True when the reset may go ahead; otherwise the refusal has been reported.
bool pinAllowsReset(const ResetOptions& options, int* exitCode)
{
    // This comes before anything is read, so without a PIN a given --pin-fd is parsed but its
    // descriptor is left unread.
    if (!PinService::hasPin()) {
        return true;
    }
    // During a lockout nothing is asked for: no PIN would be checked anyway.
    if (const int seconds = PinService::lockoutRemaining(); seconds > 0) {
        reportPinLocked(seconds);
        *exitCode = CliExit::kRefused;
        return false;
    }
    QString pin = readPin(options);
    // Set up directly after the read, so every return below, and an exception too, passes through
    // its destructor. Being declared after pin, it is destroyed first, while the string still
    // exists.
    ScopedStringWipe wipePin(pin);
    if (pin.isEmpty()) {
        // An empty answer (Control+D at the prompt) is a way of saying no, not a wrong PIN.
        cliError(AppStrings::t(QStringLiteral("cli_pin_empty")));
        *exitCode = CliExit::kUsage;
        return false;
    }
    // This call counts a wrong PIN towards the lockout, so the empty answer has to be sorted out
    // before it.
    const PinVerifyResult result = PinService::verifyPinWithGuard(pin);
    if (result.success) {
        return true;
    }
    // A wrong PIN leads to one of two messages. With remaining at 2 the user is told that 2 tries
    // are left; with remaining at 0 and lockoutSec at 30, that the PIN is locked for 30 seconds.
    if (result.remaining > 0) {
        cliError(AppStrings::t(QStringLiteral("cli_pin_wrong_left"),
                               {{QStringLiteral("n"), QString::number(result.remaining)}}));
    } else {
        reportPinLocked(result.lockoutSec);
    }
    *exitCode = CliExit::kRefused;
    return false;
}

int runResetLocks(const QStringList& args)
{
    ResetOptions options;
    // The starting value is only a fallback, as pinAllowsReset sets the status on each path that
    // returns false: kUsage for an empty PIN, kRefused for a wrong one or a lockout.
    int refused = CliExit::kRefused;
    try {
        options = parseResetOptions(args);
        if (!pinAllowsReset(options, &refused)) {
            return refused;
        }
    } catch (const CliInputError& e) {
        cliError(QString::fromUtf8(e.what()));
        return CliExit::kUsage;
    }
    // Reached only when pinAllowsReset returned true; moving it above the try block would lift the
    // locks without the PIN.
    const int removed = BruteForceGuard::resetAll();
    // The arg() call binds to the literal alone, not to the joined text, so a "%1" in the
    // translation would stay untouched. Three removed entries end the line with " (3)".
    cliOut(AppStrings::t(QStringLiteral("settings_bf_reset_ok")) + QStringLiteral(" (%1)\n").arg(removed));
    return CliExit::kOk;
}

const CliRegistrar kRegistrar(CliCommand{
    QStringLiteral("reset-locks"),
    QStringLiteral("unlock every seed locked by the brute-force guard (asks for the PIN when one is set)"),
    QStringLiteral(
        "Usage: quarvel-cli reset-locks [--pin-fd N]\n\n"
        "Does what the settings screen's \"Reset all locks\" does: removes the wrong-password counters and locks of\n"
        "every seed (the PIN and its lockout are not touched), then prints the number of entries removed.\n"
        "\n"
        "When the app is locked by a PIN, the PIN is asked for first, and nothing is reset without it. It is never\n"
        "taken from the command line; it is read from:\n"
        "  - the file descriptor given by --pin-fd (one line), else\n"
        "  - the terminal, without echo.\n"
        "Wrong PINs count as on the lock screen: after the fifth the PIN is locked for 30 s, then 60, 120, 300 and\n"
        "600 s, and during that time no PIN is asked for. Without a PIN set, --pin-fd is not read.\n"
        "\n"
        "Options:\n"
        "  --pin-fd N  read the PIN from file descriptor N\n"
        "\n"
        "Exit status: 0 when the locks were reset; 1 for a wrong PIN or while the PIN is locked; 2 for bad usage or\n"
        "when no PIN can be read.\n"),
    runResetLocks});

} // namespace
