// The quick reader of export files (PacketListReader) against the JSON reader it stands in for.
//
// Properties:
// - when the quick reader gives packets, Qt's JSON reader with SeedPacket::fromJson gives the very same packets, in
//   the same order, for the same bytes (same compact lines);
// - the quick reader never throws: anything outside its shape gives none.

#include "fuzz_support.h"

#include "models/packet_list_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

namespace {

// What the JSON reader makes of the bytes, as compact lines; none when it refuses them or they hold no packets.
std::optional<QStringList> linesByJsonReader(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return std::nullopt;
    }
    QStringList lines;
    try {
        if (doc.isArray()) {
            for (const QJsonValue& element : doc.array()) {
                if (!element.isObject()) {
                    return std::nullopt;
                }
                lines << SeedPacket::fromJson(element.toObject()).toJsonString();
            }
        } else if (doc.isObject()) {
            lines << SeedPacket::fromJson(doc.object()).toJsonString();
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzSupport::bytesOf(data, size);
    // The reader's contract: valid UTF-8, as the import hands it over.
    if (!QByteArrayView(bytes).isValidUtf8()) {
        return 0;
    }
    const std::optional<QList<SeedPacket>> quick = PacketListReader::read(QByteArrayView(bytes).trimmed());
    if (!quick) {
        return 0;
    }
    QStringList quickLines;
    for (const SeedPacket& packet : *quick) {
        quickLines << packet.toJsonString();
    }
    const std::optional<QStringList> reference = linesByJsonReader(bytes.trimmed());
    FUZZ_CHECK(reference.has_value());
    FUZZ_CHECK(*reference == quickLines);
    return 0;
}
