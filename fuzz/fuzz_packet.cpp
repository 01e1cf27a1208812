// Packet readers: SeedPacket::fromQrPayload and SeedPacket::fromJsonString on arbitrary text.
//
// Properties:
// - only the two packet errors are raised;
// - a packet that reads back writes one compact line, the same line twice, and that line reads back to itself
//   through both readers;
// - a packet is never partial: the JSON object it came from held the four required members (in one of the three
//   spellings, not null) and the reader never fills them in;
// - a packet read is one every reader takes: an "Id" of 1 to 128 characters without control characters, a
//   "KdfIterations" from 1 to 10 000 000, and strict Base64 without line breaks in the four Base64 members;
// - reading the same text again gives the same "Id", whether the text held one or not (a missing one comes from the
//   packet's content, never from the clock).

#include "fuzz_support.h"

#include "models/packet_codecs.h"
#include "models/seed_packet.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

const char* const kRequired[] = {"Salt", "Nonce", "Tag", "Ciphertext"};

bool hasMember(const QJsonObject& object, const QString& key)
{
    const QString camel = key.left(1).toLower() + key.mid(1);
    for (const QString& spelling : {key, camel, key.toLower()}) {
        const auto it = object.constFind(spelling);
        if (it != object.constEnd() && !it->isNull()) {
            return true;
        }
    }
    return false;
}

void checkTakenByEveryReader(const SeedPacket& packet)
{
    FUZZ_CHECK(!SeedPacket::refusal(packet));
    FUZZ_CHECK(!packet.id().isEmpty() && packet.id().size() <= SeedPacket::kMaxIdLength);
    for (const QChar c : packet.id()) {
        FUZZ_CHECK(c.unicode() >= 0x20 && !(c.unicode() >= 0x7f && c.unicode() < 0xa0));
    }
    FUZZ_CHECK(packet.kdfIterations() >= 1 && packet.kdfIterations() <= SeedPacket::kMaxKdfIterations);
    for (const QByteArrayView member :
         {packet.saltBytes(), packet.nonceBytes(), packet.tagBytes(), packet.ciphertextBytes()}) {
        FUZZ_CHECK(PacketCodecs::decodeBase64(member).has_value());
    }
}

void checkWritesStably(const SeedPacket& packet)
{
    const QString line = packet.toJsonString();
    FUZZ_CHECK(line == packet.toJsonString());
    FUZZ_CHECK(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')));
    FUZZ_CHECK(line.startsWith(QLatin1Char('{')) && line.endsWith(QLatin1Char('}')));
    // Every member was written, so reading the line takes no fallback from the clock: it reads back to itself.
    const SeedPacket again = SeedPacket::fromJsonString(line);
    FUZZ_CHECK(again.toJsonString() == line);
    FUZZ_CHECK(SeedPacket::fromQrPayload(line).toJsonString() == line);
}

// The JSON text must have held an object with the four required members for fromJsonString to return a packet.
void checkWhole(const QString& jsonText)
{
    const QJsonDocument document = QJsonDocument::fromJson(jsonText.toUtf8());
    FUZZ_CHECK(document.isObject());
    for (const char* key : kRequired) {
        FUZZ_CHECK(hasMember(document.object(), QString::fromLatin1(key)));
    }
}

template <typename Read> std::optional<SeedPacket> readNamed(Read read)
{
    try {
        return read();
    } catch (const PacketFormatError&) {
    } catch (const PacketTypeError&) {
    }
    // Any other exception escapes and ends the run: errors are the named ones.
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = FuzzSupport::textOf(data, size);

    if (const auto packet = readNamed([&] { return SeedPacket::fromJsonString(text); })) {
        checkWhole(text);
        checkTakenByEveryReader(*packet);
        checkWritesStably(*packet);
        FUZZ_CHECK(SeedPacket::fromJsonString(text).id() == packet->id());
    }
    if (const auto packet = readNamed([&] { return SeedPacket::fromQrPayload(text); })) {
        checkTakenByEveryReader(*packet);
        checkWritesStably(*packet);
        FUZZ_CHECK(SeedPacket::fromQrPayload(text).id() == packet->id());
        // A leading byte-order mark is dropped first.
        QString cleaned = text.startsWith(QChar(0xfeff)) ? text.mid(1) : text;
        cleaned.remove(QLatin1Char('\r'));
        cleaned.remove(QLatin1Char('\n'));
        cleaned = cleaned.trimmed();
        FUZZ_CHECK(cleaned.startsWith(QLatin1Char('{')) || cleaned.startsWith(QLatin1String("QVv1:")) ||
                   cleaned.startsWith(QLatin1String("QVv2:")));
        if (cleaned.startsWith(QLatin1Char('{'))) {
            checkWhole(cleaned);
        }
    }
    return 0;
}
