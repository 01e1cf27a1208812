// quarvel-cli locations: the storage locations the desktop app offers, and the choice of the ones seeds are saved to.

#include "cli/cli_command.h"
#include "cli/cli_storage_options.h"
#include "l10n/app_strings.h"
#include "platform/preferences.h"
#include "services/locale_notifier.h"
#include "services/seeds_storage.h"
#include "services/storage_locations.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// These words are fixed and do not come from AppStrings, so the kind column and the JSON "type"
// member read the same in every language.
QString typeName(MediaType type)
{
    switch (type) {
    case MediaType::Internal:
        return QStringLiteral("internal");
    case MediaType::External:
        return QStringLiteral("external");
    case MediaType::Removable:
        return QStringLiteral("removable");
    }
    // Reached only for a value outside the three enumerators. The switch has no default label, so
    // a compiler can warn when an enumerator is added without a word here.
    return QString();
}

// Works on the text alone: native separators become "/", then doubled separators and "." parts go,
// so "/a/./b/" becomes "/a/b". The disk is not consulted, so symbolic links are not resolved and a
// relative path stays relative.
QString cleaned(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// The position of the location a path given on the command line names: the same text, or the same folder once both
// are made absolute and cleaned (a trailing separator or "./" does not matter).
int findLocation(const QList<StorageMedia>& media, const QString& given)
{
    // The exact text is tried against the whole list first, so a path copied from the listing
    // finds its own entry even when an earlier one cleans to the same folder.
    for (int i = 0; i < media.size(); ++i) {
        if (media[i].path == given) {
            return i;
        }
    }
    // A relative path is resolved against the current working directory: "./seeds/" given in
    // /home/u becomes "/home/u/seeds". The comparison is case-sensitive on every platform.
    const QString wanted = cleaned(QFileInfo(given).absoluteFilePath());
    for (int i = 0; i < media.size(); ++i) {
        if (cleaned(media[i].path) == wanted) {
            return i;
        }
    }
    return -1;
}

// Detects the locations and reads the stored choice afresh on each call, so a caller that has just
// saved a change prints its outcome. A location counts as chosen only when its path text is
// exactly a stored one; the looser matching of findLocation is not used here.
int printList(bool json)
{
    const QList<StorageMedia> media = StorageLocations::detectMedia();
    // What is stored, exactly: an empty choice shows no tick (the desktop app ticks its first location only when its
    // storage page opens, and stores that).
    const QStringList stored = StorageLocations::storedSelectedPaths();
    if (json) {
        QJsonArray array;
        for (const StorageMedia& m : media) {
            QJsonObject entry;
            entry.insert(QStringLiteral("type"), typeName(m.type));
            entry.insert(QStringLiteral("name"), m.name);
            entry.insert(QStringLiteral("path"), m.path);
            entry.insert(QStringLiteral("selected"), stored.contains(m.path));
            array.append(entry);
        }
        cliOut(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
        return CliExit::kOk;
    }
    QString text;
    // Name and path go through cliPrintable here, while the JSON branch inserts them as they are,
    // because QJsonDocument escapes control characters itself.
    for (const StorageMedia& m : media) {
        text += (stored.contains(m.path) ? QStringLiteral("[x]") : QStringLiteral("[ ]")) + QLatin1Char('\t') +
                typeName(m.type) + QLatin1Char('\t') + cliPrintable(m.name) + QLatin1Char('\t') + cliPrintable(m.path) +
                QLatin1Char('\n');
    }
    cliOut(text);
    return CliExit::kOk;
}

// Prints the seeds-found line, as the storage page shows it, for each newly ticked folder that holds packets.
void reportSeedsFound(const QStringList& newlyTicked)
{
    for (const QString& path : newlyTicked) {
        const int count = SeedsStorage::countSeedsInDir(path);
        if (count > 0) {
            cliOut(
                cliPrintable(path) + QStringLiteral(": ") +
                AppStrings::t(QStringLiteral("storage_seeds_found"), {{QStringLiteral("n"), QString::number(count)}}) +
                QLatin1Char('\n'));
        }
    }
}

// Ticks (select) or unticks the given locations, starting from the choice the storage page would show, and stores
// the result as the page does.
int changeSelection(const QStringList& paths, bool select)
{
    if (paths.isEmpty()) {
        cliError(AppStrings::t(QStringLiteral("cli_locations_needs_path"),
                               {{QStringLiteral("action"), QString::fromLatin1(select ? "select" : "unselect")}}));
        return CliExit::kUsage;
    }
    const QList<StorageMedia> media = StorageLocations::detectMedia();
    QList<int> positions;
    // Every path is resolved before anything is stored, so one path that is not listed ends the
    // command with the choice unchanged, even if the others are listed.
    for (const QString& path : paths) {
        const int position = findLocation(media, path);
        if (position < 0) {
            cliError(AppStrings::t(QStringLiteral("cli_locations_not_listed"),
                                   {{QStringLiteral("path"), cliPrintable(path)}}));
            return CliExit::kRefused;
        }
        positions << position;
    }
    // Positions are indexes into this one media list. The same list has to serve findLocation, the
    // toggles and selectedPaths, or a position would name another folder.
    QList<int> selected = StorageLocations::initialSelection(media, StorageLocations::storedSelectedPaths());
    QStringList newlyTicked;
    for (const int position : positions) {
        // toggle is not told which way to go, so a position already in the wanted state must be
        // skipped. With "select A A" the first pass ticks A; on the second, contains is true,
        // equals select, and the repeat is passed over instead of being toggled again.
        if (selected.contains(position) == select) {
            continue;
        }
        bool ticked = false;
        selected = StorageLocations::toggle(selected, position, &ticked);
        if (ticked) {
            newlyTicked << media[position].path;
        }
    }
    // Runs even when every path was skipped, so the starting choice from initialSelection gets
    // stored as well. A PreferencesWriteError raised here skips the report and the listing, and
    // runLocations turns it into kRefused.
    StorageLocations::saveSelectedPaths(StorageLocations::selectedPaths(media, selected));
    reportSeedsFound(newlyTicked);
    return printList(false);
}

// Adds one existing folder to the locations and chooses it on top of the choice that
// initialSelection yields; the other chosen locations keep their ticks.
int addFolder(const QStringList& paths)
{
    if (paths.size() != 1) {
        cliError(AppStrings::t(QStringLiteral("cli_locations_add_one")));
        return CliExit::kUsage;
    }
    const QFileInfo info(paths.first());
    // False for a path that does not exist as well as for a plain file; a symbolic link to a
    // folder is accepted.
    if (!info.isDir()) {
        cliError(
            AppStrings::t(QStringLiteral("cli_not_a_folder"), {{QStringLiteral("path"), cliPrintable(paths.first())}}));
        return CliExit::kUsage;
    }
    // Made absolute before it is handed on, so the location does not depend on the directory a
    // later run starts in.
    const QString path = QDir::toNativeSeparators(cleaned(info.absoluteFilePath()));
    QList<StorageMedia> media = StorageLocations::detectMedia();
    // Worked out before the new folder joins the list, so the starting choice rests on the earlier
    // locations alone.
    QList<int> selected = StorageLocations::initialSelection(media, StorageLocations::storedSelectedPaths());
    const std::optional<StorageMedia> added = StorageLocations::addCustomFolder(media, path);
    if (!added) {
        // As on the storage page, a folder that is already listed is not added again and the choice stays.
        cliErr(QStringLiteral("\"%1\" is already a storage location (choose it with quarvel-cli locations select)\n")
                   .arg(cliPrintable(path)));
        return printList(false);
    }
    // Appending leaves the earlier positions valid. With three locations the list grows to four
    // and the new folder is position 4 - 1 = 3, which is then added to the choice.
    media << *added;
    selected << static_cast<int>(media.size() - 1);
    StorageLocations::saveSelectedPaths(StorageLocations::selectedPaths(media, selected));
    return printList(false);
}

// Lists when called with no arguments or with "--json" alone; otherwise the first argument is the
// action. "--json" together with anything else is therefore taken as an action name and reported
// as unexpected.
int runLocations(const QStringList& args)
{
    initLocale();
    if (args.isEmpty() || args == QStringList{QStringLiteral("--json")}) {
        return printList(!args.isEmpty());
    }
    const QString action = args.first();
    QStringList rest = args.mid(1);
    // Only one leading "--" is dropped. Whatever follows the action is read as a path, never as an
    // option, so a second "--" would be looked up as a path too.
    if (!rest.isEmpty() && rest.first() == QStringLiteral("--")) {
        rest.removeFirst();
    }
    // Covers the actions that store preferences; the plain listing above returns before it.
    try {
        if (action == QStringLiteral("select") || action == QStringLiteral("unselect")) {
            return changeSelection(rest, action == QStringLiteral("select"));
        }
        if (action == QStringLiteral("add")) {
            return addFolder(rest);
        }
    } catch (const PreferencesWriteError& e) {
        cliError(QString::fromUtf8(e.what()));
        return CliExit::kRefused;
    }
    cliError(
        AppStrings::t(QStringLiteral("cli_locations_unexpected"), {{QStringLiteral("arg"), cliPrintable(action)}}));
    return CliExit::kUsage;
}

// The braces fill CliCommand by position: name, summary, help text, handler.
const CliRegistrar kLocations(CliCommand{
    QStringLiteral("locations"), QStringLiteral("list and choose the storage folders seeds are saved to"),
    QStringLiteral(
        "Usage: quarvel-cli locations [--json]\n"
        "       quarvel-cli locations select PATH...\n"
        "       quarvel-cli locations unselect PATH...\n"
        "       quarvel-cli locations add PATH\n\n"
        "Lists the storage locations the desktop app offers, in its order (Documents, Downloads, drives, added\n"
        "folders), one per line: \"[x]\" for a chosen one or \"[ ]\", the kind (internal, external, removable),\n"
        "the name and the path, separated by tabs.\n"
        "  --json    a JSON array of {type, name, path, selected}\n"
        "  select    chooses the listed locations PATH... (seeds are saved into every chosen one)\n"
        "  unselect  stops saving into the listed locations PATH...\n"
        "  add       adds the folder PATH to the locations and chooses it\n"
        "Changes follow the storage page's rules: the choice is rebuilt from the locations found now, so a chosen\n"
        "drive that is not plugged in is dropped, and with nothing chosen yet the first location counts as chosen.\n"
        "Exit status 1 when a PATH is not a listed location.\n"),
    runLocations});

} // namespace
