#include "platform/clipboard.h"

#include "platform/secrets.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageAuthenticationCode>
#include <QMimeData>
#include <QRandomGenerator>

#include <array>

namespace Clipboard {

namespace {

QByteArray fingerprintOf(const QString& text)
{
    static const QByteArray key = [] {
        std::array<quint32, 8> words{};
        QRandomGenerator::system()->fillRange(words.data(), words.size());
        QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
        wipeMemory(words.data(), sizeof(words));
        return bytes;
    }();
    // The UTF-16 units as they are: no other encoding of the text is made for the fingerprint.
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
    mac.addData(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
    return mac.result();
}

} // namespace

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

CopiedSecret copySecret(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        return {};
    }
    // The clipboard takes ownership of the data, and deletes it when another copy replaces it.
    QMimeData* data = secretMimeData(text).release();
    clipboard->setMimeData(data);
    return CopiedSecret{QPointer<const QMimeData>(data), fingerprintOf(text)};
}

bool holds(const CopiedSecret& copy)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr || copy.fingerprint.isEmpty()) {
        return false;
    }
    // Where the clipboard has been taken by another program, this is a question to the display server only; the
    // other program's data is never asked for (an owner that answers once would lose it to us).
    const QMimeData* current = clipboard->mimeData();
    if (copy.data && current == copy.data) {
        return true;
    }
    if (!clipboard->ownsClipboard() || current == nullptr) {
        return false;
    }
    QString text = current->text();
    const bool same = fingerprintOf(text) == copy.fingerprint;
    wipeString(text);
    return same;
}

bool clearIfHolds(const CopiedSecret& copy)
{
    if (!holds(copy)) {
        return false;
    }
    clear();
    return true;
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
