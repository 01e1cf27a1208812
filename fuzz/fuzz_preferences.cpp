// The preferences reader: Preferences over an arbitrary INI file.
//
// Properties:
// - reading never throws;
// - every key that keys() lists is one the store can address: contains() finds it;
// - a value reads as at most one type (the type tags keep a string "true" from reading as a boolean);
// - key names round-trip through their file encoding;
// - the file's text reader and writer agree: what was read, written back, reads the same;
// - no value is decoded as anything but text (a "@Variant(...)" value once made Qt's own INI reader allocate
//   gigabytes: fuzz/corpus/preferences/variant_length.ini).

#include "fuzz_support.h"

#include "platform/ini_text.h"
#include "platform/preferences.h"

#include <QBuffer>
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
    {
        QBuffer in;
        in.setData(bytes);
        FUZZ_CHECK(in.open(QIODevice::ReadOnly));
        QSettings::SettingsMap read;
        FUZZ_CHECK(IniText::read(in, read));
        for (const QVariant& value : std::as_const(read)) {
            FUZZ_CHECK(!value.isValid() || value.metaType() == QMetaType::fromType<QString>() ||
                       value.metaType() == QMetaType::fromType<QStringList>());
        }
        QBuffer out;
        FUZZ_CHECK(out.open(QIODevice::WriteOnly));
        FUZZ_CHECK(IniText::write(out, read));
        QBuffer again;
        again.setData(out.data());
        FUZZ_CHECK(again.open(QIODevice::ReadOnly));
        QSettings::SettingsMap reread;
        FUZZ_CHECK(IniText::read(again, reread));
        FUZZ_CHECK(reread == read);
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
