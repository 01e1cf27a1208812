// Listing and importing many seed packets: time and peak memory per packet at 1 000 and 10 000 packets, and how
// they grow. Each measurement runs in a child process of its own, so its peak memory is its own; each listing figure
// is the fastest of three runs, each import figure the median of five. Flushing each file to disk is switched off: it
// costs the same for every file, and on a shared disk its time is mostly other people's noise.
//
// The anchors do what Quarvel does with the least code that can: loadAll is set against reading and parsing the same
// files with Qt's JSON reader on as many threads as loadAll uses (one per folder), and an import against reading the
// file, parsing it with Qt's JSON reader and saving each packet. Each figure is printed beside its anchor's.
//
// Usage: bench_storage            (runs everything, prints ratios)
//        bench_storage --child KIND N ROOT   (one measurement; used by the parent)
//        bench_storage --setup N ROOT        (only the packet folders and export file, for profiling)

#include "platform/atomic_file.h"
#include "platform/drives.h"
#include "services/bulk_transfer.h"
#include "services/seeds_storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

class NoDrives : public DriveProvider
{
public:
    QList<DriveRoot> roots(const QStringList&) const override { return {}; }
};

SeedPacket fakePacket(int i)
{
    const QString n = QString::number(i).rightJustified(8, QLatin1Char('0'));
    // Base64 fields of realistic length (the readers refuse anything else); nothing is encrypted.
    return SeedPacket(2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), 600000,
                      QStringLiteral("c2FsdHNhbHRzYWx0") + n, QStringLiteral("bm9uY2Vu") + n,
                      QStringLiteral("dGFndGFndGFndGFn") + n,
                      QString(QStringLiteral("Y2lwaGVydGV4dGNpcGhlcnRleHQh")).repeated(6) + n,
                      QStringLiteral("2025-01-01T00:00:00.000Z")
                          .replace(11, 8,
                                   QStringLiteral("%1:%2:%3")
                                       .arg((i / 3600) % 24, 2, 10, QLatin1Char('0'))
                                       .arg((i / 60) % 60, 2, 10, QLatin1Char('0'))
                                       .arg(i % 60, 2, 10, QLatin1Char('0'))),
                      QStringLiteral("Wallet %1").arg(i), QStringLiteral("%1-aaaa-4bbb-8ccc-000000000000").arg(n));
}

QStringList folders(const QString& root)
{
    return {root + QStringLiteral("/a"), root + QStringLiteral("/b"), root + QStringLiteral("/c")};
}

// Plain writes (no flush to disk): setting up is not what is measured.
void plant(const QString& storageDir, const SeedPacket& p)
{
    QFile file(QDir(SeedsStorage::packetDir(storageDir)).filePath(SeedsStorage::filename(p)));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(p.toJsonString().toUtf8());
    }
}

long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(static_cast<qsizetype>(qstrlen(field))).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

// Reads and parses every packet file of one folder with Qt's JSON reader; the number that hold an object.
long readAndParseFolder(const QString& dir)
{
    long count = 0;
    const QDir packets(SeedsStorage::packetDir(dir));
    for (const QString& name : packets.entryList(QDir::Files)) {
        QFile file(packets.filePath(name));
        if (file.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(file.readAll()).isObject()) {
            ++count;
        }
    }
    return count;
}

// A hundred saves into a folder of its own: the first saves of a process pay for loading code and growing the heap,
// which would otherwise fall on the part that is timed.
void warmUpSaves(int n, const QString& folder)
{
    QDir().mkpath(folder);
    for (int i = 0; i < 100; ++i) {
        SeedsStorage::writeToFiles(fakePacket(n + i), {folder});
    }
}

