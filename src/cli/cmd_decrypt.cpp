#include "cli/cli_command.h"
#include "cli/cli_interrupt.h"
#include "cli/cli_io.h"
#include "cli/cli_packets.h"
#include "crypto/future_errors.h"
#include "l10n/app_strings.h"
#include "platform/secrets.h"
#include "services/brute_force_guard.h"
#include "services/guarded_decrypt.h"
#include "services/seeds_storage.h"

#include <QFileInfo>

#include <unistd.h>

namespace {

struct DecryptOptions
{
    QString source; // a file, or "-" / empty for standard input
    std::optional<int> passwordFd;

    bool packetFromStdin() const { return source.isEmpty() || source == QStringLiteral("-"); }
};

DecryptOptions parseDecryptOptions(const QStringList& args)
{
    const CliArgs parsed = CliArgs::parse(args, {QStringLiteral("--password-fd")});
    if (parsed.positional.size() > 1) {
        throw CliInputError(
            AppStrings::t(QStringLiteral("cli_one_packet"), {{QStringLiteral("name"), QStringLiteral("decrypt")}}));
    }
    DecryptOptions options;
    options.source = parsed.positional.value(0);
    if (const auto fd = parsed.value(QStringLiteral("--password-fd"))) {
        options.passwordFd = CliIo::parseFd(*fd, QStringLiteral("--password-fd"));
    }
    return options;
}

// From its file descriptor when one is given; else the first line of standard input when the packet comes from a
// file and standard input is not a terminal; else the terminal without echo.
QString readPassword(const DecryptOptions& options)
{
    const QString what = AppStrings::t(QStringLiteral("cli_what_password"));
    if (options.passwordFd) {
        return CliIo::readSecretFromFd(*options.passwordFd, what);
    }
    if (!options.packetFromStdin() && !CliIo::stdinIsTerminal()) {
        return CliIo::readSecretFromFd(STDIN_FILENO, what);
    }
    return CliIo::readSecretFromTerminal(
        AppStrings::t(QStringLiteral("cli_prompt_password")), what,
        AppStrings::t(QStringLiteral("cli_hint_fd"), {{QStringLiteral("option"), QStringLiteral("--password-fd")}}));
}

// Under the guard: the attempt is counted before the derivation starts, and a seed that another run locked
// meanwhile is refused without deriving.
GuardedDecryptResult openPacket(const SeedPacket& packet, QString password)
{
    CliIo::note(AppStrings::t(QStringLiteral("cli_deriving"),
                              {{QStringLiteral("n"), QString::number(packet.kdfIterations())}}));
    return CliInterrupt::runInterruptible(
        [&](const CancelToken& cancel) { return GuardedDecrypt::decrypt(packet, std::move(password), cancel); });
}

// A stored seed when source names no file but is the "Id" of a stored seed; otherwise the packet read from source.
SeedPacket packetFrom(const DecryptOptions& options)
{
    if (!options.packetFromStdin() && !QFileInfo::exists(options.source)) {
        for (const SeedPacket& stored : SeedsStorage::loadAll()) {
            if (stored.id() == options.source) {
                return stored;
            }
        }
    }
    return CliPackets::readPacket(options.source);
}

void reportLocked(int seconds)
{
    cliError(AppStrings::t(QStringLiteral("cli_seed_locked"), {{QStringLiteral("s"), QString::number(seconds)}}));
}

// A locked seed is refused before any password is read (the guarded decryption checks again, under the lock).
bool refuseWhileLocked(const SeedPacket& packet)
{
    const int seconds = BruteForceGuard::lockRemaining(packet.id());
    if (seconds <= 0) {
        return false;
    }
    reportLocked(seconds);
    return true;
}

// Like the decrypt screen, every failure of the decryption itself has counted as a wrong password for the packet's id.
void reportWrongPassword(const GuardedDecryptResult& result)
{
    if (result.lockSeconds <= 0) {
        cliError(AppStrings::t(QStringLiteral("cli_wrong_password_left"),
                               {{QStringLiteral("n"), QString::number(result.remaining)}}));
        return;
    }
    cliError(AppStrings::t(QStringLiteral("cli_wrong_password_locked"),
                           {{QStringLiteral("s"), QString::number(result.lockSeconds)}}));
}

int runDecrypt(const QStringList& args)
{
    return CliPackets::reportingInputErrors([&args] {
        const DecryptOptions options = parseDecryptOptions(args);
        const SeedPacket packet = packetFrom(options);
        if (refuseWhileLocked(packet)) {
            return CliExit::kRefused;
        }
        QString password = readPassword(options);
        ScopedStringWipe wipePassword(password);
        GuardedDecryptResult result;
        try {
            result = openPacket(packet, std::exchange(password, QString()));
        } catch (const DerivationCancelled&) {
            // Control+C: no password was tried to the end, so its count has been given back.
            cliError(AppStrings::t(QStringLiteral("cli_interrupted_decrypt")));
            return CliInterrupt::kInterrupted;
        }
        ScopedStringWipe wipePhrase(result.phrase);
        switch (result.outcome) {
        case GuardedDecryptResult::Outcome::Opened:
            CliIo::writeSecretLine(result.phrase);
            return CliExit::kOk;
        case GuardedDecryptResult::Outcome::Locked:
            reportLocked(result.lockSeconds);
            return CliExit::kRefused;
        case GuardedDecryptResult::Outcome::WrongPassword:
            reportWrongPassword(result);
            return CliExit::kRefused;
        case GuardedDecryptResult::Outcome::Damaged:
            // A field that is not Base64, or a phrase that is not UTF-8: the packet is damaged.
            cliError(result.detail);
            return CliExit::kUsage;
        }
        return CliExit::kUsage;
    });
}

const CliRegistrar kRegistrar(CliCommand{
    QStringLiteral("decrypt"), QStringLiteral("open a seed packet with its password and print the phrase"),
    QStringLiteral(
        "Usage: quarvel-cli decrypt [FILE|ID|-] [--password-fd N]\n"
        "\n"
        "Reads one seed packet from FILE, or from standard input when FILE is \"-\" or left out (the same forms as\n"
        "`quarvel-cli inspect`), asks for its password and prints the recovery phrase followed by a line break.\n"
        "An argument that names no file but the id of a stored seed (see `quarvel-cli list`) opens that seed.\n"
        "\n"
        "The password is never taken from the command line. It is read from:\n"
        "  - the file descriptor given by --password-fd (one line), else\n"
        "  - the first line of standard input, when the packet comes from FILE and standard input is not a\n"
        "    terminal, else\n"
        "  - the terminal, without echo.\n"
        "\n"
        "Options:\n"
        "  --password-fd N  read the password from file descriptor N\n"
        "\n"
        "Wrong passwords are counted per seed (by its \"Id\"), as in the desktop app: after the fifth the seed is\n"
        "locked for 30 s, then 60, 120, 300 and 600 s. A locked seed is refused at once, with the seconds left.\n"
        "Each attempt is counted before its key derivation starts, under a lock shared with the desktop app and other\n"
        "runs, so parallel runs never try more than five passwords before the lock; the right password clears the\n"
        "count.\n"
        "\n"
        "Exit status: 0 when the phrase was printed; 1 for a wrong password or a damaged packet (the two cannot be\n"
        "told apart; nothing is printed on standard output) and for a locked seed; 2 when the input cannot be read,\n"
        "is not a packet, or no password can be read; 130 when Control+C (SIGINT) stopped the key derivation (not\n"
        "counted as a wrong password).\n"),
    runDecrypt});

} // namespace
