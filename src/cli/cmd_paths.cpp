/*
 * Prints where the program keeps its data as "name: value" lines, together with the state of the
 * secure store. runPaths collects everything into one string and writes it once at the end. Fixed
 * paths come first, then the store's backend with an optional note on why it is not the keyring,
 * then the storage folders, one per line. The two helpers translate a store status into text:
 * backendName gives a fixed word, backendNote a sentence in the user's language.
 */
#include "cli/cli_command.h"
#include "cli/cli_storage_options.h"
#include "l10n/app_strings.h"
#include "platform/desktop_secure_store.h"
#include "platform/paths.h"
#include "services/seeds_storage.h"

namespace {

// The words are literals and not translated, so a script can compare them in any language.
// Unavailable and Undecided both come out as "none". The switch has no default label, which lets a
// compiler that checks enum switches point at a newly added backend.
QString backendName(DesktopSecureStore::Backend backend)
{
    switch (backend) {
    case DesktopSecureStore::Backend::Keyring:
        return QStringLiteral("keyring");
    case DesktopSecureStore::Backend::File:
        return QStringLiteral("file");
    case DesktopSecureStore::Backend::Unavailable:
    case DesktopSecureStore::Backend::Undecided:
        break;
    }
    return QStringLiteral("none");
}

// Why the keyring is not the store, in the user's language; empty when it is.
QString backendNote(const DesktopSecureStore::Status& status)
{
    // The detail goes through cliPrintable before it is put into any message, so the branches
    // below can use it directly. The branches that do not insert it have a message that stands
    // without it.
    const QString error = cliPrintable(status.detail);
    QString note;
    switch (status.reason) {
    case DesktopSecureStore::Reason::None:
        break;
    case DesktopSecureStore::Reason::NoKeyring:
        note = AppStrings::t(QStringLiteral("cli_store_no_keyring"), {{QStringLiteral("error"), error}});
        break;
    case DesktopSecureStore::Reason::Refused:
        note = AppStrings::t(QStringLiteral("cli_store_keyring_refused"), {{QStringLiteral("error"), error}});
        break;
    case DesktopSecureStore::Reason::TimedOut:
        note = AppStrings::t(QStringLiteral("cli_store_keyring_timeout"),
                             {{QStringLiteral("n"), QString::number(DesktopSecureStore::kDefaultTimeoutMs)}});
        break;
    case DesktopSecureStore::Reason::EntryCorrupt:
        note = AppStrings::t(QStringLiteral("cli_store_keyring_corrupt"));
        break;
    case DesktopSecureStore::Reason::FileUnusable:
        note = AppStrings::t(QStringLiteral("cli_store_file_unusable"), {{QStringLiteral("error"), error}});
        break;
    case DesktopSecureStore::Reason::MarkerFailed:
        note = AppStrings::t(QStringLiteral("cli_store_marker_failed"), {{QStringLiteral("error"), error}});
        break;
    case DesktopSecureStore::Reason::Dismissed:
        note = AppStrings::t(QStringLiteral("cli_store_keyring_dismissed"));
        break;
    case DesktopSecureStore::Reason::NotYetMoved:
        note = AppStrings::t(QStringLiteral("cli_store_not_moved"));
        break;
    }
    // This has to follow the switch because it wraps the reason found there: a refused keyring
    // gives the general "unavailable" text, then the refusal in parentheses. For the other
    // backends the reason stays as it is.
    if (status.backend == DesktopSecureStore::Backend::Unavailable) {
        note =
            AppStrings::t(QStringLiteral("cli_store_unavailable")) + QStringLiteral(" (") + note + QStringLiteral(")");
    }
    return note;
}

int runPaths(const QStringList& args)
{
    // The command takes no arguments, so one of any kind ends it before a path or the keyring is
    // looked up.
    if (!args.isEmpty()) {
        cliError(
            AppStrings::t(QStringLiteral("cli_no_arguments"), {{QStringLiteral("name"), QStringLiteral("paths")}}));
        return CliExit::kUsage;
    }
    // The four paths go into a single arg() call, which fills all the places in one pass. With
    // chained calls, a path that itself contains "%2" would have the next value put into it.
    QString text =
        QStringLiteral("preferences: %1\nsecure_store: %2\ndocuments: %3\ndownloads: %4\n")
            .arg(Paths::preferencesFile(), Paths::secureStoreFile(), Paths::documentsDir(), Paths::downloadsDir());
    // Asks whether the keyring answers; never moves the store (only a write does).
    const DesktopSecureStore::Status status = DesktopSecureStore::application().status();
    text += QStringLiteral("secure_store_backend: %1\n").arg(backendName(status.backend));
    // The note line is left out altogether when there is nothing to explain, so a reader of the
    // output must not count on it being there.
    if (const QString note = backendNote(status); !note.isEmpty()) {
        text += QStringLiteral("secure_store_note: %1\n").arg(note);
    }
    // Both lists may hold several folders, so each folder gets its own line with the prefix
    // repeated: two selected folders give two "selected: " lines.
    text += cliPrintableLines(SeedsStorage::getSelectedDirs(), QStringLiteral("selected: "));
    text += cliPrintableLines(SeedsStorage::scanDirs(), QStringLiteral("scan: "));
    cliOut(text);
    return CliExit::kOk;
}

const CliRegistrar kRegistrar(CliCommand{
    QStringLiteral("paths"), QStringLiteral("show where Quarvel keeps its files"),
    QStringLiteral("Usage: quarvel-cli paths\n\nPrints the preferences file, the secure store file, the Documents and "
                   "Downloads folders, then one \"selected: DIR\" line per storage folder seeds are saved to and one "
                   "\"scan: DIR\" line per folder the seed list is gathered from, one \"name: value\" per line.\n"),
    runPaths});

} // namespace
