#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class ConfirmDialog;
class QWidget;

// The "Check copies" flow of the detail and storage pages: a dialog that reads every copy back on a thread of its own,
// shows what it found, and offers Repair while a damaged or missing copy can be rewritten from a whole one. After a
// repair every copy is read back again and the dialog shows what was done and what the copies are now.
namespace CopyCheckDialog {

// Opens the dialog on parent for the packets in the folders dirs gives (only the one with this "Id" when id is not
// empty). dirs is called on the worker thread (it may read the preferences). The dialog deletes itself when closed;
// the page keeps running while it is shown.
ConfirmDialog* open(QWidget* parent, std::function<QStringList()> dirs, const QString& id = QString());

// A dialog of fixed width whose message changes (this one, the paper check's): its height follows the wrapped text, so
// no line is cut off.
void fitHeight(QWidget* dialog);

} // namespace CopyCheckDialog
