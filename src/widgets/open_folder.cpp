/*
 * Tries the desktop's own handler first and falls through to the clipboard and a message when the
 * folder is missing or the request is refused. The argument builder stands apart from that path
 * and only transforms text.
 */
#include "widgets/open_folder.h"

#include "l10n/app_strings.h"
#include "services/seeds_storage.h"
#include "widgets/floating_messages.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

void openFolderPath(QWidget* anchor, const QString& storageFolder)
{
    const QString packetDir = SeedsStorage::packetDir(storageFolder);
    const QString path = !packetDir.isEmpty() && QFileInfo(packetDir).isDir() ? packetDir : storageFolder;
    // The path travels as a file URL, never through a shell, so spaces, quotes or "&" in it mean nothing special.
    if (QFileInfo(path).isDir() && QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(path);
    }
    showFloatingMessage(anchor, AppStrings::t(QStringLiteral("storage_path_copied")) + QStringLiteral(" : ") + path,
                        FloatingMessageKind::Success);
}

QStringList windowsOpenFolderArguments(const QString& path)
{
    QString native = path;
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // start takes a first quoted argument as the window title, so the empty quotes fill that place
    // and keep path from being used as one.
    return {QStringLiteral("/c"), QStringLiteral("start"), QStringLiteral("\"\""), native};
}
