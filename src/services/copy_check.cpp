/*
 * Reads packet files from several folders, groups them by packet and lets the copies vote on which
 * content is right. check() collects one Found per file, joins unreadable files to a packet by
 * name, and has classify() give each copy a state. repair() takes the resulting Report and writes
 * the winning content over damaged or missing copies, while describe() and reportLines() turn the
 * same data into text. A Report is a snapshot: repair() returns its own list and leaves the Report
 * as it was, so check() has to run again to see the new state.
 */
#include "services/copy_check.h"

#include "l10n/app_strings.h"
#include "models/label_display.h"
#include "models/seed_packet.h"
#include "platform/packet_folder.h"
#include "services/seeds_storage.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <map>

namespace {

// One packet file as read from one folder.
struct Found
{
    // Position in the dirs list given to check(); it tells which folders hold a copy and which
    // hold none.
    int dirIndex = 0;
    QString name;
    QByteArray bytes;
    std::optional<SeedPacket> packet;
    QString error; // why it holds no packet
    // Set once the file is grouped under a packet; in a full check, whatever is still false after
    // both passes becomes a stray.
    bool claimed = false;
};

// For a missing copy this is the place it would be written to.
QString copyPath(const CopyCheck::Copy& copy)
{
    return QDir(SeedsStorage::packetDir(copy.dir)).filePath(copy.file);
}

// The copies of one packet, classified. The content held by more than half of the copies that read is taken as the
// packet's: a single copy changed on its way to a drive is outvoted by the others. Without such a majority (two
// copies that differ, and nothing else) nothing says which one is right, and all of them are shown as they are.
CopyCheck::Packet classify(const QString& id, const QList<Found*>& copies, const QStringList& dirs,
                           const QSet<int>& checkedDirs)
{
    CopyCheck::Packet out;
    out.id = id;
    // Keyed by the raw file bytes, so two files that parse to the same packet but differ in one
    // byte are counted apart.
    std::map<QByteArray, int> votes;
    // Unreadable files have no vote: with one readable and two garbled copies, 2 * 1 > 1 still
    // gives a reference.
    int readable = 0;
    QString canonicalName;
    for (const Found* found : copies) {
        if (found->packet) {
            ++readable;
            ++votes[found->bytes];
            if (out.label.isEmpty()) {
                out.label = found->packet->label();
            }
            // A missing copy is reported under the first readable copy's name, which is also the
            // name repair() passes on for writing it.
            if (canonicalName.isEmpty()) {
                canonicalName = found->name;
            }
        }
    }
    for (const auto& [bytes, count] : votes) {
        // Strictly more than half, so at most one content can win and the order of the map does
        // not matter. With 3 readable copies, two equal ones give 4 > 3; with 2 that differ, 2 > 2
        // fails and the reference stays empty.
        if (2 * count > readable) {
            out.reference = bytes;
        }
    }
    QSet<int> present;
    for (const Found* found : copies) {
        CopyCheck::Copy copy;
        copy.dir = dirs[found->dirIndex];
        copy.file = found->name;
        copy.bytes = found->bytes;
        // An unreadable file counts as present too, so its folder gets a Damaged entry and not a
        // second one as Missing.
        present.insert(found->dirIndex);
        if (!found->packet) {
            copy.state = CopyCheck::State::Damaged;
            copy.reason = found->error;
        } else if (out.reference.isEmpty()) {
            copy.state = CopyCheck::State::Differs;
        } else if (found->bytes == out.reference) {
            copy.state = CopyCheck::State::Whole;
        } else {
            copy.state = CopyCheck::State::Damaged;
            copy.reason = AppStrings::t("verify_reason_differs");
        }
        out.copies << copy;
    }
    for (int i = 0; i < dirs.size(); ++i) {
        // A folder that could not be read is left out: nothing is known about its files, and
        // repair() must not take its copy for missing.
        if (!present.contains(i) && checkedDirs.contains(i)) {
            CopyCheck::Copy copy;
            copy.dir = dirs[i];
            copy.file = canonicalName;
            copy.state = CopyCheck::State::Missing;
            out.copies << copy;
        }
    }
    // Copies arrive readable first, then those joined by name, then the missing ones; sorting
    // restores the folder order. Being stable, it keeps two files of the same folder in the order
    // they came.
    std::stable_sort(out.copies.begin(), out.copies.end(), [&dirs](const CopyCheck::Copy& a, const CopyCheck::Copy& b) {
        return dirs.indexOf(a.dir) < dirs.indexOf(b.dir);
    });
    return out;
}

} // namespace

bool CopyCheck::Packet::allWhole() const
{
    return std::all_of(copies.cbegin(), copies.cend(), [](const Copy& c) { return c.state == State::Whole; });
}

// A packet whose copies all agree has a reference too, but nothing to rewrite.
bool CopyCheck::Packet::repairable() const
{
    return !reference.isEmpty() && !allWhole();
}

bool CopyCheck::Report::allWhole() const
{
    return problemCount() == 0;
}

