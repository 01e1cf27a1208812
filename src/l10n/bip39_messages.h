#pragma once

#include "crypto/bip39_validator.h"

#include <QString>
#include <QStringList>

// What the phrase checks tell the person, in the current language: one text for the encrypt screen, the phrase
// field and quarvel-cli, so every place says the same.
namespace Bip39Messages {

// The list's name ("French").
QString listName(Bip39List list);

// "yelow: did you mean yellow?"; with several words, "... did you mean yellow, yield or yell?". Empty when there
// is no suggestion.
QString didYouMean(const QString& word, const QStringList& suggestions);

// The phrase mixes lists: names the phrase's list first, then the others.
QString mixedLists(const Bip39Detection& detection);

} // namespace Bip39Messages
