// The kill -9 harness: a child process saves and deletes packets in three storage folders, exports them all into
// those folders, counts wrong passwords and changes the PIN (both write the secure store) and ticks storage folders (a
// preferences write), in a loop; the parent kills it with SIGKILL at a random moment, checks everything on disk, and
// starts the next child.
//
//   kill_harness [--kills N] [--seed S] [--max-delay-us U] [--keep 1]
//
// N defaults to 200 (QUARVEL_KILLS overrides the default); the seed is printed so that a failure can be replayed.
//
// The child tells the parent what it does through a pipe: "B ..." just before a step, "D ..." once the call has
// returned. A step whose "D" did not arrive may or may not have happened, so the checks accept the state before and
// the state after that one step, and nothing else.

#include "crypto/seed_crypto.h"
#include "models/packet_codecs.h"
#include "models/seed_packet.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "services/brute_force_guard.h"
#include "services/bulk_transfer.h"
#include "services/pin_service.h"
#include "services/seeds_storage.h"
#include "services/storage_locations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The descriptor on which a child writes its reports. runRound puts the pipe's write end there
// just before execv, so the new program finds it without being told a number.
constexpr int kChildPipeFd = 3;
// At most 9 packets fit the date pattern in makeSamples, which adds a single digit: packets 0 to 7
// get days 01 to 08.
constexpr int kPacketCount = 8;
constexpr int kFolderCount = 3;
constexpr int kDefaultKills = 200;
// Key derivation is not what is tested here; a low count keeps the checks quick (the CLI tests use the same).
constexpr int kIterations = 1000;

const QString kSelectedKey = QStringLiteral("storage_selected_paths");
// The export the child writes again and again, always with every sample: one name, one content.
const QString kExportName = QStringLiteral("quarvel_backup_20240601T000000.json");
const QString kMigratedKey = QStringLiteral("storage_migrated_v2");

// Base64 contains neither spaces nor newlines, so any text becomes one field of a space-separated
// line: "kill 3" becomes "a2lsbCAz". An empty text gives an empty field, which split(' ') keeps.
QByteArray b64(const QString& text)
{
    return text.toUtf8().toBase64();
}

QString unb64(const QByteArray& bytes)
{
    return QString::fromUtf8(QByteArray::fromBase64(bytes));
}

// ---- the work set shared by parent and child ----

// The packets the child saves: sealed once by the parent, read from a file by every child.
struct Sample
{
    // The reference that wholePacket compares files on disk with.
    SeedPacket packet;
    QString password;
    // Derived from the packet by SeedsStorage::filename, so that checkFolders can tell from a name
    // which packet a file belongs to.
    QString fileName;
};

// Holds one line per packet: the password, a space and the packet's JSON, both in base64.
QString samplesFile(const QString& work)
{
    return QDir(work).filePath(QStringLiteral("samples.txt"));
}

// Gives drive1 to drive3 under the work folder. The position in this list is the folder index f in
// Model::present, so the order must stay the same throughout a run.
QStringList storageFolders(const QString& work)
{
    QStringList out;
    for (int f = 0; f < kFolderCount; ++f) {
        out << QDir(work).filePath(QStringLiteral("drive%1").arg(f + 1));
    }
    return out;
}

// The orders in which the child ticks the three folders; every order keeps all three ticked.
QList<QStringList> tickOrders(const QStringList& folders)
{
    QList<QStringList> orders;
    QStringList order = folders;
    // next_permutation steps upwards and returns false after the last order, so it has to start
    // from the smallest one to visit them all: 3 folders give 6 orders.
    std::sort(order.begin(), order.end());
    do {
        orders << order;
    } while (std::next_permutation(order.begin(), order.end()));
    return orders;
}

// Returns an empty list when the file cannot be opened and skips malformed lines, so callers
// compare the size with kPacketCount to notice trouble.
QList<Sample> readSamples(const QString& work)
{
    QList<Sample> out;
    QFile file(samplesFile(work));
    if (!file.open(QIODevice::ReadOnly)) {
        return out;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // The newline at the end of the file yields one last empty piece, which splits into a
        // single part and is dropped here.
        if (parts.size() != 2) {
            continue;
        }
        Sample s{SeedPacket::fromJsonString(unb64(parts[1])), unb64(parts[0]), QString()};
        s.fileName = SeedsStorage::filename(s.packet);
        out << s;
    }
    return out;
}