// One stray, one absent folder and a packet with two missing copies make 4. An empty report makes
// 0 and therefore counts as all whole.
int CopyCheck::Report::problemCount() const
{
    int count = static_cast<int>(strays.size() + folders.size());
    for (const Packet& packet : packets) {
        count += static_cast<int>(std::count_if(packet.copies.cbegin(), packet.copies.cend(),
                                                [](const Copy& c) { return c.state != State::Whole; }));
    }
    return count;
}

CopyCheck::Report CopyCheck::check(const QStringList& dirs, const QString& id)
{
    Report report;
    report.dirs = dirs;
    std::vector<Found> found;
    QSet<int> checkedDirs;
    for (int i = 0; i < dirs.size(); ++i) {
        const SeedsStorage::FolderFiles files = SeedsStorage::readPacketFiles(dirs[i]);
        // The break goes on to the files below, while continue moves to the next folder: an
        // unchecked folder adds to report.folders and to nothing else.
        switch (files.state) {
        case SeedsStorage::FolderFiles::State::Read:
            checkedDirs.insert(i);
            break;
        case SeedsStorage::FolderFiles::State::Absent:
            report.folders << Folder{dirs[i], FolderState::Absent};
            continue;
        case SeedsStorage::FolderFiles::State::Refused:
            report.folders << Folder{dirs[i], FolderState::Refused};
            continue;
        case SeedsStorage::FolderFiles::State::Unanswered:
            report.folders << Folder{dirs[i], FolderState::Unanswered};
            continue;
        }
        for (const SeedsStorage::StoredFile& file : files.files) {
            Found entry;
            entry.dirIndex = i;
            entry.name = file.name;
            if (!file.bytes) {
                // Without bytes there is no packet either, but the entry is kept, so the file can
                // still join a packet by its name.
                entry.error =
                    AppStrings::t("packet_file_not_read",
                                  {{QStringLiteral("max"), QString::number(PacketFolder::kMaxFileBytes / 1024)}});
            } else {
                entry.bytes = *file.bytes;
                entry.packet = SeedsStorage::parsePacketFile(entry.bytes, &entry.error);
            }
            found.push_back(std::move(entry));
        }
    }

    // Packets by "Id" in the order first met; a file that holds no packet joins the packet whose copies elsewhere
    // carry its name (a copy truncated or garbled on one drive keeps the name it was written under).
    QStringList order;
    // The lists hold pointers into found, so they may be filled only after its last push_back: a
    // reallocation would leave them dangling.
    QHash<QString, QList<Found*>> byId;
    QHash<QString, QString> idByName;
    for (Found& entry : found) {
        if (!entry.packet) {
            continue;
        }
        const QString packetId = entry.packet->id();
        if (!byId.contains(packetId)) {
            order << packetId;
        }
        byId[packetId] << &entry;
        entry.claimed = true;
        idByName.insert(entry.name, packetId);
        try {
            // The name the packet would be given is registered beside the one it was found under,
            // so a garbled copy with the regular name is matched even if the readable copy was
            // renamed. insert() replaces: when two packets share a name, the later one owns it.
            idByName.insert(SeedsStorage::filename(*entry.packet), packetId);
        } catch (const std::exception&) {
            // A packet that cannot be named is only known by the names it was found under.
        }
    }
    // Needs a pass of its own, because the readable copy that supplies the name may sit in a later
    // folder than the garbled one.
    for (Found& entry : found) {
        if (entry.claimed) {
            continue;
        }
        const auto owner = idByName.constFind(entry.name);
        if (owner != idByName.constEnd()) {
            byId[*owner] << &entry;
            entry.claimed = true;
        }
    }
    for (const QString& packetId : order) {
        // The filter comes after the grouping, so a check for one packet still reads the folders
        // in full.
        if (!id.isEmpty() && packetId != id) {
            continue;
        }
        report.packets << classify(packetId, byId.value(packetId), dirs, checkedDirs);
    }
    // A stray cannot be tied to the "Id" asked for, so strays are listed in a full check only.
    if (id.isEmpty()) {
        for (const Found& entry : found) {
            if (!entry.claimed) {
                report.strays << Copy{dirs[entry.dirIndex], entry.name, State::Damaged, entry.error, entry.bytes};
            }
        }
    }
    return report;
}

QFuture<CopyCheck::Report> CopyCheck::checkAsync(const QStringList& dirs, const QString& id)
{
    // Captured by value, so the caller's list and "Id" may be gone before the worker runs.
    return QtConcurrent::run([dirs, id] { return check(dirs, id); });
}

