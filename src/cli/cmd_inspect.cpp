/*
 * Turns one seed packet, in whichever form CliPackets::readPacket takes, into its JSON text on
 * standard output. The registrar at the end hands the command name, the help and runInspect over
 * while static objects are being constructed, so runInspect is called from outside. Control then
 * goes through argument parsing, the packet reader and the printer, all inside one wrapper that
 * yields the exit status.
 */
#include "cli/cli_command.h"
#include "cli/cli_io.h"
#include "cli/cli_packets.h"
#include "l10n/app_strings.h"

namespace {

int runInspect(const QStringList& args)
{
    // The lambda throws CliInputError for bad input instead of printing and returning a status
    // itself, so each step that may throw has to stay inside this call.
    return CliPackets::reportingInputErrors([&args] {
        const CliArgs parsed = CliArgs::parse(args, {});
        if (parsed.positional.size() > 1) {
            throw CliInputError(
                AppStrings::t(QStringLiteral("cli_one_packet"), {{QStringLiteral("name"), QStringLiteral("inspect")}}));
        }
        // With no argument, value(0) gives an empty string where at(0) would be out of range. That
        // empty string is how a left-out FILE reaches the reader, which by the help below means
        // standard input.
        const SeedPacket packet = CliPackets::readPacket(parsed.positional.value(0));
        cliOut(packet.toJsonString() + QLatin1Char('\n'));
        return CliExit::kOk;
    });
}

const CliRegistrar kRegistrar(CliCommand{
    QStringLiteral("inspect"), QStringLiteral("read a seed packet and print its one-line JSON form"),
    QStringLiteral(
        "Usage: quarvel-cli inspect [FILE|-]\n"
        "\n"
        "Reads one seed packet from FILE, or from standard input when FILE is \"-\" or left out, and prints its\n"
        "one-line JSON text (the content of a packet file) followed by a line break. Nothing is decrypted and no\n"
        "password is asked.\n"
        "\n"
        "Accepted input: the packet's JSON object, also when wrapped over several lines, or an older \"QVv1:\" or\n"
        "\"QVv2:\" tagged QR payload (Base64 of the JSON, line breaks and spaces allowed). Members that are missing\n"
        "get their default values, so the printed line shows what Quarvel would store; a packet without an \"Id\"\n"
        "gets one drawn from its content, the same on every reading. Line breaks are no part of a packet and are\n"
        "dropped; a leading byte-order mark is accepted.\n"
        "\n"
        "Refused, as every reader of Quarvel refuses them: an \"Id\" longer than 128 characters or holding control\n"
        "characters, a \"KdfIterations\" outside 1 to 10 000 000, a \"Salt\", \"Nonce\", \"Tag\" or \"Ciphertext\"\n"
        "that is not Base64, and text that is not UTF-8.\n"
        "\n"
        "Exit status: 0 when a packet was read; 2 when the input cannot be read or is not a packet (the reason is\n"
        "printed on standard error).\n"),
    runInspect});

} // namespace
