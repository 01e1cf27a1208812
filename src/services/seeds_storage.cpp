#include "services/seeds_storage.h"

#include "l10n/app_strings.h"
#include "models/packet_codecs.h"
#include "models/packet_list_reader.h"

#include "platform/atomic_file.h"
#include "platform/drives.h"
#include "platform/heap_trim.h"
#include "platform/packet_folder.h"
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
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

namespace {

const QString kSelectedKey = QStringLiteral("storage_selected_paths");
const QString kLegacyKey = QStringLiteral("seed_packets");
const QString kMigratedKey = QStringLiteral("storage_migrated_v2");

// The name part of packet file names is cut to this many characters, so that a long label never makes a name the
// file system refuses (which would leave the packet saved nowhere).
constexpr qsizetype kMaxNamePartLength = 64;
// Different packets whose names collide get "_2", "_3", ... before ".json"; this bounds the search.
constexpr int kMaxNameVariants = 1000;

std::mutex g_overrideMutex;
std::optional<QStringList> g_dirsOverride;
std::atomic<qint64> g_quietLimitMs{SeedsStorage::kFolderQuietLimit.count()};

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

// A packet from the bytes of a packet file; none when they are not one.
// A packet from the bytes of a packet file, or why they are none.
struct ParsedFile
{
    std::optional<SeedPacket> packet;
    QString error;
};

ParsedFile parsePacketFile(const QByteArray& bytes)
{
    // A packet file as Quarvel writes it is read straight into its packet; anything else goes through Qt's JSON
    // reader, which then decides. The quick reader also takes an array, which is no packet file: only an object is
    // given to it.
    const auto start = std::find_if(bytes.cbegin(), bytes.cend(),
                                    [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });
    if (start != bytes.cend() && *start == '{' && QByteArrayView(bytes).isValidUtf8()) {
        if (std::optional<QList<SeedPacket>> quick = PacketListReader::read(bytes); quick && quick->size() == 1) {
            return {std::move(quick->first()), QString()};
        }
    }
    // Every other reader takes the same text the same way: strict UTF-8, a byte-order mark dropped, and every line
    // break removed before the JSON is read (SeedPacket::fromQrPayload).
    const std::optional<QString> text = PacketCodecs::decodeUtf8(bytes);
    if (!text) {
        return {std::nullopt, AppStrings::t("packet_not_utf8")};
    }
    try {
        return {SeedPacket::fromQrPayload(*text), QString()};
    } catch (const std::exception& e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}

std::optional<SeedPacket> parsePacket(const QByteArray& bytes)
{
    return parsePacketFile(bytes).packet;
}

bool hasPacketName(const QByteArray& name)
{
    return name.startsWith("seed_") && name.endsWith(".json");
}

// Work run on a thread of its own, whose result is awaited as long as the work keeps making progress (it ticks the
// counter it is given). A folder on a drive that stops answering blocks its thread in the system, not the caller:
// after the quiet limit without a tick the caller goes on without the result, and the thread ends on its own
// whenever the system lets it go, holding only its own copies.
template <typename T> class WatchedJob
{
public:
    explicit WatchedJob(std::function<T(std::atomic<quint64>& progress)> work) : m_shared(std::make_shared<Shared>())
    {
        try {
            std::thread([shared = m_shared, work = std::move(work)]() {
                std::optional<T> value;
                try {
                    value = work(shared->progress);
                } catch (...) {
                    // A folder that fails as a whole gives nothing, like one that cannot be opened.
                }
                const std::lock_guard<std::mutex> lock(shared->mutex);
                shared->result = std::move(value);
                shared->finished = true;
                shared->done.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            // No thread: the job gives nothing.
            m_shared->finished = true;
        }
    }

    // The result; none when the work failed or stayed silent for quietLimit.
    std::optional<T> await(std::chrono::milliseconds quietLimit)
    {
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        quint64 seen = m_shared->progress.load();
        while (!m_shared->done.wait_for(lock, quietLimit, [this] { return m_shared->finished; })) {
            const quint64 now = m_shared->progress.load();
            if (now == seen) {
                return std::nullopt;
            }
            seen = now;
        }
        return std::move(m_shared->result);
    }

private:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable done;
        std::atomic<quint64> progress{0};
        std::optional<T> result;
        bool finished = false;
    };
    std::shared_ptr<Shared> m_shared;
};

template <typename T>
std::optional<T> runWatched(std::function<T(std::atomic<quint64>& progress)> work, std::chrono::milliseconds quietLimit)
{
    return WatchedJob<T>(std::move(work)).await(quietLimit);
}

std::chrono::milliseconds quietLimit()
{
    return std::chrono::milliseconds(g_quietLimitMs.load());
}

// The packets of one packet folder, in listing order, and its packet files that hold none; or why the folder was
// refused.
struct FolderScan
{
    std::vector<SeedPacket> packets;
    QList<SeedsStorage::UnreadableFile> unreadable;
    QString refusal;
};

FolderScan scanPackets(const QString& packetFolderPath, std::atomic<quint64>& progress)
{
    FolderScan out;
    const std::unique_ptr<PacketFolder> folder = PacketFolder::open(packetFolderPath, PacketFolder::Mode::Existing);
    if (!folder->isOpen()) {
        out.refusal = folder->refusal();
        return out;
    }
    const PacketFolder::Listing listing = folder->listFiles([&progress] { ++progress; });
    ++progress;
    out.packets.reserve(static_cast<size_t>(listing.names.size()));
    const QDir dir(packetFolderPath);
    for (const QByteArray& name : listing.names) {
        if (!hasPacketName(name)) {
            continue;
        }
        const std::optional<PacketFolder::FileRead> read = folder->read(name);
        ++progress;
        if (!read) {
            out.unreadable.push_back(
                {dir.filePath(QFile::decodeName(name)),
                 AppStrings::t("packet_file_not_read",
                               {{QStringLiteral("max"), QString::number(PacketFolder::kMaxFileBytes / 1024)}})});
            continue;
        }
        ParsedFile parsed = parsePacketFile(read->bytes);
        if (parsed.packet) {
            out.packets.push_back(std::move(*parsed.packet));
        } else {
            out.unreadable.push_back({dir.filePath(QFile::decodeName(name)), std::move(parsed.error)});
        }
    }
    return out;
}

struct Removals
{
    int removed = 0;
    int failed = 0;
};

// Removes every ".json" file of one packet folder whose packet has exactly this "Id".
Removals removePackets(const QString& packetFolderPath, const QString& id, std::atomic<quint64>& progress)
{
    // A file replaced between its reading and its removal is read again, a few times at most.
    constexpr int kAttempts = 3;
    Removals out;
    // A refused folder holds no copy the listing shows, and nothing in it is touched.
    const std::unique_ptr<PacketFolder> opened = PacketFolder::open(packetFolderPath, PacketFolder::Mode::Existing);
    const PacketFolder& folder = *opened;
    if (!folder.isOpen()) {
        return out;
    }
    const PacketFolder::Listing listing = folder.listFiles([&progress] { ++progress; });
    ++progress;
    for (const QByteArray& name : listing.names) {
        if (!name.endsWith(".json")) {
            continue;
        }
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const std::optional<PacketFolder::FileRead> read = folder.read(name);
            ++progress;
            if (!read) {
                break;
            }
            const std::optional<SeedPacket> packet = parsePacket(read->bytes);
            if (!packet || packet->id() != id) {
                break;
            }
            const PacketFolder::Removal removal = folder.removeIfUnchanged(name, *read);
            if (removal == PacketFolder::Removal::Removed) {
                ++out.removed;
                break;
            }
            if (removal == PacketFolder::Removal::Failed || attempt + 1 == kAttempts) {
                ++out.failed;
                break;
            }
        }
    }
    return out;
}

// The packet folder of storageDir opened for writing, created when missing. The storage folder itself must exist: a
// removed drive or a deleted folder is a failure, never silently recreated elsewhere. A packet folder that is a link,
// belongs to another user or is reached through another user's link is refused, and the error names it.
std::unique_ptr<PacketFolder> openForWriting(const QString& storageDir)
{
    const QString target = SeedsStorage::packetDir(storageDir);
    if (target.isEmpty()) {
        throw std::runtime_error("empty storage folder");
    }
    if (!QFileInfo(storageDir).isDir()) {
        throw std::runtime_error(QStringLiteral("%1: folder not found").arg(storageDir).toStdString());
    }
    std::unique_ptr<PacketFolder> folder = PacketFolder::open(target, PacketFolder::Mode::CreateMissing);
    if (!folder->refusal().isEmpty()) {
        throw std::runtime_error(folder->refusal().toStdString());
    }
    if (!folder->isOpen()) {
        throw std::runtime_error(QStringLiteral("%1: cannot create folder").arg(target).toStdString());
    }
    return folder;
}

// The names Quarvel writes into packet folders: packet files, export files and paper-backup sheets. Their
// temporaries, left behind by a write that was killed, are removed by the next write into that folder.
bool isWrittenFileName(const QString& name)
{
    if (SeedsStorage::isPacketFileName(name)) {
        return true;
    }
    if (!name.startsWith(QStringLiteral("quarvel_"))) {
        return false;
    }
    for (const char* extension : {".json", ".qvv1", ".pdf", ".html"}) {
        if (name.endsWith(QLatin1String(extension))) {
            return true;
        }
    }
    return false;
}

// The name under which packet is written in folder: its own name when free or holding the same packet (same "Id");
// otherwise the first "_2", "_3", ... variant that is free or holds the same packet. A different packet's file is
// never replaced.
QString chooseFileName(const PacketFolder& folder, const QString& baseName, const QString& id)
{
    const QString stem = baseName.chopped(5); // without ".json"
    for (int k = 1; k <= kMaxNameVariants; ++k) {
        const QString name = k == 1 ? baseName : stem + QLatin1Char('_') + QString::number(k) + QStringLiteral(".json");
        const QByteArray encoded = QFile::encodeName(name);
        if (!folder.hasEntry(encoded)) {
            return name;
        }
        if (const std::optional<PacketFolder::FileRead> read = folder.read(encoded)) {
            const std::optional<SeedPacket> existing = parsePacket(read->bytes);
            if (existing && existing->id() == id) {
                return name;
            }
        }
    }
    throw std::runtime_error(QStringLiteral("%1: no free file name for %2").arg(folder.path(), baseName).toStdString());
}

// The one loop of every write into storage folders: each folder in order, the packet folder opened (made when
// missing), the temporaries that killed writes left there removed, and the file written atomically under the name
// chosen for that packet folder. A batch keeps the packet folders it opened, so that they are opened and swept once
// for all its saves. A folder that fails is counted, its error kept as the last one, and the next folder follows.
SeedsStorage::LocationWrites writeEach(const QByteArray& content, const QStringList& dirs,
                                       const std::function<QString(const PacketFolder& folder)>& nameIn,
                                       QHash<QString, std::shared_ptr<PacketFolder>>* batch)
{
    // Temporaries left behind are older than this write; the ones of writes running now are newer or locked.
    const qint64 startedMs = QDateTime::currentMSecsSinceEpoch();
    SeedsStorage::LocationWrites result;
    for (const QString& dir : dirs) {
        try {
            std::shared_ptr<PacketFolder> folder = batch == nullptr ? nullptr : batch->value(dir);
            if (!folder) {
                folder = openForWriting(dir);
                AtomicFile::removeStaleTemporaries(*folder, &isWrittenFileName, startedMs);
                if (batch != nullptr) {
                    batch->insert(dir, folder);
                }
            }
            const QString name = nameIn(*folder);
            AtomicFile::writeIn(*folder, name, content);
            ++result.saved;
            result.paths << QDir(folder->path()).filePath(name);
        } catch (const AtomicFileReadBackError&) {
            // The folder's earlier file, if any, is still there; the copy that failed its read-back never got a
            // name. The folder counts as failed like any other, so the person knows to look at that drive.
            ++result.failed;
            result.lastError = AppStrings::t("storage_read_back_mismatch", {{QStringLiteral("path"), dir}});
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

void SeedsStorage::save(const SeedPacket& packet, SaveBatch* batch)
{
    writeToFiles(packet, getSelectedDirs(), batch);
}

void SeedsStorage::writeToFiles(const SeedPacket& packet, const QStringList& dirs, SaveBatch* batch)
{
    const QString baseName = filename(packet); // may throw before any folder is touched
    const QByteArray line = packet.toJsonString().toUtf8();
    if (line.size() > PacketFolder::kMaxFileBytes) {
        // The listing passes over files above this size: such a packet would be saved but never seen again.
        throw SeedTooLargeError(QStringLiteral("the packet is larger than %1 bytes").arg(PacketFolder::kMaxFileBytes));
    }
    const LocationWrites tally = writeEach(
        line, dirs, [&](const PacketFolder& folder) { return chooseFileName(folder, baseName, packet.id()); },
        batch == nullptr ? nullptr : &batch->m_opened);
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
    return writeEach(
        content, dirs, [&](const PacketFolder&) { return fileName; }, nullptr);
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

SeedsStorage::Listing SeedsStorage::list()
{
    // What the listing built and let go on its way (the copies merged, the index by Id) goes back to the system once
    // every local has gone.
    struct ReleaseOnReturn
    {
        ~ReleaseOnReturn() { HeapTrim::releaseFreePages(); }
    } const release;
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
    Listing out;

    // Every folder is read at once on a thread of its own (drives answer independently, and the waits overlap);
    // their packets are merged in the order of the scan list.
    const QStringList dirs = scanDirs();
    std::vector<std::pair<QString, WatchedJob<FolderScan>>> jobs;
    jobs.reserve(static_cast<size_t>(dirs.size()));
    for (const QString& dir : dirs) {
        const QString folder = packetDir(dir);
        if (!folder.isEmpty()) {
            jobs.emplace_back(dir, [folder](std::atomic<quint64>& progress) { return scanPackets(folder, progress); });
        }
    }
    const std::chrono::milliseconds limit = quietLimit();
    for (auto& [dir, job] : jobs) {
        std::optional<FolderScan> found = job.await(limit);
        if (!found) {
            out.unanswered << dir;
            continue;
        }
        if (!found->refusal.isEmpty()) {
            out.refused << dir;
            continue;
        }
        out.unreadable << found->unreadable;
        // Most packets are found in one folder only: their lists of folders are one shared list.
        const QStringList onlyHere{dir};
        for (SeedPacket& packet : found->packets) {
            const auto known = indexById.constFind(packet.id());
            if (known == indexById.constEnd()) {
                indexById.insert(packet.id(), entries.size());
                entries.push_back(Entry{std::move(packet), dir, onlyHere});
            } else if (!entries[*known].dirs.contains(dir)) {
                entries[*known].dirs << dir;
            }
        }
    }

    // Newest first, in the order found among equals. The positions are sorted, not the packets: a packet has a dozen
    // members, and moving them about for every comparison cost ten times the sort itself.
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&entries](size_t a, size_t b) {
        return entries[a].packet.createdUtc() > entries[b].packet.createdUtc();
    });
    // Packets found in the same folders share one list of them, however it was made.
    QHash<QStringList, QStringList> sharedDirs;
    out.packets.reserve(static_cast<qsizetype>(entries.size()));
    for (const size_t at : order) {
        const Entry& entry = entries[at];
        auto shared = sharedDirs.constFind(entry.dirs);
        if (shared == sharedDirs.constEnd()) {
            shared = sharedDirs.insert(entry.dirs, entry.dirs);
        }
        out.packets << entry.packet.withSources(entry.dir, *shared);
    }
    return out;
}

QList<SeedPacket> SeedsStorage::loadAll()
{
    return list().packets;
}

QFuture<QList<SeedPacket>> SeedsStorage::loadAllAsync()
{
    return QtConcurrent::run([] { return loadAll(); });
}

bool SeedsStorage::deleteSeed(const QString& id)
{
    int removed = 0;
    int failed = 0;
    const std::chrono::milliseconds limit = quietLimit();
    for (const QString& dir : scanDirs()) {
        const QString folder = packetDir(dir);
        if (folder.isEmpty()) {
            continue;
        }
        const std::optional<Removals> done = runWatched<Removals>(
            [folder, id](std::atomic<quint64>& progress) { return removePackets(folder, id, progress); }, limit);
        if (!done) {
            // A folder that stopped answering may still hold a copy: the deletion is not complete.
            ++failed;
            continue;
        }
        removed += done->removed;
        failed += done->failed;
    }
    return removed >= 1 && failed == 0;
}

int SeedsStorage::countSeedsInDir(const QString& dir)
{
    const QString folder = packetDir(dir);
    if (folder.isEmpty()) {
        return 0;
    }
    // The count ticks as it goes: a folder that stops answering gives the number reached so far.
    auto reached = std::make_shared<std::atomic<int>>(0);
    const std::optional<int> count = runWatched<int>(
        [folder, reached](std::atomic<quint64>& progress) {
            const std::unique_ptr<PacketFolder> packets = PacketFolder::open(folder, PacketFolder::Mode::Existing);
            const PacketFolder::Listing listing = packets->listFiles([&progress] { ++progress; });
            ++progress;
            for (const QByteArray& name : listing.names) {
                if (hasPacketName(name)) {
                    ++*reached;
                }
            }
            return reached->load();
        },
        quietLimit());
    return count.value_or(reached->load());
}

SeedsStorage::FolderFiles SeedsStorage::readPacketFiles(const QString& dir)
{
    FolderFiles out;
    const QString folderPath = packetDir(dir);
    if (folderPath.isEmpty() || !QFileInfo(dir).isDir()) {
        out.state = FolderFiles::State::Absent;
        return out;
    }
    struct Read
    {
        QString refusal;
        QList<StoredFile> files;
    };
    const std::optional<Read> read = runWatched<Read>(
        [folderPath](std::atomic<quint64>& progress) {
            Read result;
            const std::unique_ptr<PacketFolder> folder = PacketFolder::open(folderPath, PacketFolder::Mode::Existing);
            if (!folder->isOpen()) {
                result.refusal = folder->refusal();
                return result;
            }
            const PacketFolder::Listing listing = folder->listFiles([&progress] { ++progress; });
            ++progress;
            for (const QByteArray& name : listing.names) {
                if (!hasPacketName(name)) {
                    continue;
                }
                std::optional<PacketFolder::FileRead> file = folder->read(name);
                ++progress;
                result.files.push_back(
                    {QFile::decodeName(name), file ? std::optional<QByteArray>(std::move(file->bytes)) : std::nullopt});
            }
            return result;
        },
        quietLimit());
    if (!read) {
        out.state = FolderFiles::State::Unanswered;
    } else if (!read->refusal.isEmpty()) {
        out.state = FolderFiles::State::Refused;
    } else {
        out.files = read->files;
    }
    return out;
}

std::optional<SeedPacket> SeedsStorage::parsePacketFile(const QByteArray& bytes, QString* error)
{
    ParsedFile parsed = ::parsePacketFile(bytes);
    if (error != nullptr) {
        *error = parsed.error;
    }
    return std::move(parsed.packet);
}

QString SeedsStorage::writeCopy(const QString& dir, const QString& fileName, const QString& id, const QByteArray& bytes,
                                const std::optional<QByteArray>& expected)
{
    if (!isPacketFileName(fileName) || !isPlainFileName(fileName)) {
        throw std::invalid_argument("not a packet file name");
    }
    const std::unique_ptr<PacketFolder> folder = openForWriting(dir);
    QString name = fileName;
    if (expected) {
        // Whatever changed the file since the check (a save, another repair) is never overwritten on its word.
        const std::optional<PacketFolder::FileRead> now = folder->read(QFile::encodeName(fileName));
        if (!now || now->bytes != *expected) {
            throw std::runtime_error(QStringLiteral("%1: changed since the check")
                                         .arg(folder->filePath(QFile::encodeName(fileName)))
                                         .toStdString());
        }
    } else {
        name = chooseFileName(*folder, fileName, id);
    }
    AtomicFile::writeIn(*folder, name, bytes);
    return folder->filePath(QFile::encodeName(name));
}

void SeedsStorage::setFolderQuietLimit(std::chrono::milliseconds limit)
{
    g_quietLimitMs.store(limit.count());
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
            } catch (const PacketRefusedError&) {
                // A packet, but one no reader takes: it may still be the only copy of a seed, so it stays.
                kept << entry;
                continue;
            } catch (const std::exception&) {
                continue;
            }
            try {
                writeToFiles(*packet, dirs);
            } catch (const PartialStorageWriteException&) {
                // Written somewhere: migrated.
            } catch (const SeedTooLargeError&) {
                // No folder will ever take it: kept, without retrying at every listing.
                kept << entry;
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
