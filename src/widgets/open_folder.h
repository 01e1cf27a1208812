#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Shows the packet folder of storageFolder (its ".quarvel" sub-folder when that exists, else the folder itself) in
// the system's file manager. When nothing can be opened, the path is copied to the clipboard and a floating message
// near anchor says so.
void openFolderPath(QWidget* anchor, const QString& storageFolder);

// The arguments of `cmd` that show path in Explorer: /c start "" and the path with backslashes, as one argument that
// is never read as a command. Pure.
QStringList windowsOpenFolderArguments(const QString& path);