QByteArray exportContent(const QList<Sample>& samples)
{
    QList<SeedPacket> packets;
    for (const Sample& s : samples) {
        packets << s.packet;
    }
    return BulkTransfer::exportText(packets, BulkTransfer::Format::Json).toUtf8();
}

// Seals the packets, writes them out and returns them as read back, so that the parent holds
// packets parsed from the same text as those of its children.
QList<Sample> makeSamples(const QString& work)
{
    QFile file(samplesFile(work));
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    for (int i = 0; i < kPacketCount; ++i) {
        const QString password = QStringLiteral("password-%1-%2").arg(i).arg(Quarvelo::newUuidV4());
        // The first word matters: wholePacket takes a decrypted text that starts with "abandon" as
        // proof of a good decryption.
        const QString phrase = QStringLiteral("abandon ability able about above absent absorb abstract absurd abuse "
                                              "access accident %1")
                                   .arg(i);
        const QByteArray salt = Quarvelo::randomBytes(16);
        const QByteArray nonce = Quarvelo::randomBytes(12);
        // The iteration count used here must be the one recorded in the packet below, or the
        // password would no longer yield the key.
        const QByteArray key = Quarvelo::deriveKey(password.toUtf8(), salt, kIterations);
        const Quarvelo::Sealed sealed = Quarvelo::gcmSeal(key, nonce, phrase.toUtf8());
        const SeedPacket packet(2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), kIterations,
                                PacketCodecs::encodeBase64(salt), PacketCodecs::encodeBase64(nonce),
                                PacketCodecs::encodeBase64(sealed.tag), PacketCodecs::encodeBase64(sealed.ciphertext),
                                QStringLiteral("2024-06-0%1T10:00:00.000Z").arg(i + 1),
                                QStringLiteral("kill %1").arg(i), Quarvelo::newUuidV4());
        file.write(b64(password) + ' ' + b64(packet.toJsonString()) + '\n');
    }
    // Closing flushes the buffered lines; readSamples opens the same file by name and could
    // otherwise miss the last ones.
    file.close();
    return readSamples(work);
}

// ---- child ----

// Reports one line to the parent; a single write(2) of less than PIPE_BUF bytes arrives whole or not at all.
void report(const QByteArray& line)
{
    const QByteArray bytes = line + '\n';
    // Counts the bytes already sent, so that a short write continues where it stopped and an
    // interrupted one is simply tried again.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(kChildPipeFd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::_exit(3); // the parent has gone
        }
        done += n;
    }
}

// The secure store as the services see it, reporting each write before and after it happens.
class ReportingStore : public SecureStore
{
public:
    // Keeps only a reference: the inner store must outlive this object, which is why runChild
    // declares the file store first.
    explicit ReportingStore(SecureStore& inner) : m_inner(inner) {}
    std::optional<QString> read(const QString& key) override { return m_inner.read(key); }
    QMap<QString, QString> readAll() override { return m_inner.readAll(); }
    // The order is the point: a kill before "D W" leaves the write open in the parent's InFlight,
    // and checkStore then accepts the store with or without it. An exception from the inner store
    // also skips the "D W" and reaches the catch in runChild.
    void write(const QString& key, const QString& value) override
    {
        report("B W " + b64(key) + ' ' + b64(value));
        m_inner.write(key, value);
        report("D W");
    }
    void remove(const QString& key) override
    {
        report("B R " + b64(key));
        m_inner.remove(key);
        report("D R");
    }

private:
    SecureStore& m_inner;
};

