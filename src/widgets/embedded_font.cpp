#include "widgets/embedded_font.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QResource>

int addEmbeddedFont(const QString& resourcePath)
{
    const QResource resource(resourcePath);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression &&
        resource.data() != nullptr && resource.size() > 0) {
        // Resources compiled into the program stay in place for its whole life.
        return QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size())));
    }
    return QFontDatabase::addApplicationFont(resourcePath);
}
