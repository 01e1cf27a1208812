/*
 * Fills a FileDialogs with Qt's static pickers, each holding up its caller in a modal dialog until
 * the user chooses or cancels.
 */
#include "widgets/file_dialogs.h"

#include <QFileDialog>

FileDialogs FileDialogs::native()
{
    FileDialogs dialogs;
    dialogs.chooseFolder = [](QWidget* parent, const QString& title) {
        return QFileDialog::getExistingDirectory(parent, title);
    };
    dialogs.chooseFile = [](QWidget* parent, const QString& title, const QString& startDir) {
        return QFileDialog::getOpenFileName(parent, title, startDir);
    };
    return dialogs;
}