int runChild(const QString& work, quint64 seed)
{
    const QList<Sample> samples = readSamples(work);
    if (samples.size() != kPacketCount) {
        report("E setup samples");
        return 2;
    }
    JsonFileSecureStore fileStore(Paths::secureStoreFile());
    ReportingStore store(fileStore);
    setSecureStoreForTesting(&store);
    const QList<QStringList> orders = tickOrders(storageFolders(work));
    const QByteArray exported = exportContent(samples);
    std::mt19937_64 rng(seed);
    const auto pick = [&rng](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };

    report("R");
    for (;;) {
        const int op = pick(100);
        const int i = pick(kPacketCount);
        const QByteArray n = QByteArray::number(i);
        try {
            if (op < 40) {
                report("B S " + n);
                SeedsStorage::save(samples[i].packet);
                report("D S " + n);
            } else if (op < 55) {
                report("B X " + n);
                const bool removed = SeedsStorage::deleteSeed(samples[i].packet.id());
                report("D X " + n + (removed ? " 1" : " 0"));
            } else if (op < 72) {
                BruteForceGuard::recordFailure(samples[i].packet.id());
            } else if (op < 75) {
                BruteForceGuard::recordSuccess(samples[i].packet.id());
            } else if (op < 80) {
                const QString pin = QStringLiteral("%1").arg(pick(10000), 4, 10, QLatin1Char('0'));
                report("B P " + pin.toLatin1());
                PinService::setPin(pin);
                report("D P");
            } else if (op < 83) {
                PinService::verifyPinWithGuard(QStringLiteral("%1").arg(pick(10000), 4, 10, QLatin1Char('0')));
            } else if (op < 90) {
                report("B E");
                const SeedsStorage::LocationWrites writes =
                    SeedsStorage::writeToLocations(exported, kExportName, SeedsStorage::getSelectedDirs());
                if (writes.failed > 0) {
                    throw std::runtime_error(writes.lastError.toStdString());
                }
                report("D E");
            } else {
                const QStringList order = orders[pick(int(orders.size()))];
                report("B L " + b64(order.join(QLatin1Char('\n'))));
                StorageLocations::saveSelectedPaths(order);
                report("D L");
            }
        } catch (const std::exception& e) {
            // No step may fail in these folders; the parent counts it.
            report("E " + QByteArray::number(op) + ' ' + b64(QString::fromUtf8(e.what())));
        }
    }
}

// ---- parent ----

enum class Step { None, Save, Delete, Export, Pin, Ticks };

// What the parent knows of the stored state, from the steps the child reported as done.
struct Model
{
    // present[i][f]: packet i has its file in folder f.
    std::array<std::array<bool, kFolderCount>, kPacketCount> present{};
    // exported[f]: folder f holds the export file.
    std::array<bool, kFolderCount> exported{};
    // A mirror of the secure store, key by key. checkStore replaces it after each kill with what
    // the file holds, so the next round starts from the real state.
    QMap<QString, QString> store;
    // Starts as the order that runParent wrote and changes when a tick step is reported done or is
    // found on disk after a kill.
    QStringList ticked;
    // The PIN whose hash record was written last, by record.
    QHash<QString, QString> pinByRecord;
};

// The one step that was running when the child was killed.
struct InFlight
{
    Step step = Step::None;
    // Keeps its value after the step has ended, so it means something only while step is Save or
    // Delete.
    int packet = -1;
    // The order being written; it moves into the model at "D L" or when checkPreferences finds it
    // on disk.
    QStringList ticked;
    QString pin;
    // A store write or removal in progress (it may sit inside any step).
    bool storeOp = false;
    // Separate from the step because one step can contain several store operations: "B P", "B W",
    // "D W", "D P" leaves the PIN step open while the write inside it is already done.
    QString storeKey;
    std::optional<QString> storeValue; // none: a removal
};

struct Counts
{
    int kills = 0;
    int savesCompleted = 0;
    int deletesCompleted = 0;
    int exportsCompleted = 0;
    int storeWrites = 0;
    int tickWrites = 0;
    int pinChanges = 0;
    int filesChecked = 0;
    // Each temporary is counted in the round where it first appears, not again while it stays.
    int staleTemporariesSeen = 0;
    int staleTemporariesCleaned = 0;
    int emptyLockFiles = 0;
    int failures = 0;
};

class Harness
{
public:
    Harness(QString work, QList<Sample> samples, quint64 seed, int maxDelayUs)
        : m_work(std::move(work)), m_samples(std::move(samples)), m_folders(storageFolders(m_work)),
          m_exported(exportContent(m_samples)), m_rng(seed), m_maxDelayUs(maxDelayUs)
    {
        m_model.ticked = m_folders;
    }

