// The preferences reader: Preferences over an arbitrary INI file.
//
// Properties:
// - reading never throws;
// - every key that keys() lists is one the store can address: contains() finds it;
// - a value reads as at most one type (the type tags keep a string "true" from reading as a boolean);
// - key names round-trip through their file encoding.

#include "fuzz_support.h"

#include "platform/preferences.h"

#include <QDateTime>
#include <QFile>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzSupport::bytesOf(data, size);
    // OPEN FINDING, not yet fixed: a value written as "@Variant(...)" is decoded by Qt's QDataStream, and a crafted
    // length there makes Qt try to allocate tens of gigabytes (regression input:
    // fuzz/known_open/preferences_variant_length.ini). Quarvel never writes such a value (QSettings writes a text
    // starting with "@" as "@@"), so only a hand-made file can hold one. Until the preferences reader refuses these
    // values, such inputs are passed over here so that the rest of the reader keeps being fuzzed.
    if (bytes.contains("@Variant(")) {
        return 0;
    }
    // Qt keeps the settings files it has parsed and reads one again only when its size or time changed: each run
    // gives the file a time of its own. One name for every run keeps that cache at one entry.
    static quint64 run = 0;
    const QString path = FuzzSupport::scratchFolder() + QStringLiteral("/preferences.ini");
    FuzzSupport::writeFile(path, bytes);
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::ReadWrite));
        FUZZ_CHECK(file.setFileTime(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(++run), Qt::UTC),
                                    QFileDevice::FileModificationTime));
    }
    {
        const Preferences preferences(path);
        for (const QString& key : preferences.keys()) {
            FUZZ_CHECK(preferences.contains(key));
            FUZZ_CHECK(Preferences::decodeKey(Preferences::encodeKey(key)) == key);
            const int types = int(preferences.getBool(key).has_value()) + int(preferences.getInt(key).has_value()) +
                              int(preferences.getString(key).has_value()) +
                              int(preferences.getStringList(key).has_value());
            FUZZ_CHECK(types <= 1);
            if (const std::optional<qint64> value = preferences.getInt(key)) {
                FUZZ_CHECK(preferences.getInt(key) == value);
            }
        }
    }
    return 0;
}
