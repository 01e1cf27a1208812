/*
 * Turns a path or raw bytes into a SeedPacket and maps unusable input to an exit status;
 * readPacket goes through packetFromBytes, so files and standard input are parsed alike.
 */
#include "cli/cli_packets.h"

#include "cli/cli_command.h"
#include "cli/cli_io.h"
#include "l10n/app_strings.h"

namespace CliPackets {

SeedPacket readPacket(const QString& path)
{
    const bool fromStdin = path.isEmpty() || path == QStringLiteral("-");
    // Without this hint, a run with no argument would wait on the terminal in silence.
    if (fromStdin && CliIo::stdinIsTerminal()) {
        CliIo::note(AppStrings::t(QStringLiteral("cli_paste_packet")));
    }
    return packetFromBytes(CliIo::readInput(path));
}

SeedPacket packetFromBytes(const QByteArray& bytes)
{
    return SeedPacket::fromQrPayload(CliIo::decodeText(bytes, AppStrings::t(QStringLiteral("cli_what_packet"))));
}

int reportingInputErrors(const std::function<int()>& body)
{
    try {
        // The body's own status passes through; other exception types travel on to the caller.
        return body();
    } catch (const CliInputError& e) {
        cliError(QString::fromUtf8(e.what()));
    } catch (const PacketFormatError& e) {
        cliError(QString::fromUtf8(e.what()));
    } catch (const PacketTypeError& e) {
        cliError(QString::fromUtf8(e.what()));
    }
    return CliExit::kUsage;
}

} // namespace CliPackets
