#include "services/seeds_storage.h"

#include "platform/atomic_file.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "platform/preferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

namespace {

const QString kSelectedKey = QStringLiteral("storage_selected_paths");
const QString kLegacyKey = QStringLiteral("seed_packets");
const QString kMigratedKey = QStringLiteral("storage_migrated_v2");

// The name part of packet file names is cut to this many characters, so that a long label never makes a name the
// file system refuses (which would leave the packet saved nowhere).
constexpr qsizetype kMaxNamePartLength = 64;
// A packet file is a few hundred bytes; anything far larger is not one and is not read into memory.
constexpr qint64 kMaxPacketFileSize = 16 * 1024 * 1024;
// Different packets whose names collide get "_2", "_3", ... before ".json"; this bounds the search.
constexpr int kMaxNameVariants = 1000;

std::mutex g_overrideMutex;
std::optional<QStringList> g_dirsOverride;

bool isAsciiWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

bool isAsciiAlnum(QChar c)
{
    return isAsciiWordChar(c) && c != QLatin1Char('_');
}

QString namePart(const QString& label)
{
    const QString lower = label.toLower();
    QString out;
    out.reserve(lower.size());
    for (const QChar c : lower) {
        const QChar mapped = isAsciiWordChar(c) ? c : QLatin1Char('_');
        if (mapped == QLatin1Char('_') && out.endsWith(QLatin1Char('_'))) {
            continue;
        }
        out += mapped;
    }
    auto trimUnderscores = [](QString& s) {
        while (s.startsWith(QLatin1Char('_'))) {
            s.remove(0, 1);
        }
        while (s.endsWith(QLatin1Char('_'))) {
            s.chop(1);
        }
    };
    trimUnderscores(out);
    if (out.size() > kMaxNamePartLength) {
        out.truncate(kMaxNamePartLength);
        trimUnderscores(out);
    }
    return out.isEmpty() ? QStringLiteral("seed") : out;
}

QString identifierPart(const QString& id)
{
    QString out;
    for (const QChar c : id) {
        if (isAsciiWordChar(c)) {
            out += c;
        }
    }
    if (out.size() < 8) {
        return out.leftJustified(8, QLatin1Char('0'));
    }
    return out.left(8);
}

// Reads one packet file; none when it cannot be read or is not a packet.
std::optional<SeedPacket> readPacketFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const qint64 size = file.size();
    if (size > kMaxPacketFileSize) {
        return std::nullopt;
    }
    // One byte more than announced tells a file that grew while being read from one that did not.
    const QByteArray bytes = file.read(size + 1);
    if (bytes.size() > kMaxPacketFileSize) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    try {
        return SeedPacket::fromJson(doc.object());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The plain files directly in a folder (no sub-folders, no recursion); empty when it cannot be listed.
QStringList plainFiles(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
}

// Makes sure the packet folder of storageDir exists. The storage folder itself must exist: a removed drive or a
// deleted folder is a failure, never silently recreated elsewhere.
QString ensurePacketDir(const QString& storageDir)
{
    const QString target = SeedsStorage::packetDir(storageDir);
    if (target.isEmpty()) {
        throw std::runtime_error("empty storage folder");
    }
    if (!QFileInfo(storageDir).isDir()) {
        throw std::runtime_error(QStringLiteral("%1: folder not found").arg(storageDir).toStdString());
    }
    if (!QFileInfo(target).isDir() && !QDir().mkpath(target)) {
        throw std::runtime_error(QStringLiteral("%1: cannot create folder").arg(target).toStdString());
    }
    return target;
}

bool occupied(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The name under which packet is written in packetFolder: its own name when free or holding the same packet (same
// "Id"); otherwise the first "_2", "_3", ... variant that is free or holds the same packet. A different packet's
// file is never replaced.
QString chooseFileName(const QString& packetFolder, const QString& baseName, const QString& id)
{
    const QDir dir(packetFolder);
    const QString stem = baseName.chopped(5); // without ".json"
    for (int k = 1; k <= kMaxNameVariants; ++k) {
        const QString name = k == 1 ? baseName : stem + QLatin1Char('_') + QString::number(k) + QStringLiteral(".json");
        const QString path = dir.filePath(name);
        if (!occupied(path)) {
            return name;
        }
        if (QFileInfo(path).isFile()) {
            const std::optional<SeedPacket> existing = readPacketFile(path);
            if (existing && existing->id() == id) {
                return name;
            }
        }
    }
    throw std::runtime_error(QStringLiteral("%1: no free file name for %2").arg(packetFolder, baseName).toStdString());
}

// The one loop of every write into storage folders: each folder in order, the packet folder made when missing, the
// file written atomically under the name chosen for that packet folder. A folder that fails is counted, its error
// kept as the last one, and the next folder follows.
SeedsStorage::LocationWrites writeEach(const QByteArray& content, const QStringList& dirs,
                                       const std::function<QString(const QString& packetFolder)>& nameIn)
{
    SeedsStorage::LocationWrites result;
    for (const QString& dir : dirs) {
        try {
            const QString target = ensurePacketDir(dir);
            const QString path = QDir(target).filePath(nameIn(target));
            AtomicFile::write(path, content);
            ++result.saved;
            result.paths << path;
        } catch (const std::exception& e) {
            ++result.failed;
            result.lastError = QString::fromUtf8(e.what());
        }
    }
    return result;
}

} // namespace

StorageWriteException::StorageWriteException(const QString& lastError)
    : std::runtime_error((QStringLiteral("Failed to save seed to any storage location. ") + lastError).toStdString())
{
}

PartialStorageWriteException::PartialStorageWriteException(int savedCount, int failedCount, const QString& lastError)
    : std::runtime_error(QStringLiteral("Saved to %1 of %2 locations. %3")
                             .arg(savedCount)
                             .arg(savedCount + failedCount)
                             .arg(lastError)
                             .toStdString()),
      m_savedCount(savedCount), m_failedCount(failedCount), m_lastError(lastError)
{
}

QStringList SeedsStorage::getSelectedDirs()
{
    if (std::optional<QStringList> override = dirsOverride()) {
        return *override;
    }
    const std::optional<QStringList> stored = Preferences().getStringList(kSelectedKey);
    if (stored && !stored->isEmpty()) {
        return *stored;
    }
    const QString documents = Paths::documentsDir();
    if (documents.isEmpty()) {
        return {};
    }
    return {QDir::toNativeSeparators(documents)};
}

bool SeedsStorage::hasExplicitDirs()
{
    if (dirsOverride()) {
        return true;
    }
    const std::optional<QStringList> stored = Preferences().getStringList(kSelectedKey);
    return stored && !stored->isEmpty();
}

void SeedsStorage::setDirsOverride(const QStringList& dirs)
{
    const std::lock_guard<std::mutex> lock(g_overrideMutex);
    if (dirs.isEmpty()) {
        g_dirsOverride.reset();
    } else {
        g_dirsOverride = dirs;
    }
}

void SeedsStorage::clearDirsOverride()
{
    const std::lock_guard<std::mutex> lock(g_overrideMutex);
    g_dirsOverride.reset();
}

std::optional<QStringList> SeedsStorage::dirsOverride()
{
    const std::lock_guard<std::mutex> lock(g_overrideMutex);
    return g_dirsOverride;
}

void SeedsStorage::save(const SeedPacket& packet)
{
    writeToFiles(packet, getSelectedDirs());
}

void SeedsStorage::writeToFiles(const SeedPacket& packet, const QStringList& dirs)
{
    const QString baseName = filename(packet); // may throw before any folder is touched
    // Temporaries of packet files that a crash or a kill left behind are older than this save; they go first.
    const qint64 startedMs = QDateTime::currentMSecsSinceEpoch();
    const LocationWrites tally = writeEach(packet.toJsonString().toUtf8(), dirs, [&](const QString& packetFolder) {
        AtomicFile::removeStaleTemporaries(packetFolder, &SeedsStorage::isPacketFileName, startedMs);
        return chooseFileName(packetFolder, baseName, packet.id());
    });
    if (tally.saved == 0 && !dirs.isEmpty()) {
        throw StorageWriteException(tally.lastError);
    }
    if (tally.failed > 0) {
        throw PartialStorageWriteException(tally.saved, tally.failed, tally.lastError);
    }
}

QString SeedsStorage::fileTimeStamp(const QString& isoUtc)
{
    static const QRegularExpression fraction(QStringLiteral("\\.[0-9]*Z?$"));
    QString text = isoUtc;
    text.remove(QLatin1Char('-'));
    text.remove(QLatin1Char(':'));
    text.remove(fraction);
    if (text.size() < 15) {
        return QString();
    }
    text.truncate(15);
    // Normal times are digits and "T"; anything else that an imported packet carries must not reach a file name.
    for (QChar& c : text) {
        if (!isAsciiAlnum(c)) {
            c = QLatin1Char('_');
        }
    }
    return text;
}

QString SeedsStorage::filename(const SeedPacket& packet)
{
    const QString time = fileTimeStamp(packet.createdUtc());
    if (time.isEmpty()) {
        throw SeedFileNameError(QStringLiteral("Cannot name the seed file: invalid creation time \"%1\"")
                                    .arg(packet.createdUtc())
                                    .toStdString());
    }
    return QStringLiteral("seed_") + namePart(packet.label()) + QLatin1Char('_') + time + QLatin1Char('_') +
           identifierPart(packet.id()) + QStringLiteral(".json");
}

bool SeedsStorage::isPacketFileName(const QString& name)
{
    return name.startsWith(QStringLiteral("seed_")) && name.endsWith(QStringLiteral(".json"));
}

namespace {
// The packet folder under storageDir with the given separator; a root that already ends in it is not doubled.
QString joinPacketDir(const QString& storageDir, QChar separator)
{
    if (storageDir.isEmpty()) {
        return QString();
    }
    const QString base = storageDir.endsWith(separator) ? storageDir : storageDir + separator;
    return base + Drives::packetFolderName();
}
} // namespace

QString SeedsStorage::windowsPacketDir(const QString& storageDir)
{
    return joinPacketDir(storageDir, QLatin1Char('\\'));
}

QString SeedsStorage::posixPacketDir(const QString& storageDir)
{
    return joinPacketDir(storageDir, QLatin1Char('/'));
}

QString SeedsStorage::packetDir(const QString& storageDir)
{
#ifdef Q_OS_WIN
    return windowsPacketDir(QDir::toNativeSeparators(storageDir));
#else
    return posixPacketDir(storageDir);
#endif
}

bool SeedsStorage::isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) {
        return false;
    }
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20 ||
            c.unicode() == 0x7f) {
            return false;
        }
    }
    return true;
}

