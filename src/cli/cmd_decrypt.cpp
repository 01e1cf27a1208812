#include "cli/cli_command.h"
#include "cli/cli_io.h"
#include "cli/cli_packets.h"
#include "crypto/future_errors.h"
#include "crypto/seed_crypto.h"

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
        throw CliInputError(QStringLiteral("decrypt reads one packet (see quarvel-cli decrypt --help)"));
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
    const QString what = QStringLiteral("password");
    if (options.passwordFd) {
        return CliIo::readSecretFromFd(*options.passwordFd, what);
    }
    if (!options.packetFromStdin() && !CliIo::stdinIsTerminal()) {
        return CliIo::readSecretFromFd(STDIN_FILENO, what);
    }
    return CliIo::readSecretFromTerminal(QStringLiteral("Password (not shown): "), what,
                                         QStringLiteral("use --password-fd N"));
}

QString openPacket(const SeedPacket& packet, QString password)
{
    CliIo::note(QStringLiteral("Deriving the key (%1 PBKDF2 iterations)...").arg(packet.kdfIterations()));
    return FutureErrors::takeResult(Quarvelo::decrypt(packet, std::move(password)));
}

int runDecrypt(const QStringList& args)
{
    try {
        const DecryptOptions options = parseDecryptOptions(args);
        const SeedPacket packet = CliPackets::readPacket(options.source);
        QString password = readPassword(options);
        ScopedStringWipe wipePassword(password);
        QString phrase = openPacket(packet, std::exchange(password, QString()));
        ScopedStringWipe wipePhrase(phrase);
        CliIo::writeSecretLine(phrase);
        return CliExit::kOk;
    } catch (const DecryptionError&) {
        cliError(QStringLiteral("wrong password or damaged packet"));
        return CliExit::kRefused;
    } catch (const CliInputError& e) {
        cliError(QString::fromUtf8(e.what()));
    } catch (const PacketFormatError& e) {
        cliError(QString::fromUtf8(e.what()));
    } catch (const PacketTypeError& e) {
        cliError(QString::fromUtf8(e.what()));
    }
    return CliExit::kUsage;
}

const CliRegistrar kRegistrar(CliCommand{
    QStringLiteral("decrypt"), QStringLiteral("open a seed packet with its password and print the phrase"),
    QStringLiteral(
        "Usage: quarvel-cli decrypt [FILE|-] [--password-fd N]\n"
        "\n"
        "Reads one seed packet from FILE, or from standard input when FILE is \"-\" or left out (the same forms as\n"
        "`quarvel-cli inspect`), asks for its password and prints the recovery phrase followed by a line break.\n"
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
        "Exit status: 0 when the phrase was printed; 1 for a wrong password or a damaged packet (the two cannot be\n"
        "told apart; nothing is printed on standard output); 2 when the input cannot be read, is not a packet, or no\n"
        "password can be read.\n"),
    runDecrypt});

} // namespace