    bool runRound();
    void finalCheck();
    const Counts& counts() const { return m_counts; }

private:
    void fail(const QString& what);
    void apply(const QByteArray& line, InFlight& flight, int& completed);
    void checkFolders(const InFlight& flight, bool wroteThisRound);
    void checkListing();
    void checkStore(const InFlight& flight);
    void checkPreferences(const InFlight& flight);
    void countLockFiles();
    bool wholePacket(int i, const QByteArray& bytes);

    QString m_work;
    QList<Sample> m_samples;
    QStringList m_folders;
    QByteArray m_exported;
    std::mt19937_64 m_rng;
    int m_maxDelayUs;
    Model m_model;
    Counts m_counts;
    int m_round = 0;
    int m_writesBefore = 0;
    QSet<QString> m_temporaries; // paths of temporaries found after the previous kill
    // Verdicts of wholePacket by file content, so the key derivation runs once for each distinct
    // content.
    QHash<QByteArray, bool> m_checkedContent;
    // Opened directly on the file, without the reporting wrapper. The path is taken at
    // construction, so isolate must have set the environment by then.
    JsonFileSecureStore m_store{Paths::secureStoreFile()};
};

// Counts and prints but does not stop the run, so one round can report several failures.
void Harness::fail(const QString& what)
{
    ++m_counts.failures;
    std::fprintf(stderr, "FAIL (round %d): %s\n", m_round, qPrintable(what));
}

void Harness::apply(const QByteArray& line, InFlight& flight, int& completed)
{
    const QList<QByteArray> parts = line.split(' ');
    const QByteArray kind = parts.value(0) + ' ' + parts.value(1);
    const int i = parts.value(2).toInt();
    if (kind == "B S" || kind == "B X") {
        flight.step = kind == "B S" ? Step::Save : Step::Delete;
        flight.packet = i;
    } else if (kind == "D S") {
        m_model.present[i].fill(true);
        flight.step = Step::None;
        ++m_counts.savesCompleted;
        ++completed;
    } else if (kind == "D X") {
        m_model.present[i].fill(false);
        flight.step = Step::None;
        ++m_counts.deletesCompleted;
        ++completed;
    } else if (kind == "B E") {
        flight.step = Step::Export;
    } else if (kind == "D E") {
        m_model.exported.fill(true);
        flight.step = Step::None;
        ++m_counts.exportsCompleted;
        ++completed;
    } else if (kind == "B P") {
        flight.step = Step::Pin;
        flight.pin = QString::fromLatin1(parts.value(2));
    } else if (kind == "D P") {
        flight.step = Step::None;
        ++m_counts.pinChanges;
        ++completed;
    } else if (kind == "B L") {
        flight.step = Step::Ticks;
        flight.ticked = unb64(parts.value(2)).split(QLatin1Char('\n'));
    } else if (kind == "D L") {
        m_model.ticked = flight.ticked;
        flight.step = Step::None;
        ++m_counts.tickWrites;
        ++completed;
    } else if (kind == "B W" || kind == "B R") {
        flight.storeOp = true;
        flight.storeKey = unb64(parts.value(2));
        flight.storeValue = kind == "B W" ? std::optional<QString>(unb64(parts.value(3))) : std::nullopt;
    } else if (kind == "D W" || kind == "D R") {
        if (flight.storeValue) {
            m_model.store.insert(flight.storeKey, *flight.storeValue);
            if (flight.step == Step::Pin && flight.storeKey == PinService::kHashKey) {
                m_model.pinByRecord.insert(*flight.storeValue, flight.pin);
            }
        } else {
            m_model.store.remove(flight.storeKey);
        }
        flight.storeOp = false;
        ++m_counts.storeWrites;
        ++completed;
    } else if (parts.value(0) == "E") {
        fail(QStringLiteral("the child's step %1 failed: %2")
                 .arg(QString::fromLatin1(parts.value(1)), unb64(parts.value(2))));
    } else if (line != "R") {
        fail(QStringLiteral("unexpected report \"%1\"").arg(QString::fromLatin1(line)));
    }
}

