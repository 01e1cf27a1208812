#pragma once

#include <QString>
#include <QStringList>

// The global option --dir DIR (or --dir=DIR), repeatable: the storage folders of this one command, in place of the
// chosen ones. Removes every occurrence from args (up to a "--" argument) and installs the override. Returns false
// with error set when --dir lacks its value.
bool cliTakeDirOptions(QStringList& args, QString* error);

// Text for a terminal: control characters (which could move the cursor or recolour the screen) become U+FFFD.
QString cliPrintable(const QString& text);

// One line per item: prefix, then the item made printable, then a line break.
QString cliPrintableLines(const QStringList& items, const QString& prefix = QString());
