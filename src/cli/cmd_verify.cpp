// quarvel-cli verify: reads every copy of the stored packets back and repairs the damaged or missing ones.

#include "cli/cli_command.h"
#include "cli/cli_storage_options.h"
#include "l10n/app_strings.h"
#include "services/copy_check.h"
#include "services/seeds_storage.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// Used for the copies of a packet and for stray files alike, so both have the same shape. The
// "reason" member is there only when there is a reason, so readers of the JSON must treat it as
// optional.
QJsonObject copyJson(const CopyCheck::Copy& copy)
{
    QJsonObject out;
    out.insert(QStringLiteral("folder"), copy.dir);
    out.insert(QStringLiteral("file"), copy.file);
    out.insert(QStringLiteral("state"), CopyCheck::stateName(copy.state));
    if (!copy.reason.isEmpty()) {
        out.insert(QStringLiteral("reason"), copy.reason);
    }
    return out;
}

// The flag repaired says that --repair was given, not that anything was changed. The list of
// repairs belongs to the state before them, while the report passed in is the one read afterwards.
QJsonObject reportJson(const CopyCheck::Report& report, const QList<CopyCheck::Repair>& repairs, bool repaired)
{
    QJsonArray packets;
    for (const CopyCheck::Packet& packet : report.packets) {
        QJsonArray copies;
        for (const CopyCheck::Copy& copy : packet.copies) {
            copies.append(copyJson(copy));
        }
        QJsonObject entry;
        entry.insert(QStringLiteral("id"), packet.id);
        entry.insert(QStringLiteral("label"), packet.label);
        entry.insert(QStringLiteral("whole"), packet.allWhole());
        entry.insert(QStringLiteral("repairable"), packet.repairable());
        entry.insert(QStringLiteral("copies"), copies);
        packets.append(entry);
    }
    QJsonArray strays;
    for (const CopyCheck::Copy& copy : report.strays) {
        strays.append(copyJson(copy));
    }
    // Two members of the result deal with folders: "folders" is the plain list of directories in
    // the report, while "uncheckedFolders", built here, pairs a directory with the state that kept
    // it from being checked.
    QJsonArray folders;
    for (const CopyCheck::Folder& folder : report.folders) {
        QJsonObject entry;
        entry.insert(QStringLiteral("folder"), folder.dir);
        entry.insert(QStringLiteral("state"), CopyCheck::folderStateName(folder.state));
        folders.append(entry);
    }
    QJsonObject out;
    out.insert(QStringLiteral("whole"), report.allWhole());
    out.insert(QStringLiteral("folders"), QJsonArray::fromStringList(report.dirs));
    out.insert(QStringLiteral("uncheckedFolders"), folders);
    out.insert(QStringLiteral("packets"), packets);
    out.insert(QStringLiteral("strayFiles"), strays);
    // With --repair on copies that were already whole, "repairs" is an empty array; without
    // --repair the member is absent. That lets a reader tell "nothing to do" from "not asked".
    if (repaired) {
        QJsonArray done;
        for (const CopyCheck::Repair& repair : repairs) {
            QJsonObject entry;
            entry.insert(QStringLiteral("id"), repair.id);
            entry.insert(QStringLiteral("path"), repair.path);
            entry.insert(QStringLiteral("done"), repair.done);
            entry.insert(QStringLiteral("wasMissing"), repair.wasMissing);
            if (!repair.error.isEmpty()) {
                entry.insert(QStringLiteral("error"), repair.error);
            }
            done.append(entry);
        }
        out.insert(QStringLiteral("repairs"), done);
    }
    return out;
}