// Tells whether the bytes are a complete packet that matches its sample and opens with its
// password. A parse or decryption error counts as not whole and does not escape.
bool Harness::wholePacket(int i, const QByteArray& bytes)
{
    const auto cached = m_checkedContent.constFind(bytes);
    if (cached != m_checkedContent.constEnd()) {
        return *cached;
    }
    bool whole = false;
    try {
        const SeedPacket read = SeedPacket::fromJsonString(QString::fromUtf8(bytes));
        // Both sides are compared as serialised again, so the layout of the JSON in the file plays
        // no part. The slower decryption runs only when they match.
        whole = read.toJsonString() == m_samples[i].packet.toJsonString() &&
                Quarvelo::decryptBlocking(read, m_samples[i].password).startsWith(QStringLiteral("abandon"));
    } catch (const std::exception&) {
        whole = false;
    }
    m_checkedContent.insert(bytes, whole);
    return whole;
}

void Harness::checkFolders(const InFlight& flight, bool wroteThisRound)
{
    QSet<QString> temporaries;
    for (int f = 0; f < kFolderCount; ++f) {
        const QString folder = SeedsStorage::packetDir(m_folders[f]);
        const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        std::array<bool, kPacketCount> seen{};
        bool exportSeen = false;
        int packetFiles = 0;
        for (const QString& name : names) {
            const QString path = QDir(folder).filePath(name);
            if (name == kExportName) {
                exportSeen = true;
                ++m_counts.filesChecked;
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly) || file.readAll() != m_exported) {
                    fail(QStringLiteral("an export file that is not whole: %1").arg(path));
                }
                continue;
            }
            if (name.endsWith(QStringLiteral(".tmp"))) {
                temporaries.insert(path);
                if (SeedsStorage::isPacketFileName(name)) {
                    fail(QStringLiteral("a temporary counts as a packet file: %1").arg(path));
                }
                continue;
            }
            int which = -1;
            for (int i = 0; i < kPacketCount; ++i) {
                if (m_samples[i].fileName == name) {
                    which = i;
                }
            }
            if (which < 0) {
                fail(QStringLiteral("a file nobody saved: %1").arg(path));
                continue;
            }
            ++m_counts.filesChecked;
            ++packetFiles;
            seen[which] = true;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || !wholePacket(which, file.readAll())) {
                fail(QStringLiteral("a packet file that is not whole, or holds another packet: %1").arg(path));
            }
        }
        if (SeedsStorage::countSeedsInDir(m_folders[f]) != packetFiles) {
            fail(QStringLiteral("%1 counts %2 packet files, %3 are there")
                     .arg(folder)
                     .arg(SeedsStorage::countSeedsInDir(m_folders[f]))
                     .arg(packetFiles));
        }
        // An interrupted export only adds its file; a completed one left it everywhere, and nothing removes it.
        if (exportSeen != m_model.exported[f] && !(flight.step == Step::Export && exportSeen)) {
            fail(QStringLiteral("the export is %1 in %2, expected %3")
                     .arg(exportSeen ? QStringLiteral("present") : QStringLiteral("absent"), folder,
                          m_model.exported[f] ? QStringLiteral("present") : QStringLiteral("absent")));
        }
        m_model.exported[f] = exportSeen;
        for (int i = 0; i < kPacketCount; ++i) {
            const bool before = m_model.present[i][f];
            const bool interrupted = flight.packet == i && (flight.step == Step::Save || flight.step == Step::Delete);
            // An interrupted save only adds a file, an interrupted delete only removes one.
            const bool allowed = seen[i] == before || (interrupted && flight.step == Step::Save && seen[i]) ||
                                 (interrupted && flight.step == Step::Delete && !seen[i]);
            if (!allowed) {
                fail(QStringLiteral("packet %1 is %2 in %3, expected %4")
                         .arg(i)
                         .arg(seen[i] ? QStringLiteral("present") : QStringLiteral("absent"))
                         .arg(folder)
                         .arg(before ? QStringLiteral("present") : QStringLiteral("absent")));
            }
            m_model.present[i][f] = seen[i];
        }
    }

    // Temporaries found after the previous kill (of packet files and of the export) are gone once a later save or
    // export has completed, unless the interrupted write of this round is writing one under the same name again.
    for (const QString& path : std::as_const(m_temporaries)) {
        if (!temporaries.contains(path)) {
            ++m_counts.staleTemporariesCleaned;
            continue;
        }
        const QString name = QFileInfo(path).fileName();
        const bool rewritten =
            (flight.step == Step::Save && name == m_samples[flight.packet].fileName + QStringLiteral(".tmp")) ||
            (flight.step == Step::Export && name == kExportName + QStringLiteral(".tmp"));
        if (wroteThisRound && !rewritten) {
            fail(QStringLiteral("a stale temporary survived a completed write: %1").arg(path));
        }
    }
    for (const QString& path : std::as_const(temporaries)) {
        if (!m_temporaries.contains(path)) {
            ++m_counts.staleTemporariesSeen;
        }
    }
    m_temporaries = temporaries;
}

