#pragma once

#include <QByteArray>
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

// Puts text on the clipboard marked as a secret. Needs a running QGuiApplication.
void copySecret(const QString& text);

// The clipboard's plain text (empty when it holds none).
QString text();

// Replaces whatever the clipboard holds by an empty text.
void clear();

} // namespace Clipboard