// Checks, repairs when asked, checks again and then prints. The report variable is replaced after
// a repair, so the output and the exit status further down describe the final state and not the
// one first found.
int runVerify(const QStringList& args)
{
    bool json = false;
    bool repair = false;
    QString id;
    for (const QString& arg : args) {
        if (arg == QStringLiteral("--json")) {
            json = true;
        } else if (arg == QStringLiteral("--repair")) {
            repair = true;
        } else if (!arg.startsWith(QLatin1Char('-')) && id.isEmpty()) {
            // The first argument without a leading dash becomes the id. A second one finds id
            // already filled and ends up in the error branch, as does an unknown option.
            id = arg;
        } else {
            cliError(AppStrings::t(
                QStringLiteral("cli_unexpected_argument"),
                {{QStringLiteral("name"), QStringLiteral("verify")}, {QStringLiteral("arg"), cliPrintable(arg)}}));
            return CliExit::kUsage;
        }
    }
    // Fetched once and used for both checks, so the state after the repair is measured over the
    // same folders as the state before it.
    const QStringList dirs = SeedsStorage::getSelectedDirs();
    // An empty id means every seed.
    CopyCheck::Report report = CopyCheck::check(dirs, id);
    // An id counts as not stored only when no folder was left unchecked. If some folder could not
    // be looked at, the seed may be in there, so the command goes on and prints the report that
    // names the folder.
    if (!id.isEmpty() && report.packets.isEmpty() && report.folders.isEmpty()) {
        cliError(AppStrings::t(QStringLiteral("cli_no_seed_id"), {{QStringLiteral("id"), cliPrintable(id)}}));
        return CliExit::kRefused;
    }
    QList<CopyCheck::Repair> repairs;
    // When every copy is whole, --repair writes nothing and the second check is skipped as well.
    if (repair && !report.allWhole()) {
        repairs = CopyCheck::repair(report);
        // In JSON mode these lines are held back because the repairs become part of the document;
        // printing them too would put plain text in front of the JSON.
        if (!json) {
            QString text;
            for (const CopyCheck::Repair& done : repairs) {
                text += cliPrintable(CopyCheck::describe(done)) + QLatin1Char('\n');
            }
            cliOut(text);
        }
        // What the copies are now, read back again: the exit status tells whether every copy is whole after the
        // repair.
        report = CopyCheck::check(dirs, id);
    }
    if (json) {
        cliOut(QString::fromUtf8(QJsonDocument(reportJson(report, repairs, repair)).toJson(QJsonDocument::Indented)));
    } else {
        QString text;
        for (const QString& line : CopyCheck::reportLines(report)) {
            text += cliPrintable(line) + QLatin1Char('\n');
        }
        cliOut(text);
        // True as soon as one packet can be repaired, and false for an empty list. Copies that
        // disagree with no majority cannot be repaired, so a report with only those gets no hint
        // about --repair.
        const bool canRepair = std::any_of(report.packets.cbegin(), report.packets.cend(),
                                           [](const CopyCheck::Packet& p) { return p.repairable(); });
        if (!repair && canRepair) {
            // The hint goes through cliErr and only in text mode, which keeps it out of the report
            // lines and the JSON.
            cliErr(AppStrings::t("verify_repair_cli_hint") + QLatin1Char('\n'));
        }
    }
    // Taken from the latest report in both output modes. A repair that fixed only some of the
    // copies therefore still returns kRefused.
    return report.allWhole() ? CliExit::kOk : CliExit::kRefused;
}

// The explanation of the four states below is the user's only key to the report lines, so a change
// to how copies are judged has to be carried over here.
const CliRegistrar kRegistrar(CliCommand{
    QStringLiteral("verify"), QStringLiteral("read every stored copy back and report damaged or missing ones"),
    QStringLiteral(
        "Usage: quarvel-cli verify [ID] [--json] [--repair]\n"
        "\n"
        "Reads every packet file in every chosen storage folder (or in the --dir folders) and compares the copies\n"
        "of each seed, or of the seed with this ID only. Each copy is:\n"
        "  whole    it reads as a packet and its bytes equal the other copies;\n"
        "  damaged  it does not read as a packet, or its bytes differ from those most copies hold;\n"
        "  missing  a chosen folder has no copy of the seed;\n"
        "  differs  it reads as a packet, but the copies disagree and none is held by most of them, so nothing\n"
        "           tells which one is right (two folders holding different copies): both are shown and\n"
        "           neither is repaired.\n"
        "A file that holds no packet and has the name of no other copy is reported, and never repaired.\n"
        "A chosen folder that is not there, is refused or does not answer is reported as not checked.\n"
        "\n"
        "  --json    print the details as JSON (folders, packets with their copies, stray files; with --repair,\n"
        "            the repairs made and the state read back after them)\n"
        "  --repair  rewrite every damaged or missing copy from the content most copies hold, through the same\n"
        "            atomic write as a save, then read every copy back again. A copy that changed since it was\n"
        "            read is left alone. Without --repair nothing is written: the check never asks, so that it\n"
        "            can run from a script and so that the report is read before anything changes.\n"
        "\n"
        "Exit status: 0 when every copy is whole (after the repair, with --repair); 1 when something was found\n"
        "(or the ID is not stored); 2 on bad usage.\n"
        "\nGlobal option: --dir DIR (repeatable) uses DIR as the storage folder(s) for this command instead of the\n"
        "chosen ones.\n"),
    runVerify});

} // namespace
