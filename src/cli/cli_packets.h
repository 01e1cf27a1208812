#pragma once

#include "models/seed_packet.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Reading packets for quarvel-cli commands.
namespace CliPackets {

// Reads one packet from a file or standard input ("-" or empty), in any form the packet reader accepts (the JSON
// object, possibly wrapped over lines, or a "QVv1:"/"QVv2:" tagged payload). Throws CliInputError when the input
// cannot be read or is not UTF-8, and PacketFormatError / PacketTypeError when it is not a packet.
SeedPacket readPacket(const QString& path);

// The packet in bytes read from any input: strict UTF-8, then any form the packet reader accepts. Throws CliInputError
// for text that is not UTF-8, PacketFormatError / PacketTypeError when it is not a packet. Touches no file.
SeedPacket packetFromBytes(const QByteArray& bytes);

// Runs the body of a command that reads a packet and answers its exit status. An input that cannot be read or is not
// a packet (CliInputError, PacketFormatError, PacketTypeError escaping the body) is reported on standard error and
// answers CliExit::kUsage.
int reportingInputErrors(const std::function<int()>& body);

} // namespace CliPackets
