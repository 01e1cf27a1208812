#pragma once

#include "models/seed_packet.h"

#include <functional>

class QWidget;

// Pages that one part of the interface opens from another without knowing how they are built. The entry point sets
// the factories once, at start; until then a placeholder page stands in (its back control closes it).
namespace PageFactories {

// Makes the decrypt page for a packet ("Decrypt this seed" on the detail page).
using PacketPage = std::function<QWidget*(const SeedPacket& packet)>;

void setDecryptPacketPage(PacketPage factory);
// The decrypt page for packet, or a closable placeholder titled "Decrypt" when no factory is set.
QWidget* makeDecryptPacketPage(const SeedPacket& packet);

} // namespace PageFactories
