#include "widgets/open_folder.h"

#include "l10n/app_strings.h"
#include "services/seeds_storage.h"
#include "widgets/floating_messages.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QUrl>
#include <QWidget>

QString folderToOpen(const QString& storageFolder)
{
    const QString packetFolder = SeedsStorage::packetDir(storageFolder);
    if (!packetFolder.isEmpty() && QFileInfo(packetFolder).isDir()) {
        return packetFolder;
    }
    return storageFolder;
}

void openFolderPath(QWidget* anchor, const QString& storageFolder)
{
    const QPointer<QWidget> guard(anchor);
    const QString target = folderToOpen(storageFolder);
#ifdef Q_OS_WIN
    // Explorer through the interpreter's start command; the arguments are quoted already, so they go in as they are.
    if (!target.isEmpty()) {
        QProcess process;
        process.setProgram(QStringLiteral("cmd.exe"));
        process.setNativeArguments(windowsOpenFolderArguments(target).join(QLatin1Char(' ')));
        if (process.startDetached()) {
            return;
        }
    }
#else
    // openUrl hands the local path to the desktop's opener as one argument; no shell ever parses it.
    if (!target.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(target))) {
        return;
    }
#endif
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(storageFolder);
    }
    if (guard != nullptr) {
        showFloatingMessage(
            guard, AppStrings::t(QStringLiteral("storage_path_copied")) + QStringLiteral(" : ") + storageFolder,
            FloatingMessageKind::Success);
    }
}

QStringList windowsOpenFolderArguments(const QString& path)
{
    QString windowsPath = path;
    windowsPath.replace(QLatin1Char('/'), QLatin1Char('\\'));

    // The command interpreter reads "&", "|", "<", ">", "^", "(" and ")" literally inside double quotes, so the path
    // goes inside one pair of them. Two characters still need care there: a quotation mark would end the quoted
    // part (no Windows file name can hold one, so it is dropped), and "%" is expanded even inside quotes, so each
    // one is taken out of the quotes and escaped with a caret ("^%"), which the expansion step does not match.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : std::as_const(windowsPath)) {
        if (c == QLatin1Char('"')) {
            continue;
        }
        if (c == QLatin1Char('%')) {
            quoted += QStringLiteral("\"^%\"");
            continue;
        }
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // The empty title keeps start from taking the quoted path for a window title. The caller hands these to cmd as
    // its native command line (they are quoted already), not through another round of argument quoting.
    return {QStringLiteral("/c"), QStringLiteral("start"), QStringLiteral("\"\""), quoted};
}
