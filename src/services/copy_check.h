#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Reads every copy of the stored packets in the chosen storage folders and says which ones can be trusted. USB sticks
// and memory cards drop or garble writes and still report success: a copy is only known whole once it has been read
// back and found equal to the others. No widgets, no state of its own; every call may run on any thread.
class CopyCheck
{
public:
    enum class State {
        Whole,   // it reads as a packet and its bytes equal those of the other copies
        Damaged, // it does not read as a packet, or its bytes differ from those most copies hold
        Missing, // a chosen folder has no copy of the packet
        Differs, // it reads as a packet, but no content is held by most copies: which one is right is unknown
    };
    struct Copy
    {
        QString dir;  // the storage folder
        QString file; // the packet file's name; for a missing copy, the name it would be written under
        State state = State::Whole;
        QString reason;   // why a damaged copy is damaged, in the current language
        QByteArray bytes; // what the check read (empty for a missing copy)
    };
    // The copies of one packet ("Id"), folder by folder in the order of the storage folders.
    struct Packet
    {
        QString id;
        QString label;
        QList<Copy> copies;
        QByteArray reference; // the content most copies hold; empty when none does (Differs) and nothing is repaired
        bool allWhole() const;
        bool repairable() const;
    };
    // A chosen folder that could not be checked, and why.
    enum class FolderState { Absent, Refused, Unanswered };
    struct Folder
    {
        QString dir;
        FolderState state = FolderState::Absent;
    };
    struct Report
    {
        QStringList dirs;
        QList<Packet> packets;
        QList<Copy> strays; // packet files that hold no packet and carry the name of none: damaged, not repairable
        QList<Folder> folders;
        bool allWhole() const;
        int problemCount() const;
    };

    // Checks every packet in dirs, or only the packet with this "Id" (copies of others and stray files are then left
    // out). A packet is known by its "Id" when a copy reads, and by its file name when a copy does not.
    static Report check(const QStringList& dirs, const QString& id = QString());
    static QFuture<Report> checkAsync(const QStringList& dirs, const QString& id = QString());

    // What a repair did to one copy.
    struct Repair
    {
        QString id;
        QString dir;
        QString path;      // the file written (or meant)
        bool done = false; // written; otherwise error says why
        bool wasMissing = false;
        QString error;
    };
    // Rewrites every damaged or missing copy of the repairable packets from the content most copies hold, through the
    // atomic writer. A packet whose copies differ without a majority is left alone, and a copy that changed since the
    // check is not replaced.
    static QList<Repair> repair(const Report& report);
    static QFuture<QList<Repair>> repairAsync(const Report& report);

    // One line for a copy that is not whole, or for a folder that could not be checked, in the current language.
    static QString describe(const Copy& copy);
    static QString describe(const Folder& folder);
    static QString describe(const Repair& repair);
    // The report as lines to show, in the current language: the folders not checked, each packet with its copies
    // that are not whole, the stray files, and a last line that sums it up.
    static QStringList reportLines(const Report& report);
    // "whole", "damaged", "missing", "differs" (the JSON form).
    static QString stateName(State state);
    static QString folderStateName(FolderState state);
};