// Checks that SeedsStorage::loadAll lists each packet held by at least one folder, once, with
// exactly the folders that hold it.
void Harness::checkListing()
{
    QSet<QString> expected;
    QHash<QString, QStringList> expectedDirs;
    for (int i = 0; i < kPacketCount; ++i) {
        for (int f = 0; f < kFolderCount; ++f) {
            if (m_model.present[i][f]) {
                expected.insert(m_samples[i].packet.id());
                expectedDirs[m_samples[i].packet.id()] << m_folders[f];
            }
        }
    }
    const QList<SeedPacket> listed = SeedsStorage::loadAll();
    QSet<QString> ids;
    for (const SeedPacket& packet : listed) {
        ids.insert(packet.id());
        QStringList dirs = packet.sourceDirs();
        QStringList wanted = expectedDirs.value(packet.id());
        // Both lists are sorted because the order of the ticked folders changes during the run and
        // does not matter here.
        dirs.sort();
        wanted.sort();
        if (dirs != wanted) {
            fail(QStringLiteral("the listing finds %1 in %2 folders, %3 hold it")
                     .arg(packet.id())
                     .arg(dirs.size())
                     .arg(wanted.size()));
        }
    }
    // The set alone would hide a packet listed twice, so the length is compared as well: 6 entries
    // with 5 different ids fail.
    if (ids != expected || listed.size() != expected.size()) {
        fail(QStringLiteral("the listing holds %1 packets, %2 were saved and not deleted")
                 .arg(listed.size())
                 .arg(expected.size()));
    }
}

void Harness::checkStore(const InFlight& flight)
{
    QMap<QString, QString> actual;
    try {
        actual = m_store.readAll();
    } catch (const SecureStoreError& e) {
        fail(QStringLiteral("the secure store cannot be read: %1").arg(QString::fromUtf8(e.what())));
        // The model keeps its last known state, as there is nothing to replace it with.
        return;
    }
    // Becomes the state as if the interrupted operation had gone through; with none open it equals
    // the state before.
    QMap<QString, QString> after = m_model.store;
    if (flight.storeOp) {
        if (flight.storeValue) {
            after.insert(flight.storeKey, *flight.storeValue);
        } else {
            after.remove(flight.storeKey);
        }
    }
    // The whole maps are compared, so a lost, extra or altered entry under another key fails too.
    if (actual != m_model.store && actual != after) {
        fail(QStringLiteral("the secure store holds %1 entries, neither the state before nor after the interrupted "
                            "write (%2 / %3 entries)")
                 .arg(actual.size())
                 .arg(m_model.store.size())
                 .arg(after.size()));
    }
    // The record may have reached the disk although the kill came before "D W". apply did not see
    // that line, so the PIN is noted here; otherwise finalCheck would find a record without a PIN.
    if (actual == after && flight.storeOp && flight.storeValue && flight.step == Step::Pin &&
        flight.storeKey == PinService::kHashKey) {
        m_model.pinByRecord.insert(*flight.storeValue, flight.pin);
    }
    m_model.store = actual;
}

void Harness::checkPreferences(const InFlight& flight)
{
    const Preferences prefs;
    // A missing list makes both comparisons below false and is therefore a failure.
    const std::optional<QStringList> ticked = prefs.getStringList(kSelectedKey);
    const bool before = ticked && *ticked == m_model.ticked;
    const bool after = ticked && flight.step == Step::Ticks && *ticked == flight.ticked;
    if (!before && !after) {
        fail(QStringLiteral("the ticked folders read as neither the state before nor after the interrupted write"));
    }
    if (!prefs.getBool(kMigratedKey).value_or(false)) {
        fail(QStringLiteral("the preferences lost a key the child never writes"));
    }
    if (ticked) {
        m_model.ticked = *ticked;
    }
}