// One measurement; prints "<microseconds> <peak KiB above the start> <count>", and for the read-back also the
// microseconds of its reference (the same saves without it).
int child(const QString& kind, int n, const QString& root)
{
    static NoDrives noDrives;
    Drives::setProviderOverride(&noDrives);
    AtomicFile::setSyncToDisk(false);
    const long rssBefore = statusKb("VmRSS:");
    QElapsedTimer timer;
    long count = 0;
    if (kind == QStringLiteral("load")) {
        SeedsStorage::setDirsOverride(folders(root));
        timer.start();
        count = SeedsStorage::loadAll().size();
    } else if (kind == QStringLiteral("raw")) {
        // Reference: read and parse every file, nothing else, each folder on a thread of its own as loadAll reads.
        const QStringList dirs = folders(root);
        std::atomic<long> parsed{0};
        timer.start();
        std::vector<std::thread> readers;
        readers.reserve(static_cast<size_t>(dirs.size()));
        for (const QString& dir : dirs) {
            readers.emplace_back([&parsed, dir] { parsed += readAndParseFolder(dir); });
        }
        for (std::thread& reader : readers) {
            reader.join();
        }
        count = parsed;
    } else if (kind.startsWith(QStringLiteral("import"))) {
        // "import<k>": run k writes into folders of its own, so every run imports into empty ones.
        const QString run = kind.mid(6);
        warmUpSaves(n, root + QStringLiteral("/warm") + run);
        const QString target = root + QStringLiteral("/target") + run;
        QDir().mkpath(target);
        SeedsStorage::setDirsOverride({target});
        timer.start();
        const BulkTransfer::ImportFile file = BulkTransfer::readImportFile(root + QStringLiteral("/export.json"));
        if (!file.ok()) {
            return 1;
        }
        count = BulkTransfer::processImportBytes(file.bytes).imported;
    } else if (kind.startsWith(QStringLiteral("save"))) {
        // "save<k>": the import's reference, run k: the file read, parsed by Qt's JSON reader, and its packets saved
        // one by one into an empty folder, nothing else.
        const QString run = kind.mid(4);
        warmUpSaves(n, root + QStringLiteral("/warmSave") + run);
        const QString reference = root + QStringLiteral("/reference") + run;
        QDir().mkpath(reference);
        timer.start();
        QFile file(root + QStringLiteral("/export.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            return 1;
        }
        const QJsonArray array = QJsonDocument::fromJson(file.readAll()).array();
        file.close();
        // Saved as an import saves: one batch, whose first save sweeps the folder's stale temporaries.
        SeedsStorage::SaveBatch batch;
        for (const QJsonValue& value : array) {
            SeedsStorage::writeToFiles(SeedPacket::fromJson(value.toObject()), {reference}, &batch);
            ++count;
        }
    } else if (kind == QStringLiteral("readback")) {
        // n saves with the read-back and n without, flushed to disk as real saves are (the read-back reads past the
        // cache, which only means something once the file is on the disk), in alternating rounds into fresh folders
        // so that the machine's drift falls on both alike.
        AtomicFile::setSyncToDisk(true);
        constexpr int kRounds = 4;
        qint64 with = 0;
        qint64 without = 0;
        for (int round = 0; round < 2 * kRounds; ++round) {
            const bool readBack = round % 2 == (round / 2) % 2;
            const QString folder = root + QStringLiteral("/readback") + QString::number(round);
            QDir().mkpath(folder);
            AtomicFile::setReadBack(readBack);
            SeedsStorage::SaveBatch batch;
            QElapsedTimer roundTimer;
            roundTimer.start();
            for (int i = 0; i < n / kRounds; ++i) {
                SeedsStorage::writeToFiles(fakePacket(i), {folder}, &batch);
                ++count;
            }
            (readBack ? with : without) += roundTimer.nsecsElapsed() / 1000;
        }
        std::printf("%lld 0 %ld %lld\n", static_cast<long long>(with), count / 2, static_cast<long long>(without));
        return 0;
    } else {
        return 2;
    }
    const qint64 micros = timer.nsecsElapsed() / 1000;
    std::printf("%lld %ld %ld\n", static_cast<long long>(micros), statusKb("VmHWM:") - rssBefore, count);
    return 0;
}

struct Sample
{
    double microsPerPacket = 0;
    double bytesPerPacket = 0;
    long count = 0;
    double referenceMicrosPerPacket = 0;
};

Sample measure(const QString& kind, int n, const QString& root)
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), kind, QString::number(n), root});
    process.waitForFinished(-1);
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
    Sample s;
    if (fields.size() >= 3) {
        s.microsPerPacket = fields[0].toDouble() / n;
        s.bytesPerPacket = fields[1].toDouble() * 1024.0 / n;
        s.count = fields[2].toLong();
    }
    if (fields.size() >= 4) {
        s.referenceMicrosPerPacket = fields[3].toDouble() / n;
    }
    return s;
}

// One figure on one line: what it is, Quarvel's figure beside its anchor's, their ratio, its target and whether it is
// met. Only the ratio is judged.
void figure(const QByteArray& what, double measured, double anchor, const char* unit, double target)
{
    const double ratio = measured / anchor;
    std::printf("%-62s %9.2f / %9.2f %-6s = %5.2f  (target <= %.2f)  %s\n", what.constData(), measured, anchor, unit,
                ratio, target, ratio <= target ? "met" : "NOT MET");
}

// The machine is shared: the fastest of a few runs is the figure least disturbed by others.
Sample fastestOf(int runs, const QString& kind, int n, const QString& root)
{
    Sample best = measure(kind, n, root);
    for (int i = 1; i < runs; ++i) {
        const Sample s = measure(kind, n, root);
        if (s.microsPerPacket < best.microsPerPacket) {
            best = s;
        }
    }
    return best;
}

// Imports, each into folders of its own, each between two runs of its reference (reading, parsing and saving alone)
// and set against their mean: the load of a shared machine drifts during a run. The run whose ratio is the median is
// the figure: the three processes of one run follow one another, so the ratio of a run is steadier than any of its
// times, and the median drops the runs that a burst of other work hit in one part only.
Sample medianImportOf(int runs, int n, const QString& root)
{
    QList<Sample> samples;
    for (int i = 0; i < runs; ++i) {
        const QString run = QString::number(i);
        const Sample before = measure(QStringLiteral("save") + run + QLatin1Char('a'), n, root);
        Sample import = measure(QStringLiteral("import") + run, n, root);
        const Sample after = measure(QStringLiteral("save") + run + QLatin1Char('b'), n, root);
        import.referenceMicrosPerPacket = (before.microsPerPacket + after.microsPerPacket) / 2;
        if (before.count != n || after.count != n) {
            std::printf("  %d packets: WRONG COUNT (the import's reference saved %ld and %ld)\n", n, before.count,
                        after.count);
        }
        samples << import;
    }
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) {
        return a.microsPerPacket / a.referenceMicrosPerPacket < b.microsPerPacket / b.referenceMicrosPerPacket;
    });
    return samples[runs / 2];
}

