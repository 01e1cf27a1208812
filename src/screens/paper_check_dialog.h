#pragma once

#include "services/paper_check.h"

#include <functional>

class ConfirmDialog;
class QWidget;

// The "Check a paper backup" flow of the detail and decrypt pages: a dialog that reads the sheet on a thread of its
// own (work) and shows what it found. Nothing is written; the dialog deletes itself when closed.
namespace PaperCheckDialog {

// after, when given, runs on the interface thread with the result while the dialog is still open. extra, when given,
// adds a line to the message (the detail page says whether the sheet is of its own seed).
ConfirmDialog* open(QWidget* parent, std::function<PaperCheck::Result()> work,
                    std::function<void(const PaperCheck::Result&)> after = {},
                    std::function<QString(const PaperCheck::Result&)> extra = {});

} // namespace PaperCheckDialog
