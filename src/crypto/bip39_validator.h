#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <stdexcept>

// The word list could not be read from the program's resources.
class Bip39LoadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The BIP39 English words in the list's order (alphabetical), with a fast membership test. Empty until loaded.
class Bip39WordSet
{
public:
    Bip39WordSet() = default;
    explicit Bip39WordSet(QStringList wordsInOrder);

    const QStringList& words() const { return m_words; }
    bool contains(const QString& word) const { return m_lookup.contains(word); }
    // The word's position in the list (its 11-bit value in a phrase), or -1 when it is not a list word.
    int indexOf(const QString& word) const { return m_lookup.value(word, -1); }
    bool isEmpty() const { return m_words.isEmpty(); }
    qsizetype size() const { return m_words.size(); }

private:
    QStringList m_words;
    QHash<QString, int> m_lookup;
};

// Checks on a typed recovery phrase, and the completion rules of the phrase field. The checks only warn and guide;
// a phrase with unknown words can still be sealed.
class Bip39Validator
{
public:
    static constexpr const char* kResourcePath = ":/assets/bip39_english.txt";
    static constexpr int kMaxCompletions = 6;

    // The word list, read from the resources on first use and kept for the whole process. Throws Bip39LoadError when
    // it cannot be read (a later call tries again). Thread-safe.
    static const Bip39WordSet& loadWords();

    // Reads a word list: one word per line, each trimmed and lower-cased, empty lines dropped, order kept.
    static Bip39WordSet parseWordList(const QString& text);

    // The words of the phrase (case ignored) that are not in the list, in order, repeats included. The first form
    // loads the list and throws Bip39LoadError when it cannot.
    static QStringList invalidWords(const QString& phrase);
    static QStringList invalidWords(const QString& phrase, const Bip39WordSet& words);

    // 12, 15, 18, 21 or 24.
    static bool isValidWordCount(qsizetype count);

    // Whether the phrase's last bits match the SHA-256 checksum of the entropy the words carry. Only meaningful for a
    // phrase of an allowed length made of list words (case ignored): anything else gives false. A phrase typed
    // with two words swapped or one word replaced by another list word almost always fails it.
    static bool hasValidChecksum(const QString& phrase, const Bip39WordSet& words);
    // True when the phrase has an allowed length, only list words, and a checksum that does not match: the case
    // worth a warning (a wrong count or unknown words are reported by their own checks).
    static bool checksumMismatch(const QString& phrase, const Bip39WordSet& words);

    // The words of a phrase: trimmed, then split at every run of white space; no words for blank text.
    static QStringList wordsOf(const QString& text);

    // The phrase field's completions for the word being typed before the cursor: up to six list words that begin
    // with it, sorted. Empty when there is no cursor (negative), the list is empty (not loaded), the word has fewer
    // than two characters or is itself a list word.
    static QStringList completionsFor(const QString& text, qsizetype cursor, const Bip39WordSet& words);

    // The phrase with the word being typed left out: the word that ends at the cursor (nothing but white space, or
    // the end of the text, right after the cursor) is replaced by spaces of its length, so the other words keep their
    // places. A word is finished once white space follows the cursor's side of it or the cursor has moved away; only
    // finished words are worth flagging. A negative cursor leaves the text whole.
    static QString withoutWordBeingTyped(const QString& text, qsizetype cursor);

    struct Applied
    {
        QString text;
        qsizetype cursor = 0;
    };
    // Replaces the word being typed before the cursor by `word` and one space; text after the cursor follows with its
    // leading white space removed. The cursor lands after the inserted space. A negative cursor counts as 0.
    static Applied applyCompletion(const QString& text, qsizetype cursor, const QString& word);
};