SeedsStorage::LocationWrites SeedsStorage::writeToLocations(const QByteArray& content, const QString& fileName,
                                                            const QStringList& dirs)
{
    if (!isPlainFileName(fileName)) {
        throw std::invalid_argument("not a plain file name");
    }
    return writeEach(content, dirs, [&](const QString&) { return fileName; });
}

QStringList SeedsStorage::additionalScanDirs()
{
    QStringList out;
    auto addOnce = [&out](const QString& path) {
        if (!path.isEmpty() && !out.contains(path)) {
            out << path;
        }
    };
    addOnce(QDir::toNativeSeparators(Paths::documentsDir()));
    addOnce(QDir::toNativeSeparators(Paths::downloadsDir()));
    const DriveProbeFn probe = Drives::currentProbe();
    const auto timeout = Drives::currentProbeTimeout();
    for (const DriveRoot& root : Drives::provider().roots({})) {
        const std::optional<DriveProbe> found = Drives::probeWithTimeout(probe, root.path, timeout);
        if (found && found->exists && found->hasPacketDir) {
            addOnce(root.path);
        }
    }
    return out;
}

QStringList SeedsStorage::scanDirs()
{
    QStringList list = getSelectedDirs();
    for (const QString& dir : additionalScanDirs()) {
        if (!list.contains(dir)) {
            list << dir;
        }
    }
    return list;
}

