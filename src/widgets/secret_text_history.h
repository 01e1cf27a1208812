#pragma once

class QLineEdit;

// A line edit that holds a secret (password, confirmation, phrase, PIN) keeps no undo history: after every change
// the history is dropped, so neither Ctrl+Z nor the context menu's Undo can bring back a text that was cleared or
// typed over, and the history holds no copy of the secret's characters.
namespace SecretTextHistory {

// Turns the history off (keep = false gives the line edit its ordinary undo and redo back from the next change).
void setKeepsNoHistory(QLineEdit* edit, bool noHistory);
bool keepsNoHistory(const QLineEdit* edit);

} // namespace SecretTextHistory