// The secure store and the preferences lock their files with Qt's lock files. A kill between the creation of one and
// the writing of its owner leaves an empty lock that the next writer takes for a live one until it is old enough;
// that stalls writes (no data is at stake), so it is counted and printed rather than failed.
void Harness::countLockFiles()
{
    for (const QString& file : {Paths::secureStoreFile(), Paths::preferencesFile()}) {
        const QFileInfo lock(file + QStringLiteral(".lock"));
        // Only an empty lock counts; one that already names its owner is passed over.
        if (lock.exists() && lock.size() == 0) {
            ++m_counts.emptyLockFiles;
        }
    }
}

bool Harness::runRound()
{
    ++m_round;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        fail(QStringLiteral("no pipe"));
        return false;
    }
    const quint64 childSeed = m_rng();
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray seedText = QByteArray::number(childSeed);
    const QByteArray workText = QFile::encodeName(m_work);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], kChildPipeFd); // dup2 clears close-on-exec on the copy
        const char* argv[] = {self.constData(), "--child", workText.constData(), seedText.constData(), nullptr};
        ::execv(self.constData(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        fail(QStringLiteral("no child"));
        return false;
    }

    InFlight flight;
    int completed = 0;
    QByteArray pending;
    bool ready = false;
    bool open = true;
    const int delayUs = std::uniform_int_distribution<int>(0, m_maxDelayUs)(m_rng);
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    const auto takeLines = [&] {
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line == "R" && !ready) {
                ready = true;
                deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(delayUs);
            }
            apply(line, flight, completed);
        }
    };
    // Read what the child reports until the kill moment (counted from its start-up being done).
    while (open) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            break;
        }
        const int waitMs =
            ready ? int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) : 10000;
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, waitMs) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                open = false;
            } else {
                pending.append(buffer, n);
                takeLines();
            }
        } else if (!ready) {
            break; // a child that never gets ready is killed and reported below
        }
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Whatever the child wrote before it died is still in the pipe.
    while (open) {
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        pending.append(buffer, n);
    }
    takeLines();
    ::close(fds[0]);
    if (!ready) {
        fail(QStringLiteral("the child never got ready"));
    }
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
        fail(QStringLiteral("the child ended by itself (status %1)").arg(status));
    }
    ++m_counts.kills;

    const int writes = m_counts.savesCompleted + m_counts.exportsCompleted;
    const bool wroteThisRound = writes != m_writesBefore;
    m_writesBefore = writes;
    checkFolders(flight, wroteThisRound);
    checkListing();
    checkStore(flight);
    checkPreferences(flight);
    countLockFiles();
    return true;
}

void Harness::finalCheck()
{
    // The PIN whose record the store holds still opens the lock.
    const std::optional<QString> record = m_model.store.value(PinService::kHashKey);
    // Without a record no PIN is in force, and there is nothing to try.
    if (m_model.store.contains(PinService::kHashKey)) {
        // An unknown record gives an empty PIN, which the test below treats as a failure.
        const QString pin = m_model.pinByRecord.value(*record);
        // verifyPin works on the installed store, so the harness's own is put in place for the
        // call and taken out again before the harness, which owns it, goes away.
        setSecureStoreForTesting(&m_store);
        if (pin.isEmpty() || !PinService::verifyPin(pin)) {
            fail(QStringLiteral("the stored PIN record matches no PIN the child set"));
        }
        setSecureStoreForTesting(nullptr);
    }
}

