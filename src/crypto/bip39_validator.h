#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// The word list could not be read from the program's resources.
class Bip39LoadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The standard's word lists, in the order in which a phrase's list is looked for (and a tie between lists is broken).
enum class Bip39List {
    English,
    French,
    Spanish,
    Italian,
    Japanese,
    Korean,
    ChineseSimplified,
    ChineseTraditional,
};

// The list a phrase's words come from. `others` names the lists that hold words of the phrase that this one lacks:
// a phrase that mixes lists, worth a warning.
struct Bip39Detection
{
    Bip39List list = Bip39List::English;
    QList<Bip39List> others;
    bool mixed() const { return !others.isEmpty(); }
};

// One BIP39 list's words in its order (normalised to NFKD and lower case), with a fast membership test. Empty until
// loaded.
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
    static constexpr int kMaxSuggestions = 3;

    // Every list, English first.
    static QList<Bip39List> allLists();
    // The list's file in the resources (the English one is kResourcePath), and its name in the file ("french").
    static QString resourcePath(Bip39List list);
    static QString listId(Bip39List list);

    // The English list, read from the resources on first use and kept for the whole process. Throws Bip39LoadError
    // when it cannot be read (a later call tries again). Thread-safe.
    static const Bip39WordSet& loadWords();
    // The same for any list. A list is read only when first asked for, so a phrase of English words never costs
    // the others.
    static const Bip39WordSet& loadWords(Bip39List list);
    // Whether the list has been read in this process.
    static bool isLoaded(Bip39List list);

    // Reads a word list: one word per line, each trimmed, normalised to NFKD and lower-cased, empty lines and a
    // leading byte order mark dropped, order kept.
    static Bip39WordSet parseWordList(const QString& text);

    // A typed word in the lists' form: NFKD (as the standard prescribes; an accented letter typed as one character
    // matches the list's letter and combining mark) and lower case.
    static QString normalizedWord(const QString& word);
    // A list word as it is shown and inserted: composed (NFC), as a keyboard types it.
    static QString displayWord(const QString& word);

    // The list the phrase's words come from: the one that holds most of them (English on a tie or when none holds
    // any). The English list alone is read while every word is in it; the others are read once a word is not.
    // Throws Bip39LoadError when a list cannot be read.
    static Bip39Detection detectList(const QString& phrase);

    // The words of the phrase (case ignored) that are not in the list, in order, repeats included. The first form
    // loads the list and throws Bip39LoadError when it cannot.
    static QStringList invalidWords(const QString& phrase);
    static QStringList invalidWords(const QString& phrase, const Bip39WordSet& words);

    // Up to kMaxSuggestions list words nearest to a word outside the list, best first, in their shown form (see
    // displayWord). Nearness is the edit distance (a letter changed, dropped, added, or two neighbours swapped count
    // one each), at most 1 for a word of up to three letters and 2 beyond. Between equally near words, the one that
    // shares more letters with the typed word at the start (counted twice, up to four: they identify a BIP39 word)
    // and at the end comes first, then list order; only the nearest words are offered, and among them only those
    // that share at least half as many letters as the best (yelow: yellow, not below). Empty for a list word or
    // when nothing is near.
    static QStringList suggestionsFor(const QString& word, const Bip39WordSet& words);
    // That edit distance (optimal string alignment), over the UTF-16 code units of normalised words.
    static int editDistance(QStringView a, QStringView b);

    // 12, 15, 18, 21 or 24.
    static bool isValidWordCount(qsizetype count);

    // Whether the phrase's last bits match the SHA-256 checksum of the entropy the words carry. Only meaningful for a
    // phrase of an allowed length made of list words (case ignored): anything else gives false. A phrase typed
    // with two words swapped or one word replaced by another list word almost always fails it.
    static bool hasValidChecksum(const QString& phrase, const Bip39WordSet& words);
    // The entropy the phrase carries, when hasValidChecksum holds. A secret: the caller wipes it.
    static std::optional<QByteArray> entropyOf(const QString& phrase, const Bip39WordSet& words);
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

    // A word of the text, from `start` up to (not including) `end`.
    struct Span
    {
        qsizetype start = 0;
        qsizetype end = 0;
        bool operator==(const Span&) const = default;
    };
    // The finished word the cursor is at, which "did you mean" suggestions would replace: the word the cursor stands
    // inside or just before, or else the word just before the white space the cursor stands in. None for a negative
    // cursor, blank text, or a cursor at the end of the word being typed (see withoutWordBeingTyped).
    static std::optional<Span> finishedWordAt(const QString& text, qsizetype cursor);
    // Replaces the span by `word`. The cursor keeps its place after the span (moved by the change in length), or
    // lands at the end of the new word when it stood inside the span.
    static Applied replaceWord(const QString& text, qsizetype cursor, Span span, const QString& word);
};
