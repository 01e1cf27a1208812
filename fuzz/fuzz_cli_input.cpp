// quarvel-cli's readers of outside input: a packet from any bytes (standard input, a file, a QR payload pasted in)
// and the command-line options.
//
// Properties:
// - a packet is read or one of the named errors is thrown (not UTF-8, not a packet), nothing else;
// - a packet read writes the same compact line twice, and that line reads back to the same packet;
// - the option reader gives options or throws CliInputError, and every value it returns came from the arguments.

#include "fuzz_support.h"

#include "cli/cli_io.h"
#include "cli/cli_packets.h"
#include "models/packet_errors.h"

#include <QStringList>

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzSupport::bytesOf(data, size);
    try {
        const SeedPacket packet = CliPackets::packetFromBytes(bytes);
        const QString line = packet.toJsonString();
        FUZZ_CHECK(packet.toJsonString() == line);
        FUZZ_CHECK(SeedPacket::fromJsonString(line).toJsonString() == line);
    } catch (const CliInputError&) {
    } catch (const PacketFormatError&) {
    } catch (const PacketTypeError&) {
    }

    // The same bytes as command-line arguments, split at NUL bytes as a shell would hand them over.
    QStringList args;
    for (const QByteArray& part : bytes.split('\0')) {
        args << QString::fromLocal8Bit(part);
    }
    try {
        const CliArgs parsed = CliArgs::parse(args, {QStringLiteral("--password-fd"), QStringLiteral("--dir")},
                                              {QStringLiteral("--json"), QStringLiteral("--force")});
        for (const QString& value : parsed.values) {
            FUZZ_CHECK(args.contains(value) || std::any_of(args.cbegin(), args.cend(), [&](const QString& arg) {
                           return arg.endsWith(QLatin1Char('=') + value);
                       }));
        }
        for (const QString& positional : parsed.positional) {
            FUZZ_CHECK(args.contains(positional));
        }
    } catch (const CliInputError&) {
    }
    return 0;
}
