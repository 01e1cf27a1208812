// The secure store's file reader: JsonFileSecureStore reading arbitrary bytes as its file.
//
// Properties:
// - the only error is SecureStoreError, and its message names the file, never a value from it;
// - a file that reads is a JSON object of strings, and a write over it keeps every entry (but the guard's entries
//   that hold nothing, which a write drops; every other key is kept whatever it holds) and adds the new one: the
//   store never reads back corrupt or empty after a write;
// - a counter read from any entry is 0 or the integer its text holds.

#include "fuzz_support.h"

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/secure_store.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kProbeKey = QStringLiteral("fuzz_probe_key");

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::ensureApplication();
    // Flushing each write to the disk is not what is fuzzed, and made every run wait for the disk.
    AtomicFile::setSyncToDisk(false);
    // One instant for the write and the check, so a lock end at the boundary is judged the same by both.
    Clock::setFixedMs(1900000000000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzSupport::bytesOf(data, size);
    const QString path = FuzzSupport::scratchFolder() + QStringLiteral("/secure_store.json");
    FuzzSupport::writeFile(path, bytes);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    JsonFileSecureStore store(path);
    QMap<QString, QString> entries;
    try {
        entries = store.readAll();
    } catch (const SecureStoreError& e) {
        const QString message = QString::fromUtf8(e.what());
        FUZZ_CHECK(message.startsWith(QStringLiteral("The secure store ") + path));
        // Any other exception escapes and ends the run.
        return 0;
    }

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    FUZZ_CHECK(document.isObject());
    FUZZ_CHECK(entries.size() == document.object().size());

    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        FUZZ_CHECK(store.read(it.key()) == it.value());
        const qint64 counter = store.readInt(it.key());
        const std::optional<qint64> parsed = SecureStore::parseInt(it.value());
        FUZZ_CHECK(counter == parsed.value_or(0));
    }

    // The probe's value comes from the input too, so odd text is written as well.
    const QString probeValue = QString::fromUtf8(bytes.left(64));
    store.write(kProbeKey, probeValue);
    QMap<QString, QString> expected = entries;
    SecureStoreDocument::dropEmptyGuardEntries(expected, Clock::nowMs());
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        FUZZ_CHECK(it.key().startsWith(QStringLiteral("bf_")) || expected.value(it.key()) == it.value());
    }
    expected.insert(kProbeKey, probeValue);
    FUZZ_CHECK(JsonFileSecureStore(path).readAll() == expected);
    return 0;
}
