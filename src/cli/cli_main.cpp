#include "cli/cli_command.h"
#include "cli/cli_storage_options.h"
#include "l10n/app_strings.h"
#include "l10n/store_messages.h"
#include "platform/keyring_client.h"
#include "platform/paths.h"
#include "platform/process_hardening.h"
#include "platform/secure_store.h"
#include "platform/session_bus.h"
#include "services/locale_notifier.h"

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>

namespace {

QString toolHelp()
{
    QString text = QStringLiteral("Usage: quarvel-cli <command> [options]\n\n"
                                  "Quarvel's command-line tool: the same vault, storage folders and guards as the "
                                  "desktop app.\nSecrets are never taken from the command line.\n\nCommands:\n");
    // At least two spaces after the longest name: readers of help texts (help2man among them) split there.
    qsizetype width = 0;
    for (const CliCommand& c : CliRegistry::all()) {
        width = std::max(width, c.name.size() + 2);
    }
    for (const CliCommand& c : CliRegistry::all()) {
        text += QStringLiteral("  %1%2\n").arg(c.name.leftJustified(width, QLatin1Char(' ')), c.summary);
    }
    text +=
        QStringLiteral("\nGlobal option:\n  --dir DIR   use DIR as a storage folder for this command (repeatable)\n");
    text += QStringLiteral("\n`quarvel-cli <command> --help` describes one command.\n");
    return text;
}

} // namespace

namespace {
// Qt's own chatter (platform notes and the like) is not for the tool's user; real failures are reported by the
// commands themselves.
void quietMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        cliError(message);
    }
}
} // namespace

int main(int argc, char** argv)
{
    // Phrases and passwords are read into this process's memory: never write it to a core file.
    ProcessHardening::disableCoreDumps();
    qInstallMessageHandler(quietMessageHandler);
    // Before any thread starts: only the person's own session bus is ever used, never one started for the tool.
    SessionBus::stopAutolaunch();
    // The tool never opens a window; the offscreen platform still gives fonts and painting for paper backups.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Paths::initApplicationIdentity();
    // Every message of the run speaks the language chosen in the app (--help stays English).
    try {
        initLocale();
    } catch (const std::exception&) {
        // Unreadable preferences: the default language.
    }

    QStringList args = QCoreApplication::arguments().mid(1);
    QString optionError;
    if (!cliTakeDirOptions(args, &optionError)) {
        cliError(optionError);
        return CliExit::kUsage;
    }
    if (args.isEmpty() || args.first() == QStringLiteral("--help") || args.first() == QStringLiteral("-h") ||
        args.first() == QStringLiteral("help")) {
        cliOut(toolHelp());
        return args.isEmpty() ? CliExit::kUsage : CliExit::kOk;
    }
    if (args.first() == QStringLiteral("--version")) {
        cliOut(QStringLiteral("quarvel-cli ") + QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return CliExit::kOk;
    }
    const QString name = args.takeFirst();
    const CliCommand* command = CliRegistry::find(name);
    if (command == nullptr) {
        cliError(AppStrings::t(QStringLiteral("cli_unknown_command"), {{QStringLiteral("name"), name}}));
        return CliExit::kUsage;
    }
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        cliOut(command->usage);
        return CliExit::kOk;
    }
    // A keyring that shows its own prompt waits for the person, who may be looking at the terminal: say where to look,
    // once per prompt.
    KeyringCaller::setActivityListener([] {
        static std::atomic<bool> told{false};
        if (KeyringCaller::anyPromptOpen()) {
            if (!told.exchange(true)) {
                cliError(AppStrings::t(QStringLiteral("store_wait_keyring")) + QLatin1Char(' ') +
                         AppStrings::t(QStringLiteral("store_wait_prompt")));
            }
        } else {
            told = false;
        }
    });
    try {
        return command->run(args);
    } catch (const SecureStoreError&) {
        // The PIN and the counters' store: what happened to it and what to do, in the app's language.
        cliError(StoreMessages::describe(std::current_exception()));
        return CliExit::kUsage;
    } catch (const std::exception& e) {
        // Error texts of the core never hold a secret.
        cliError(QString::fromUtf8(e.what()));
        return CliExit::kUsage;
    }
}