void setUp(int n, const QString& root)
{
    const QStringList dirs = folders(root);
    for (const QString& dir : dirs) {
        QDir().mkpath(SeedsStorage::packetDir(dir));
    }
    QList<SeedPacket> all;
    all.reserve(n);
    for (int i = 0; i < n; ++i) {
        const SeedPacket p = fakePacket(i);
        plant(dirs[i % 3], p);
        plant(dirs[(i + 1) % 3], p); // two copies of each packet
        all << p;
    }
    QFile exportFile(root + QStringLiteral("/export.json"));
    if (exportFile.open(QIODevice::WriteOnly)) {
        exportFile.write(BulkTransfer::exportJsonText(all).toUtf8());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("QUARVEL_BENCH_HOME")) {
        // Never the real user's preferences or Documents folder.
        qputenv("QUARVEL_BENCH_HOME", home.path().toUtf8());
    }
    qputenv("HOME", qgetenv("QUARVEL_BENCH_HOME"));
    qputenv("XDG_CONFIG_HOME", qgetenv("QUARVEL_BENCH_HOME") + "/.config");
    qputenv("XDG_DATA_HOME", qgetenv("QUARVEL_BENCH_HOME") + "/.local/share");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quarvel"));

    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QStringLiteral("--child")) {
        return child(args[2], args[3].toInt(), args[4]);
    }
    if (args.size() == 4 && args[1] == QStringLiteral("--setup")) {
        setUp(args[2].toInt(), args[3]);
        return 0;
    }

    std::printf("storage benchmark (files not flushed to disk; listing: fastest of 3 runs, against reading and "
                "parsing the files with Qt's JSON reader on one thread per folder; import: median of 5 runs, against "
                "reading the file, parsing it with Qt's JSON reader and saving the packets, before and after it; 3 "
                "folders, 2 copies of each packet; Quarvel / anchor)\n");
    const QList<int> sizes{1000, 10000};
    QList<Sample> load, raw, import;
    QList<double> importFileBytes;
    for (const int n : sizes) {
        QTemporaryDir root;
        setUp(n, root.path());
        raw << fastestOf(3, QStringLiteral("raw"), n, root.path());
        load << fastestOf(3, QStringLiteral("load"), n, root.path());
        import << medianImportOf(5, n, root.path());
        importFileBytes << static_cast<double>(QFileInfo(root.path() + QStringLiteral("/export.json")).size());
        if (load.last().count != n || import.last().count != n) {
            std::printf("  %d packets: WRONG COUNT (listed %ld, imported %ld)\n", n, load.last().count,
                        import.last().count);
        }
    }
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const QByteArray n = QByteArray::number(sizes[i]);
        figure("loadAll at " + n + " packets / reading and parsing (threads alike)", load[i].microsPerPacket,
               raw[i].microsPerPacket, "us/pkt", 1.20);
        figure("import at " + n + " packets / reading, parsing and saving", import[i].microsPerPacket,
               import[i].referenceMicrosPerPacket, "us/pkt", 1.20);
    }
    // Linear: the time and memory per packet at 10 000 packets against 1 000.
    figure("loadAll time per packet, 10000 / 1000 (1.0 = linear)", load[1].microsPerPacket, load[0].microsPerPacket,
           "us/pkt", 1.25);
    figure("loadAll peak memory per packet, 10000 / 1000 (1.0 = linear)", load[1].bytesPerPacket,
           load[0].bytesPerPacket, "B/pkt", 1.25);
    figure("import time per packet, 10000 / 1000 (1.0 = linear)", import[1].microsPerPacket, import[0].microsPerPacket,
           "us/pkt", 1.25);
    figure("import peak memory per packet, 10000 / 1000 (1.0 = linear)", import[1].bytesPerPacket,
           import[0].bytesPerPacket, "B/pkt", 1.25);
    {
        QTemporaryDir root;
        const Sample readBack = measure(QStringLiteral("readback"), 200, root.path());
        figure("save with read-back / save without (flushed to disk, 200 saves)", readBack.microsPerPacket,
               readBack.referenceMicrosPerPacket, "us/save", 1.50);
    }
    // What an import holds for its file (the file's bytes, the JSON tree, the packets), against the file's size: at
    // most 8 keeps the largest file taken (32 MiB) under 256 MiB.
    figure("import peak memory at 10000 packets / size of the export file", import[1].bytesPerPacket * sizes[1] / 1024,
           importFileBytes[1] / 1024, "KiB", 8.0);
    return 0;
}