QList<SeedPacket> SeedsStorage::loadAll()
{
    try {
        migrateIfNeeded();
    } catch (const std::exception&) {
        // A preferences store that cannot be written leaves the migration for the next start; listing goes on.
    }

    struct Entry
    {
        SeedPacket packet;
        QString dir;
        QStringList dirs;
    };
    std::vector<Entry> entries;
    QHash<QString, size_t> indexById;

    for (const QString& dir : scanDirs()) {
        const QString folder = packetDir(dir);
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            continue;
        }
        const QDir packetFolder(folder);
        for (const QString& name : plainFiles(folder)) {
            if (!isPacketFileName(name)) {
                continue;
            }
            std::optional<SeedPacket> packet = readPacketFile(packetFolder.filePath(name));
            if (!packet) {
                continue;
            }
            const auto found = indexById.constFind(packet->id());
            if (found == indexById.constEnd()) {
                indexById.insert(packet->id(), entries.size());
                entries.push_back(Entry{std::move(*packet), dir, QStringList{dir}});
            } else if (!entries[*found].dirs.contains(dir)) {
                entries[*found].dirs << dir;
            }
        }
    }

    QList<SeedPacket> out;
    out.reserve(static_cast<qsizetype>(entries.size()));
    for (const Entry& entry : entries) {
        out << entry.packet.withSources(entry.dir, entry.dirs);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const SeedPacket& a, const SeedPacket& b) { return a.createdUtc() > b.createdUtc(); });
    return out;
}

