#include "cli/cli_packets.h"

#include "cli/cli_command.h"
#include "cli/cli_io.h"

namespace CliPackets {

SeedPacket readPacket(const QString& path)
{
    const bool fromStdin = path.isEmpty() || path == QStringLiteral("-");
    if (fromStdin && CliIo::stdinIsTerminal()) {
        CliIo::note(QStringLiteral("Paste the packet, then press Ctrl+D on a new line."));
    }
    const QByteArray bytes = CliIo::readInput(path);
    return SeedPacket::fromQrPayload(CliIo::decodeText(bytes, QStringLiteral("the packet")));
}

int reportingInputErrors(const std::function<int()>& body)
{
    try {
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
