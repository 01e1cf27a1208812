#pragma once

#include <QString>

#include <functional>

class QWidget;

// The native folder and file pickers, as replaceable function objects: a page keeps its own copy, so a test hands
// in answers instead of opening a real dialog.
struct FileDialogs
{
    // The chosen folder, or an empty string when the user cancelled.
    std::function<QString(QWidget* parent, const QString& title)> chooseFolder;
    // One existing file of any type; startDir is the page's preferred start folder (the native pickers open in the
    // last folder chosen before it). An empty string when the user cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& startDir)> chooseFile;

    // A picker that opens in startDir: QFileDialog::getExistingDirectory or QFileDialog::getOpenFileName.
    using Picker = std::function<QString(QWidget* parent, const QString& title, const QString& startDir)>;

    // The native pickers, opened where startFolder() says.
    static FileDialogs native();
    // The two pickers, sharing one memory of the last folder chosen in either: a chosen folder, or the folder of a
    // chosen file. Each opens in startFolder() of that memory and of the page's own start folder.
    static FileDialogs remembering(Picker folderPicker, Picker filePicker);
    // Where a picker opens: the last folder chosen, else the page's preferred folder, else the home folder; a
    // folder that is gone (an unplugged drive) is passed over. Never the process's working folder.
    static QString startFolder(const QString& lastChosen, const QString& preferred);
};
