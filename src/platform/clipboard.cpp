#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace Clipboard {

Platform currentPlatform()
{
#if defined(Q_OS_WIN)
    return Platform::Windows;
#elif defined(Q_OS_MACOS)
    return Platform::MacOs;
#else
    return Platform::Linux;
#endif
}

QString windowsFormat(const QString& name)
{
    return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(name);
}

std::unique_ptr<QMimeData> secretMimeData(const QString& text, Platform platform)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    switch (platform) {
    case Platform::Linux:
        // Klipper and the clipboard managers that follow it skip entries carrying this hint.
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
        break;
    case Platform::Windows: {
        // The presence of the first format is the signal; the two DWORDs of 0 keep the text out of the clipboard
        // history (Win+V) and out of cloud clipboard sync.
        const QByteArray dwordZero(4, '\0');
        data->setData(windowsFormat(QStringLiteral("ExcludeClipboardContentFromMonitorProcessing")),
                      QByteArray(1, '\0'));
        data->setData(windowsFormat(QStringLiteral("CanIncludeInClipboardHistory")), dwordZero);
        data->setData(windowsFormat(QStringLiteral("CanUploadToCloudClipboard")), dwordZero);
        break;
    }
    case Platform::MacOs:
        // The pasteboard type that macOS clipboard managers treat as a concealed (password) item.
        data->setData(QStringLiteral("application/x-nspasteboard-concealed-type"), QByteArray());
        break;
    }
    return data;
}

void copySecret(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        return;
    }
    // The clipboard takes ownership of the data.
    clipboard->setMimeData(secretMimeData(text).release());
}

QString text()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard == nullptr ? QString() : clipboard->text();
}

void clear()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard != nullptr) {
        clipboard->setText(QString());
    }
}

} // namespace Clipboard
