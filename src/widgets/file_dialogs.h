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
    // One existing file of any type, starting in startDir; an empty string when the user cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& startDir)> chooseFile;

    // QFileDialog::getExistingDirectory and QFileDialog::getOpenFileName.
    static FileDialogs native();
};
