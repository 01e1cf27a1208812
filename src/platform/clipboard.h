#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <memory>

class QMimeData;

// The system clipboard for secrets. A copied phrase carries, next to its text, the hints by which each platform's
// clipboard managers and history keep it out of their records.
namespace Clipboard {

enum class Platform { Linux, Windows, MacOs };

// The platform this program was built for.
Platform currentPlatform();

// The Windows clipboard format name as Qt's MIME bridge spells it: application/x-qt-windows-mime;value="name".
QString windowsFormat(const QString& name);

// The MIME data of a copied secret on the given platform: the plain text and the platform's "do not record" hints.
// Linux: x-kde-passwordManagerHint = "secret". Windows: ExcludeClipboardContentFromMonitorProcessing, and
// CanIncludeInClipboardHistory and CanUploadToCloudClipboard each a 4-byte DWORD 0. macOS:
// application/x-nspasteboard-concealed-type.
std::unique_ptr<QMimeData> secretMimeData(const QString& text, Platform platform = currentPlatform());

// What copySecret put on the clipboard, to know it again later without keeping the text: the data object the
// clipboard took (gone once the clipboard lets go of it) and a keyed fingerprint of the text, whose key is drawn at
// random once per process, so the fingerprint tells nothing about the text to anyone reading the memory.
struct CopiedSecret
{
    QPointer<const QMimeData> data;
    QByteArray fingerprint;
};

// Puts text on the clipboard marked as a secret. Needs a running QGuiApplication.
CopiedSecret copySecret(const QString& text);

// Whether the clipboard still holds that copy: this process still owns it with that very data, or (where the
// platform hands back a data object of its own) this process owns it and its text has the copy's fingerprint.
// Asks nothing of another program that holds the clipboard.
bool holds(const CopiedSecret& copy);

// Empties the clipboard if, and only if, it still holds that copy; gives whether it did. A later copy, by Quarvel or
// by another program, is left alone.
bool clearIfHolds(const CopiedSecret& copy);

// The clipboard's plain text (empty when it holds none).
QString text();

// Replaces whatever the clipboard holds by an empty text.
void clear();

} // namespace Clipboard
