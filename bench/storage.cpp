// Listing and importing many seed packets: time and peak memory per packet at 1 000 and 10 000 packets, and how
// they grow. Each measurement runs in a child process of its own, so its peak memory is its own; each listing figure
// is the fastest of three runs, each import figure the median of five. Flushing each file to disk is switched off: it
// costs the same for every file, and on a shared disk its time is mostly other people's noise.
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
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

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

// One measurement; prints "<microseconds> <peak KiB above the start> <count>".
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
        // Reference: read and parse every file, nothing else.
        timer.start();
        for (const QString& dir : folders(root)) {
            const QDir packets(SeedsStorage::packetDir(dir));
            for (const QString& name : packets.entryList(QDir::Files)) {
                QFile file(packets.filePath(name));
                if (file.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(file.readAll()).isObject()) {
                    ++count;
                }
            }
        }
    } else if (kind.startsWith(QStringLiteral("import"))) {
        // "import<k>": run k writes into folders of its own, so every run imports into empty ones.
        const QString run = kind.mid(6);
        QFile file(root + QStringLiteral("/export.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            return 1;
        }
        const QByteArray bytes = file.readAll();
        file.close();
        // Both timed parts start warm: the first saves of a process pay for loading code and growing the heap, which
        // would otherwise fall on whichever part runs first.
        const QString warmUp = root + QStringLiteral("/warm") + run;
        QDir().mkpath(warmUp);
        for (int i = 0; i < 100; ++i) {
            SeedsStorage::writeToFiles(fakePacket(n + i), {warmUp});
        }
        // Reference: the same packets saved one by one into an empty folder, nothing else. It runs once before the
        // import and once after it, and the import is set against the mean of the two: whichever of two equal loops
        // of saves runs first in a process is measurably slower, and the machine's load drifts during a run.
        const QList<SeedPacket> packets = BulkTransfer::parseImportBytes(bytes).packets;
        auto saveAlone = [&](const QString& name) {
            const QString reference = root + QLatin1Char('/') + name + run;
            QDir().mkpath(reference);
            // Saved as an import saves: one batch, whose first save sweeps the folder's stale temporaries.
            SeedsStorage::SaveBatch batch;
            QElapsedTimer referenceTimer;
            referenceTimer.start();
            for (const SeedPacket& p : packets) {
                SeedsStorage::writeToFiles(p, {reference}, &batch);
            }
            return referenceTimer.nsecsElapsed() / 1000;
        };
        const qint64 before = saveAlone(QStringLiteral("reference"));
        const QString target = root + QStringLiteral("/target") + run;
        QDir().mkpath(target);
        SeedsStorage::setDirsOverride({target});
        timer.start();
        count = BulkTransfer::processImportBytes(bytes).imported;
        const qint64 micros = timer.nsecsElapsed() / 1000;
        const long peak = statusKb("VmHWM:") - rssBefore;
        const qint64 after = saveAlone(QStringLiteral("referenceAfter"));
        std::printf("%lld %ld %ld %lld\n", static_cast<long long>(micros), peak, count,
                    static_cast<long long>((before + after) / 2));
        return 0;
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
    Q_UNUSED(n);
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
    if (fields.size() == 4) {
        s.referenceMicrosPerPacket = fields[3].toDouble() / n;
    }
    return s;
}

// One figure on one line: what it is, its value, its target and whether it is met.
void figure(const QByteArray& what, double value, double target)
{
    std::printf("%-66s %6.2f  (target <= %.2f)  %s\n", what.constData(), value, target,
                value <= target ? "met" : "NOT MET");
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

// Imports, each into folders of its own; the run whose import / saving-alone ratio is the median. The two halves of
// one run share its load, so the ratio of a run is steadier than either time, and the median drops the runs that a
// burst of other work hit in one half only.
Sample medianImportOf(int runs, int n, const QString& root)
{
    QList<Sample> samples;
    for (int i = 0; i < runs; ++i) {
        samples << measure(QStringLiteral("import") + QString::number(i), n, root);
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

    std::printf("storage benchmark (files not flushed to disk; listing: fastest of 3 runs; import: median of 5 runs, "
                "against saving alone before and after it; 3 folders, 2 copies of each packet)\n");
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
        figure("loadAll at " + n + " packets / reading and parsing the files alone",
               load[i].microsPerPacket / raw[i].microsPerPacket, 1.20);
        figure("import at " + n + " packets / saving the packets alone",
               import[i].microsPerPacket / import[i].referenceMicrosPerPacket, 1.20);
    }
    // Linear: the time and memory per packet at 10 000 packets against 1 000.
    figure("loadAll time per packet, 10000 / 1000 (1.0 = linear)", load[1].microsPerPacket / load[0].microsPerPacket,
           1.25);
    figure("loadAll peak memory per packet, 10000 / 1000 (1.0 = linear)",
           load[1].bytesPerPacket / load[0].bytesPerPacket, 1.25);
    figure("import time per packet, 10000 / 1000 (1.0 = linear)", import[1].microsPerPacket / import[0].microsPerPacket,
           1.25);
    figure("import peak memory per packet, 10000 / 1000 (1.0 = linear)",
           import[1].bytesPerPacket / import[0].bytesPerPacket, 1.25);
    {
        QTemporaryDir root;
        const Sample readBack = measure(QStringLiteral("readback"), 200, root.path());
        figure("save with read-back / save without (flushed to disk, 200 saves)",
               readBack.microsPerPacket / readBack.referenceMicrosPerPacket, 1.50);
    }
    // What an import holds for its file (the file's bytes, the JSON tree, the packets), against the file's size: at
    // most 8 keeps the largest file taken (32 MiB) under 256 MiB.
    figure("import peak memory at 10000 packets / size of the export file",
           import[1].bytesPerPacket * sizes[1] / importFileBytes[1], 8.0);
    return 0;
}
