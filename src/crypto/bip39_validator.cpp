#include "crypto/bip39_validator.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QMutex g_loadMutex;
// Set once and never replaced, so references handed out stay valid.
std::unique_ptr<const Bip39WordSet> g_words;

qsizetype clampCursor(const QString& text, qsizetype cursor)
{
    return std::clamp<qsizetype>(cursor, 0, text.size());
}

// Index of the last white-space character in text, or -1.
qsizetype lastSpace(QStringView text)
{
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (text.at(i).isSpace()) {
            return i;
        }
    }
    return -1;
}

} // namespace

Bip39WordSet::Bip39WordSet(QStringList wordsInOrder) : m_words(std::move(wordsInOrder))
{
    m_lookup.reserve(m_words.size());
    for (qsizetype i = 0; i < m_words.size(); ++i) {
        m_lookup.insert(m_words.at(i), static_cast<int>(i));
    }
}

const Bip39WordSet& Bip39Validator::loadWords()
{
    const QMutexLocker lock(&g_loadMutex);
    if (!g_words) {
        QFile file(QString::fromLatin1(kResourcePath));
        if (!file.open(QIODevice::ReadOnly)) {
            throw Bip39LoadError("the BIP39 word list cannot be read");
        }
        Bip39WordSet words = parseWordList(QString::fromUtf8(file.readAll()));
        if (words.isEmpty()) {
            throw Bip39LoadError("the BIP39 word list is empty");
        }
        g_words = std::make_unique<const Bip39WordSet>(std::move(words));
    }
    return *g_words;
}

Bip39WordSet Bip39Validator::parseWordList(const QString& text)
{
    QStringList words;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString word = line.trimmed().toLower();
        if (!word.isEmpty()) {
            words << word;
        }
    }
    return Bip39WordSet(std::move(words));
}

QStringList Bip39Validator::invalidWords(const QString& phrase)
{
    return invalidWords(phrase, loadWords());
}

QStringList Bip39Validator::invalidWords(const QString& phrase, const Bip39WordSet& words)
{
    QStringList invalid;
    for (const QString& word : wordsOf(phrase.toLower())) {
        if (!word.isEmpty() && !words.contains(word)) {
            invalid << word;
        }
    }
    return invalid;
}

bool Bip39Validator::isValidWordCount(qsizetype count)
{
    return count == 12 || count == 15 || count == 18 || count == 21 || count == 24;
}

bool Bip39Validator::hasValidChecksum(const QString& phrase, const Bip39WordSet& words)
{
    const QStringList typed = wordsOf(phrase.toLower());
    if (!isValidWordCount(typed.size()) || words.size() != 2048) {
        return false;
    }
    // Each word carries 11 bits, most significant first; the first 32/33 of them are the entropy, the rest the
    // checksum, which is the top bits of SHA-256 over the entropy bytes.
    const qsizetype totalBits = typed.size() * 11;
    const qsizetype checksumBits = totalBits / 33;
    const qsizetype entropyBits = totalBits - checksumBits;
    std::vector<bool> bits;
    bits.reserve(static_cast<size_t>(totalBits));
    for (const QString& word : typed) {
        const int index = words.indexOf(word);
        if (index < 0) {
            return false;
        }
        for (int b = 10; b >= 0; --b) {
            bits.push_back(((index >> b) & 1) != 0);
        }
    }
    QByteArray entropy(entropyBits / 8, '\0');
    for (qsizetype i = 0; i < entropyBits; ++i) {
        if (bits[static_cast<size_t>(i)]) {
            entropy[i / 8] = static_cast<char>(entropy.at(i / 8) | (0x80 >> (i % 8)));
        }
    }
    const QByteArray digest = QCryptographicHash::hash(entropy, QCryptographicHash::Sha256);
    for (qsizetype i = 0; i < checksumBits; ++i) {
        const bool expected = ((static_cast<unsigned char>(digest.at(i / 8)) >> (7 - i % 8)) & 1) != 0;
        if (bits[static_cast<size_t>(entropyBits + i)] != expected) {
            return false;
        }
    }
    return true;
}

bool Bip39Validator::checksumMismatch(const QString& phrase, const Bip39WordSet& words)
{
    const QStringList typed = wordsOf(phrase);
    return isValidWordCount(typed.size()) && invalidWords(phrase, words).isEmpty() && !hasValidChecksum(phrase, words);
}

QStringList Bip39Validator::wordsOf(const QString& text)
{
    QStringList words;
    const QString trimmed = text.trimmed();
    qsizetype start = -1;
    for (qsizetype i = 0; i <= trimmed.size(); ++i) {
        const bool boundary = i == trimmed.size() || trimmed.at(i).isSpace();
        if (boundary) {
            if (start >= 0) {
                words << trimmed.mid(start, i - start);
                start = -1;
            }
        } else if (start < 0) {
            start = i;
        }
    }
    return words;
}

QStringList Bip39Validator::completionsFor(const QString& text, qsizetype cursor, const Bip39WordSet& words)
{
    if (cursor < 0 || words.isEmpty()) {
        return {};
    }
    const QStringView before = QStringView(text).left(clampCursor(text, cursor));
    const QString typed = before.mid(lastSpace(before) + 1).toString().toLower().trimmed();
    if (typed.size() < 2 || words.contains(typed)) {
        return {};
    }
    QStringList matches;
    for (const QString& word : words.words()) {
        if (word.startsWith(typed)) {
            matches << word;
            if (matches.size() == kMaxCompletions) {
                break;
            }
        }
    }
    // QString's operator< compares UTF-16 code units: the order of character codes.
    std::sort(matches.begin(), matches.end());
    return matches;
}

QString Bip39Validator::withoutWordBeingTyped(const QString& text, qsizetype cursor)
{
    QString out = text;
    if (cursor < 0) {
        return out;
    }
    const qsizetype at = clampCursor(text, cursor);
    if (at < text.size() && !text.at(at).isSpace()) {
        return out; // the cursor stands inside or before a word: none ends here
    }
    const qsizetype start = lastSpace(QStringView(text).left(at)) + 1;
    for (qsizetype i = start; i < at; ++i) {
        out[i] = QLatin1Char(' ');
    }
    return out;
}

Bip39Validator::Applied Bip39Validator::applyCompletion(const QString& text, qsizetype cursor, const QString& word)
{
    const qsizetype at = clampCursor(text, cursor);
    const QStringView before = QStringView(text).left(at);
    QStringView after = QStringView(text).mid(at);
    const QStringView head = before.left(lastSpace(before) + 1);
    qsizetype skip = 0;
    while (skip < after.size() && after.at(skip).isSpace()) {
        ++skip;
    }
    after = after.mid(skip);

    Applied applied;
    applied.text = head.toString() + word + QLatin1Char(' ') + after.toString();
    applied.cursor = head.size() + word.size() + 1;
    return applied;
}
