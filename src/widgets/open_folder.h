#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Shows a storage folder in the system's file manager: its ".quarvel" packet folder when that exists, else the folder
// itself. The path reaches the file manager as one argument and never meets a shell. When nothing can be opened, the
// path goes to the clipboard and a floating message near anchor reads "Path copied : <path>".
void openFolderPath(QWidget* anchor, const QString& storageFolder);

// The folder openFolderPath shows for a storage folder: the packet folder when it exists, else the folder itself.
QString folderToOpen(const QString& storageFolder);

// The Windows command that shows path in Explorer: cmd /c start "" <path>, every "/" turned into a backslash. The
// path is one argument, quoted and with the interpreter's special characters escaped, so whatever the folder name
// holds ("&", "^", "%", a quotation mark) it is never read as part of a command. Built on every system so that it can
// be tested anywhere.
QStringList windowsOpenFolderArguments(const QString& path);