QFuture<QList<SeedPacket>> SeedsStorage::loadAllAsync()
{
    return QtConcurrent::run([] { return loadAll(); });
}

bool SeedsStorage::deleteSeed(const QString& id)
{
    int removed = 0;
    int failed = 0;
    for (const QString& dir : scanDirs()) {
        const QString folder = packetDir(dir);
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            continue;
        }
        const QDir packetFolder(folder);
        for (const QString& name : plainFiles(folder)) {
            if (!name.endsWith(QStringLiteral(".json"))) {
                continue;
            }
            const QString path = packetFolder.filePath(name);
            const std::optional<SeedPacket> packet = readPacketFile(path);
            if (!packet || packet->id() != id) {
                continue;
            }
            if (QFile::remove(path)) {
                ++removed;
            } else {
                ++failed;
            }
        }
    }
    return removed >= 1 && failed == 0;
}

int SeedsStorage::countSeedsInDir(const QString& dir)
{
    const QString folder = packetDir(dir);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        return 0;
    }
    const QStringList names = plainFiles(folder);
    return static_cast<int>(std::count_if(names.begin(), names.end(), &SeedsStorage::isPacketFileName));
}

void SeedsStorage::migrateIfNeeded()
{
    Preferences prefs;
    if (prefs.getBool(kMigratedKey, false)) {
        return;
    }
    const QStringList entries = prefs.getStringList(kLegacyKey).value_or(QStringList());
    // Entries that hold a packet which could not be written to any folder stay in "seed_packets": they are the
    // only copy of that seed. Entries that are no packet at all are dropped.
    QStringList kept;
    bool retryLater = false;
    if (!entries.isEmpty()) {
        const QStringList dirs = getSelectedDirs();
        if (dirs.isEmpty()) {
            // Nowhere to write yet: everything stays for the next run.
            return;
        }
        for (const QString& entry : entries) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(entry.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError || !doc.isObject()) {
                continue;
            }
            std::optional<SeedPacket> packet;
            try {
                packet = SeedPacket::fromJson(doc.object());
            } catch (const std::exception&) {
                continue;
            }
            try {
                writeToFiles(*packet, dirs);
            } catch (const PartialStorageWriteException&) {
                // Written somewhere: migrated.
            } catch (const StorageWriteException&) {
                kept << entry;
                retryLater = true;
            } catch (const std::exception&) {
                // The packet cannot be named (its creation time is unusable): kept, though no folder will take it.
                kept << entry;
            }
        }
        if (kept.isEmpty()) {
            prefs.remove(kLegacyKey);
        } else {
            prefs.setStringList(kLegacyKey, kept);
        }
    }
    if (!retryLater) {
        prefs.setBool(kMigratedKey, true);
    }
}
