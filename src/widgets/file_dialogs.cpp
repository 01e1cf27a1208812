/*
 * Wraps a folder picker and a file picker so that both open where the user last chose something.
 * Each call goes through startFolder(), runs the picker and stores the result; copies of the
 * returned struct share that memory, while each call of remembering() or native() starts a new
 * one.
 */
#include "widgets/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <memory>

QString FileDialogs::startFolder(const QString& lastChosen, const QString& preferred)
{
    for (const QString& folder : {lastChosen, preferred}) {
        // With "/media/usb" remembered but unplugged, isDir() fails and the preferred folder is
        // tried next.
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
            return folder;
        }
    }
    return QDir::homePath();
}

FileDialogs FileDialogs::remembering(Picker folderPicker, Picker filePicker)
{
    // Shared by the two pickers and kept as long as the page keeps its copy of them.
    const auto lastChosen = std::make_shared<QString>();
    FileDialogs dialogs;
    dialogs.chooseFolder = [lastChosen, folderPicker = std::move(folderPicker)](QWidget* parent, const QString& title) {
        // This picker takes no preferred folder, so without a usable memory it opens in the home
        // folder.
        const QString chosen = folderPicker(parent, title, startFolder(*lastChosen, {}));
        if (!chosen.isEmpty()) {
            *lastChosen = chosen;
        }
        return chosen;
    };
    dialogs.chooseFile = [lastChosen, filePicker = std::move(filePicker)](QWidget* parent, const QString& title,
                                                                          const QString& startDir) {
        const QString chosen = filePicker(parent, title, startFolder(*lastChosen, startDir));
        // A cancelled picker returns an empty string and leaves the memory as it was.
        if (!chosen.isEmpty()) {
            *lastChosen = QFileInfo(chosen).absolutePath();
        }
        return chosen;
    };
    return dialogs;
}

FileDialogs FileDialogs::native()
{
    return remembering(
        [](QWidget* parent, const QString& title, const QString& startDir) {
            return QFileDialog::getExistingDirectory(parent, title, startDir);
        },
        [](QWidget* parent, const QString& title, const QString& startDir) {
            return QFileDialog::getOpenFileName(parent, title, startDir);
        });
}