int runParent(int kills, quint64 seed, int maxDelayUs)
{
    const QString work = qEnvironmentVariable("QUARVEL_HARNESS_WORK");
    for (const QString& folder : storageFolders(work)) {
        QDir().mkpath(folder);
    }
    const QList<Sample> samples = makeSamples(work);
    if (samples.size() != kPacketCount) {
        std::fprintf(stderr, "cannot prepare the packets in %s\n", qPrintable(work));
        return 2;
    }
    Preferences prefs;
    prefs.setBool(kMigratedKey, true);
    prefs.setStringList(kSelectedKey, storageFolders(work));

    std::printf("kill harness: %d kills, seed %llu, kill moments up to %d us after start-up\n", kills,
                static_cast<unsigned long long>(seed), maxDelayUs);
    std::fflush(stdout);
    Harness harness(work, samples, seed, maxDelayUs);
    for (int k = 0; k < kills; ++k) {
        if (!harness.runRound()) {
            break;
        }
    }
    harness.finalCheck();
    const Counts& c = harness.counts();
    std::printf("kills %d, saves completed %d, deletes completed %d, exports completed %d, store writes %d, tick "
                "writes %d, PIN changes %d, files checked %d, stale temporaries seen %d and cleaned %d, empty lock "
                "files after a kill %d, failures %d\n",
                c.kills, c.savesCompleted, c.deletesCompleted, c.exportsCompleted, c.storeWrites, c.tickWrites,
                c.pinChanges, c.filesChecked, c.staleTemporariesSeen, c.staleTemporariesCleaned, c.emptyLockFiles,
                c.failures);
    return c.failures == 0 && c.kills == kills ? 0 : 1;
}

// Points HOME and the XDG folders into the work folder, so that parent and children share one set of preferences,
// secure store and Documents, none of them the user's.
void isolate(const QString& work)
{
    // Must run before any path is worked out. The children inherit these variables through execv
    // and so need no call of their own.
    qputenv("QUARVEL_HARNESS_WORK", work.toUtf8());
    qputenv("HOME", work.toUtf8());
    qputenv("XDG_CONFIG_HOME", (work + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (work + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (work + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_STATE_HOME", (work + QStringLiteral("/.local/state")).toUtf8());
    // Settings from the caller's environment could still point to the user's real folders, so they
    // are removed.
    qunsetenv("XDG_DOCUMENTS_DIR");
    qunsetenv("XDG_DOWNLOAD_DIR");
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the option loop, which would reject "--child" with the usage text.
    if (argc == 4 && std::string_view(argv[1]) == "--child") {
        QCoreApplication app(argc, argv);
        Paths::initApplicationIdentity();
        return runChild(QFile::decodeName(argv[2]), std::strtoull(argv[3], nullptr, 10));
    }

    // A value that is not a number reads as 0, which the check for kills below 1 turns away; the
    // same holds for --kills.
    int kills =
        qEnvironmentVariableIsSet("QUARVEL_KILLS") ? qEnvironmentVariableIntValue("QUARVEL_KILLS") : kDefaultKills;
    // Used only when no --seed is given; runParent prints whichever applies.
    quint64 seed = std::random_device{}();
    int maxDelayUs = 100000;
    bool keep = false;
    for (int a = 1; a + 1 < argc; a += 2) {
        const std::string_view option(argv[a]);
        if (option == "--kills") {
            kills = std::atoi(argv[a + 1]);
        } else if (option == "--seed") {
            seed = std::strtoull(argv[a + 1], nullptr, 10);
        } else if (option == "--keep") {
            keep = std::string_view(argv[a + 1]) == "1";
        } else if (option == "--max-delay-us") {
            maxDelayUs = std::atoi(argv[a + 1]);
        } else {
            std::fprintf(stderr, "usage: %s [--kills N] [--seed S] [--max-delay-us U] [--keep 1]\n", argv[0]);
            return 2;
        }
    }
    // Removed with its content when main returns, after the last check, unless --keep 1 is given.
    QTemporaryDir work;
    if (!work.isValid() || kills < 1 || maxDelayUs < 0) {
        std::fprintf(stderr, "usage: %s [--kills N] [--seed S] [--max-delay-us U] [--keep 1]\n", argv[0]);
        return 2;
    }
    if (keep) {
        work.setAutoRemove(false);
        std::printf("work folder kept: %s\n", qPrintable(work.path()));
    }
    // Comes before the application object and Paths are set up, so that both start with the
    // redirected folders.
    isolate(work.path());
    QCoreApplication app(argc, argv);
    Paths::initApplicationIdentity();
    return runParent(kills, seed, maxDelayUs);
}
