#include "widgets/page_factories.h"

#include "l10n/app_strings.h"
#include "widgets/placeholder_page.h"

namespace {

// Set once by the entry point before the first page is shown; read on the interface thread only.
PageFactories::PacketPage& decryptFactory()
{
    static PageFactories::PacketPage factory;
    return factory;
}

} // namespace

void PageFactories::setDecryptPacketPage(PacketPage factory)
{
    decryptFactory() = std::move(factory);
}

QWidget* PageFactories::makeDecryptPacketPage(const SeedPacket& packet)
{
    if (const PacketPage& factory = decryptFactory()) {
        if (QWidget* page = factory(packet)) {
            return page;
        }
    }
    return new PlaceholderPage([] { return AppStrings::t(QStringLiteral("decrypt_title")); }, true);
}