QList<CopyCheck::Repair> CopyCheck::repair(const Report& report)
{
    QList<Repair> out;
    for (const Packet& packet : report.packets) {
        if (!packet.repairable()) {
            continue;
        }
        for (const Copy& copy : packet.copies) {
            // In a repairable packet this skips the whole copies; Differs is given only where
            // there is no reference.
            if (copy.state != State::Damaged && copy.state != State::Missing) {
                continue;
            }
            Repair done;
            done.id = packet.id;
            done.dir = copy.dir;
            // Set before the attempt so that a failed repair still names its target; on success
            // the path from writeCopy replaces it.
            done.path = copyPath(copy);
            done.wasMissing = copy.state == State::Missing;
            // A failure is recorded for this copy and the loop goes on with the next. The last
            // argument says what the check saw at the target: nothing for a missing copy, the
            // bytes read for a damaged one.
            try {
                done.path =
                    SeedsStorage::writeCopy(copy.dir, copy.file, packet.id, packet.reference,
                                            done.wasMissing ? std::nullopt : std::optional<QByteArray>(copy.bytes));
                done.done = true;
            } catch (const std::exception& e) {
                done.error = QString::fromUtf8(e.what());
            }
            out << done;
        }
    }
    return out;
}

QFuture<QList<CopyCheck::Repair>> CopyCheck::repairAsync(const Report& report)
{
    return QtConcurrent::run([report] { return repair(report); });
}

QString CopyCheck::describe(const Copy& copy)
{
    const QString path = copyPath(copy);
    switch (copy.state) {
    case State::Whole:
        return AppStrings::t("verify_copy_whole", {{QStringLiteral("path"), path}});
    case State::Damaged:
        return AppStrings::t("verify_copy_damaged",
                             {{QStringLiteral("path"), path}, {QStringLiteral("reason"), copy.reason}});
    case State::Missing:
        return AppStrings::t("verify_copy_missing", {{QStringLiteral("dir"), copy.dir}});
    case State::Differs:
        return AppStrings::t("verify_copy_differs", {{QStringLiteral("path"), path}});
    }
    // Reached only by a value outside the enumerators; with no default case, a compiler can warn
    // when a state is added and not handled.
    return path;
}

QString CopyCheck::describe(const Folder& folder)
{
    const AppStrings::Params params{{QStringLiteral("dir"), folder.dir}};
    switch (folder.state) {
    case FolderState::Absent:
        return AppStrings::t("verify_folder_absent", params);
    case FolderState::Refused:
        return AppStrings::t("verify_folder_refused", params);
    case FolderState::Unanswered:
        return AppStrings::t("verify_folder_silent", params);
    }
    return folder.dir;
}

QString CopyCheck::describe(const Repair& repair)
{
    if (!repair.done) {
        return AppStrings::t("verify_repair_failed",
                             {{QStringLiteral("path"), repair.path}, {QStringLiteral("error"), repair.error}});
    }
    return AppStrings::t(repair.wasMissing ? "verify_repaired_missing" : "verify_repaired_damaged",
                         {{QStringLiteral("path"), repair.path}});
}

QStringList CopyCheck::reportLines(const Report& report)
{
    QStringList lines;
    for (const Folder& folder : report.folders) {
        lines << describe(folder);
    }
    int copies = 0;
    for (const Packet& packet : report.packets) {
        // A packet in three folders with one copy missing shows 2 whole of a total of 3, since
        // missing copies are entries of the list too.
        const auto whole = std::count_if(packet.copies.cbegin(), packet.copies.cend(),
                                         [](const Copy& c) { return c.state == State::Whole; });
        copies += static_cast<int>(packet.copies.size());
        lines << AppStrings::t("verify_packet_line",
                               {{QStringLiteral("label"), LabelDisplay::shown(packet.label)},
                                {QStringLiteral("id"), packet.id},
                                {QStringLiteral("whole"), QString::number(whole)},
                                {QStringLiteral("total"), QString::number(packet.copies.size())}});
        for (const Copy& copy : packet.copies) {
            if (copy.state != State::Whole) {
                lines << QStringLiteral("  ") + describe(copy);
            }
        }
    }
    for (const Copy& copy : report.strays) {
        lines << AppStrings::t("verify_stray",
                               {{QStringLiteral("path"), copyPath(copy)}, {QStringLiteral("reason"), copy.reason}});
    }
    // A report without packets also has no problems, so it gets its own line here. With no packets
    // but an unchecked folder, the problem count is shown instead.
    if (report.allWhole()) {
        lines << (report.packets.isEmpty()
                      ? AppStrings::t("verify_no_seeds")
                      : AppStrings::t("verify_all_whole",
                                      {{QStringLiteral("n"), QString::number(report.packets.size())},
                                       {QStringLiteral("copies"), QString::number(copies)}}));
    } else {
        lines << AppStrings::t("verify_found_problems",
                               {{QStringLiteral("n"), QString::number(report.problemCount())}});
    }
    return lines;
}

// Fixed words that do not follow the language, unlike the texts of describe().
QString CopyCheck::stateName(State state)
{
    switch (state) {
    case State::Whole:
        return QStringLiteral("whole");
    case State::Damaged:
        return QStringLiteral("damaged");
    case State::Missing:
        return QStringLiteral("missing");
    case State::Differs:
        return QStringLiteral("differs");
    }
    return QString();
}

QString CopyCheck::folderStateName(FolderState state)
{
    switch (state) {
    case FolderState::Absent:
        return QStringLiteral("absent");
    case FolderState::Refused:
        return QStringLiteral("refused");
    case FolderState::Unanswered:
        return QStringLiteral("unanswered");
    }
    return QString();
}
