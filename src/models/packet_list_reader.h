#pragma once

#include "models/seed_packet.h"

#include <QByteArrayView>
#include <QList>

#include <optional>

// Reads the packets of an export file or a packet file straight from its UTF-8 bytes, in one pass and without
// building a JSON tree first: a JSON array of packet objects, or one packet object, written with the eleven members
// under their usual names, strings and integers only.
//
// It is the quick path of import and never the only one: whatever steps outside that shape (another spelling of a
// member, a null, a missing or repeated member, a fraction, a nested value, a surrogate escape, broken JSON, an
// empty array, an empty "Id", a packet that SeedPacket::refusal names) gives none, and the caller then reads the text
// with Qt's JSON reader and SeedPacket::fromJson, which decide the result and the error texts. Whenever it does give
// packets, they are exactly the packets that pair would give for the same bytes.
class PacketListReader
{
public:
    // The packets of the array (in order) or of the single object; none when the bytes are not in the shape above.
    // The bytes must be valid UTF-8 (QByteArrayView::isValidUtf8); surrounding JSON white space is allowed.
    static std::optional<QList<SeedPacket>> read(QByteArrayView utf8);
};
