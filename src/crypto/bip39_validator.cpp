/*
 * Checks typed BIP39 recovery phrases against the word lists and works out the phrase field's text
 * edits for completions and corrections. loadWords reads a list from the resources on demand into
 * a process-wide cache guarded by one mutex; the other functions are handed the resulting
 * Bip39WordSet or fetch it through loadWords. A phrase passes through wordsOf, then
 * normalizedWord, then a lookup, because parseWordList stores words in that same normalised form;
 * displayWord composes them again for showing. The field functions work on the raw text and a
 * cursor offset, and finishedWordAt yields the span that replaceWord takes.
 */
#include "crypto/bip39_validator.h"

#include "platform/secrets.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

// A list's position here is also its slot in g_words, and detectList scans in this order, so an
// earlier list wins a tie. A new enumerator must be added here too, or slotOf finds no slot for
// it.
constexpr std::array kLists{
    Bip39List::English,  Bip39List::French, Bip39List::Spanish,           Bip39List::Italian,
    Bip39List::Japanese, Bip39List::Korean, Bip39List::ChineseSimplified, Bip39List::ChineseTraditional};

// Guards the test and the filling of g_words together. It is held while a file is read and parsed,
// so two threads asking for the same list first do not both load it.
QMutex g_loadMutex;
// Each set once and never replaced, so references handed out stay valid.
std::array<std::unique_ptr<const Bip39WordSet>, kLists.size()> g_words;

qsizetype sharedPrefix(QStringView a, QStringView b)
{
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a.at(n) == b.at(n)) {
        ++n;
    }
    return n;
}

// Counted independently of sharedPrefix, so a letter can count in both: yelow and yellow share
// "yel" at the start and "low" at the end, 3 each.
qsizetype sharedSuffix(QStringView a, QStringView b)
{
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a.at(a.size() - 1 - n) == b.at(b.size() - 1 - n)) {
        ++n;
    }
    return n;
}

} // namespace

// Fills the distance table row by row, where row i holds the distances from the first i units of a
// to each prefix of b. Three rows are enough: a change, drop or addition looks back one row, a
// swap of neighbours two.
int Bip39Validator::editDistance(QStringView a, QStringView b)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    std::vector<int> previous2(static_cast<size_t>(m + 1));
    std::vector<int> previous(static_cast<size_t>(m + 1));
    std::vector<int> current(static_cast<size_t>(m + 1));
    // Row 0: reaching j units of b from nothing takes j additions. When a is empty the main loop
    // does not run and this row gives the result, m.
    for (qsizetype j = 0; j <= m; ++j) {
        previous[static_cast<size_t>(j)] = static_cast<int>(j);
    }
    for (qsizetype i = 1; i <= n; ++i) {
        current[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= m; ++j) {
            const auto at = static_cast<size_t>(j);
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            int best = std::min({previous[at] + 1, current[at - 1] + 1, previous[at - 1] + cost});
            // Two neighbours swapped cost one step from the cell two rows up and two columns left:
            // for "ab" and "ba" at i = j = 2 that is 0 + 1 = 1, where plain changes would cost 2.
            // The i > 1 and j > 1 tests keep the indexes in range.
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1)) {
                best = std::min(best, previous2[at - 2] + 1);
            }
            current[at] = best;
        }
        // Rotates the rows without copying: previous2 takes the last row, previous the one just
        // filled, and current the oldest buffer, whose old values are overwritten in the next
        // round.
        std::swap(previous2, previous);
        std::swap(previous, current);
    }
    return previous[static_cast<size_t>(m)];
}

namespace {

// The end position, text.size(), is allowed: it is the cursor after the last character.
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

// Stores the words as given. Lookups are exact, so the words must already be normalised, and so
// must whatever is passed to contains or indexOf.
Bip39WordSet::Bip39WordSet(QStringList wordsInOrder) : m_words(std::move(wordsInOrder))
{
    m_lookup.reserve(m_words.size());
    for (qsizetype i = 0; i < m_words.size(); ++i) {
        // A repeated word stays twice in m_words, but the lookup keeps its last position.
        m_lookup.insert(m_words.at(i), static_cast<int>(i));
    }
}

QList<Bip39List> Bip39Validator::allLists()
{
    return {kLists.begin(), kLists.end()};
}

QString Bip39Validator::listId(Bip39List list)
{
    switch (list) {
    case Bip39List::English:
        return QStringLiteral("english");
    case Bip39List::French:
        return QStringLiteral("french");
    case Bip39List::Spanish:
        return QStringLiteral("spanish");
    case Bip39List::Italian:
        return QStringLiteral("italian");
    case Bip39List::Japanese:
        return QStringLiteral("japanese");
    case Bip39List::Korean:
        return QStringLiteral("korean");
    case Bip39List::ChineseSimplified:
        return QStringLiteral("chinese_simplified");
    case Bip39List::ChineseTraditional:
        return QStringLiteral("chinese_traditional");
    }
    // Reached only by a value that is none of the enumerators.
    return QStringLiteral("english");
}

QString Bip39Validator::resourcePath(Bip39List list)
{
    return QStringLiteral(":/assets/bip39_") + listId(list) + QStringLiteral(".txt");
}

const Bip39WordSet& Bip39Validator::loadWords()
{
    return loadWords(Bip39List::English);
}

namespace {

size_t slotOf(Bip39List list)
{
    // For a list not in kLists this is kLists.size(), and the callers' g_words.at() then throws
    // std::out_of_range.
    return static_cast<size_t>(std::find(kLists.begin(), kLists.end(), list) - kLists.begin());
}

} // namespace

bool Bip39Validator::isLoaded(Bip39List list)
{
    // This waits for a load in progress, since loadWords holds the same mutex while reading.
    const QMutexLocker lock(&g_loadMutex);
    return g_words.at(slotOf(list)) != nullptr;
}

const Bip39WordSet& Bip39Validator::loadWords(Bip39List list)
{
    const size_t slot = slotOf(list);
    const QMutexLocker lock(&g_loadMutex);
    if (!g_words.at(slot)) {
        QFile file(resourcePath(list));
        if (!file.open(QIODevice::ReadOnly)) {
            throw Bip39LoadError("a BIP39 word list cannot be read");
        }
        Bip39WordSet words = parseWordList(QString::fromUtf8(file.readAll()));
        if (words.isEmpty()) {
            throw Bip39LoadError("a BIP39 word list is empty");
        }
        // The slot is filled only once the list has been read and found non-empty. Both throws
        // above leave it null, which is what lets a later call try again.
        g_words.at(slot) = std::make_unique<const Bip39WordSet>(std::move(words));
    }
    return *g_words.at(slot);
}

Bip39WordSet Bip39Validator::parseWordList(const QString& text)
{
    QStringList words;
    QStringView rest(text);
    if (rest.startsWith(QChar(0xFEFF))) {
        rest = rest.mid(1);
    }
    for (const QStringView line : rest.split(QLatin1Char('\n'))) {
        // Trimming also takes off the carriage return of a file with CRLF line ends.
        const QString word = normalizedWord(line.trimmed().toString());
        if (!word.isEmpty()) {
            words << word;
        }
    }
    return Bip39WordSet(std::move(words));
}

QString Bip39Validator::normalizedWord(const QString& word)
{
    // Decomposing can lengthen a word: é becomes two code units, e and a combining mark. Lengths
    // and distances taken on normalised words count both.
    return word.normalized(QString::NormalizationForm_KD).toLower();
}

QString Bip39Validator::displayWord(const QString& word)
{
    return word.normalized(QString::NormalizationForm_C);
}

Bip39Detection Bip39Validator::detectList(const QString& phrase)
{
    QStringList typed = wordsOf(phrase);
    for (QString& word : typed) {
        word = normalizedWord(word);
    }
    Bip39Detection detection;
    const Bip39WordSet& english = loadWords(Bip39List::English);
    // Also true for a blank phrase, which therefore gives English with no others and reads no
    // further list.
    if (std::all_of(typed.cbegin(), typed.cend(), [&](const QString& w) { return english.contains(w); })) {
        return detection;
    }
    qsizetype bestHits = 0;
    for (const Bip39List list : kLists) {
        const Bip39WordSet& words = loadWords(list);
        const auto hits =
            std::count_if(typed.cbegin(), typed.cend(), [&](const QString& w) { return words.contains(w); });
        // Strictly greater, so the first list with the highest count stays, and English, the
        // default, remains when nothing matches.
        if (hits > bestHits) {
            bestHits = hits;
            detection.list = list;
        }
    }
    const Bip39WordSet& chosen = loadWords(detection.list);
    for (const Bip39List list : kLists) {
        if (list == detection.list) {
            continue;
        }
        const Bip39WordSet& words = loadWords(list);
        // A word counts as mixing only if the chosen list lacks it, so words that two lists have
        // in common raise no warning. A word in no list at all adds nothing here; invalidWords
        // reports it.
        if (std::any_of(typed.cbegin(), typed.cend(),
                        [&](const QString& w) { return !chosen.contains(w) && words.contains(w); })) {
            detection.others << list;
        }
    }
    return detection;
}

QStringList Bip39Validator::invalidWords(const QString& phrase)
{
    return invalidWords(phrase, loadWords());
}

QStringList Bip39Validator::invalidWords(const QString& phrase, const Bip39WordSet& words)
{
    QStringList invalid;
    for (const QString& typed : wordsOf(phrase)) {
        const QString word = normalizedWord(typed);
        if (!word.isEmpty() && !words.contains(word)) {
            // The word is returned lower-cased and composed, which may differ from what was typed.
            invalid << displayWord(word);
        }
    }
    return invalid;
}

QStringList Bip39Validator::suggestionsFor(const QString& typedWord, const Bip39WordSet& words)
{
    const QString typed = normalizedWord(typedWord.trimmed());
    if (typed.isEmpty() || words.contains(typed)) {
        return {};
    }
    const int maxDistance = typed.size() <= 3 ? 1 : 2;
    struct Candidate
    {
        int distance;
        qsizetype shared;
        qsizetype index;
    };
    std::vector<Candidate> near;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.words().at(i);
        // The difference in length is a lower bound on the edit distance, so most of the table
        // work can be skipped.
        if (std::abs(word.size() - typed.size()) > maxDistance) {
            continue;
        }
        const int distance = editDistance(typed, word);
        // A distance as long as the typed word would make any word a suggestion (one Chinese character for another).
        if (distance > maxDistance || distance >= typed.size()) {
            continue;
        }
        // The first letters count double: they are the ones that identify a BIP39 word, and typos there are rarer.
        near.push_back(
            {distance, 2 * std::min<qsizetype>(sharedPrefix(typed, word), 4) + sharedSuffix(typed, word), i});
    }
    // The index as last key makes the order complete; std::sort alone does not keep equal elements
    // in list order.
    std::sort(near.begin(), near.end(), [](const Candidate& a, const Candidate& b) {
        if (a.distance != b.distance) {
            return a.distance < b.distance;
        }
        if (a.shared != b.shared) {
            return a.shared > b.shared;
        }
        return a.index < b.index;
    });
    // The candidates are sorted, so the first one that fails the test below ends the loop. For
    // yelow, yellow and below are both at distance 1; yellow scores 2 * 3 + 3 = 9 and below 2 * 0
    // + 4 = 4, and since 2 * 4 < 9 only yellow is offered.
    QStringList suggestions;
    for (const Candidate& candidate : near) {
        // A nearer word, or an equally near one sharing twice as many letters with the typed word (yelow: yellow,
        // not below), is there: the others would only blur it.
        if (candidate.distance > near.front().distance || 2 * candidate.shared < near.front().shared) {
            break;
        }
        suggestions << displayWord(words.words().at(candidate.index));
        if (suggestions.size() == kMaxSuggestions) {
            break;
        }
    }
    return suggestions;
}

bool Bip39Validator::isValidWordCount(qsizetype count)
{
    // All multiples of three, which makes the division by 33 in entropyOf exact.
    return count == 12 || count == 15 || count == 18 || count == 21 || count == 24;
}

bool Bip39Validator::hasValidChecksum(const QString& phrase, const Bip39WordSet& words)
{
    // entropyOf gives a value only when the checksum matches, so its presence is the answer. The
    // entropy itself is not needed and is wiped at once.
    std::optional<QByteArray> entropy = entropyOf(phrase, words);
    if (!entropy) {
        return false;
    }
    wipeBytes(*entropy);
    return true;
}

std::optional<QByteArray> Bip39Validator::entropyOf(const QString& phrase, const Bip39WordSet& words)
{
    QStringList typed = wordsOf(phrase);
    // 2048 is 2 to the power 11, so each index fits exactly into 11 bits. An empty, not yet loaded
    // set is turned away here as well.
    if (!isValidWordCount(typed.size()) || words.size() != 2048) {
        return std::nullopt;
    }
    // Each word carries 11 bits, most significant first; the first 32/33 of them are the entropy, the rest the
    // checksum, which is the top bits of SHA-256 over the entropy bytes.
    const qsizetype totalBits = typed.size() * 11;
    // 12 words give 132 bits: 4 of checksum and 128 of entropy, or 16 bytes. 24 words give 264: 8
    // and 256, or 32 bytes. The entropy is a whole number of bytes for each allowed count.
    const qsizetype checksumBits = totalBits / 33;
    const qsizetype entropyBits = totalBits - checksumBits;
    std::vector<bool> bits;
    bits.reserve(static_cast<size_t>(totalBits));
    for (const QString& word : std::as_const(typed)) {
        const int index = words.indexOf(normalizedWord(word));
        if (index < 0) {
            return std::nullopt;
        }
        for (int b = 10; b >= 0; --b) {
            bits.push_back(((index >> b) & 1) != 0);
        }
    }
    // Starts as zeros, so the loop only has to set the one bits.
    QByteArray entropy(entropyBits / 8, '\0');
    for (qsizetype i = 0; i < entropyBits; ++i) {
        if (bits[static_cast<size_t>(i)]) {
            // Bit i goes into byte i / 8, counted from the top: bit 10 is 0x80 >> 2 = 0x20 in byte
            // 1.
            entropy[i / 8] = static_cast<char>(entropy.at(i / 8) | (0x80 >> (i % 8)));
        }
    }
    const QByteArray digest = QCryptographicHash::hash(entropy, QCryptographicHash::Sha256);
    // There are at most 8 checksum bits, so only the first digest byte is read.
    for (qsizetype i = 0; i < checksumBits; ++i) {
        const bool expected = ((static_cast<unsigned char>(digest.at(i / 8)) >> (7 - i % 8)) & 1) != 0;
        if (bits[static_cast<size_t>(entropyBits + i)] != expected) {
            // The caller gets no buffer to wipe in this case, so it is wiped here.
            wipeBytes(entropy);
            return std::nullopt;
        }
    }
    return entropy;
}

bool Bip39Validator::checksumMismatch(const QString& phrase, const Bip39WordSet& words)
{
    const QStringList typed = wordsOf(phrase);
    // hasValidChecksum is also false for a wrong count or an unknown word. The first two tests
    // rule those out, so that only the checksum is left as the cause.
    return isValidWordCount(typed.size()) && invalidWords(phrase, words).isEmpty() && !hasValidChecksum(phrase, words);
}

QStringList Bip39Validator::wordsOf(const QString& text)
{
    QStringList words;
    const QString trimmed = text.trimmed();
    // Start of the current word, or -1 between words. The loop runs one step past the last
    // character so that the end of the text closes the last word. In "ab  cd" the word at 0 closes
    // at i = 2, the second space finds no open word, and the one at 4 closes at i = 6.
    qsizetype start = -1;
    for (qsizetype i = 0; i <= trimmed.size(); ++i) {
        // isSpace covers Unicode spaces too, among them the ideographic space used between
        // Japanese words.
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
    // With no white space before the cursor lastSpace gives -1, and the word starts at 0.
    const QString typed = normalizedWord(before.mid(lastSpace(before) + 1).toString().trimmed());
    // The length is that of the decomposed word: one accented letter or Korean syllable already
    // has two or more units, while a single Chinese character has one and gets no completions.
    if (typed.size() < 2 || words.contains(typed)) {
        return {};
    }
    // Collection stops at the limit in list order and sorting comes after, so these are the first
    // matches of the list, sorted, rather than the lowest of all matches.
    QStringList matches;
    for (const QString& word : words.words()) {
        if (word.startsWith(typed)) {
            matches << displayWord(word);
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
    // With "abandon abl" and the cursor at 11, start is 8 and positions 8 to 10 are blanked. Right
    // after white space start equals the cursor and nothing changes.
    const qsizetype start = lastSpace(QStringView(text).left(at)) + 1;
    for (qsizetype i = start; i < at; ++i) {
        out[i] = QLatin1Char(' ');
    }
    return out;
}

Bip39Validator::Applied Bip39Validator::applyCompletion(const QString& text, qsizetype cursor, const QString& word)
{
    // For "abandon ab  zoo" with the cursor at 10 and the word able, head is "abandon ", the two
    // spaces are skipped, and the result is "abandon able zoo" with the cursor at 8 + 4 + 1 = 13,
    // just before zoo.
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

std::optional<Bip39Validator::Span> Bip39Validator::finishedWordAt(const QString& text, qsizetype cursor)
{
    if (cursor < 0) {
        return std::nullopt;
    }
    const qsizetype at = clampCursor(text, cursor);
    // Becomes the position just past the chosen word. In "able  zoo", cursor 2 gives the span 0 to
    // 4, cursor 4 gives none, cursor 5 steps back over the white space to 0 to 4 again, and cursor
    // 6 gives 6 to 9.
    qsizetype end = at;
    if (at < text.size() && !text.at(at).isSpace()) {
        // Inside or just before a word: that one.
        while (end < text.size() && !text.at(end).isSpace()) {
            ++end;
        }
    } else if (at > 0 && !text.at(at - 1).isSpace()) {
        return std::nullopt; // the end of the word being typed
    } else {
        // In white space: the word before it.
        while (end > 0 && text.at(end - 1).isSpace()) {
            --end;
        }
        // Nothing but white space, or nothing at all, stands before the cursor.
        if (end == 0) {
            return std::nullopt;
        }
    }
    const qsizetype start = lastSpace(QStringView(text).left(end)) + 1;
    return Span{start, end};
}

// The span must belong to this same text, as finishedWordAt returns it, because its offsets are
// used as they are.
Bip39Validator::Applied Bip39Validator::replaceWord(const QString& text, qsizetype cursor, Span span,
                                                    const QString& word)
{
    const qsizetype at = clampCursor(text, cursor);
    Applied applied;
    applied.text = text.left(span.start) + word + text.mid(span.end);
    // Replacing 0 to 4 of "abel zoo" by about moves a cursor at 8 to 8 + 5 - 4 = 9, and one at 2
    // to 5. A cursor exactly at span.end counts as after the span; one before the span also lands
    // at the end of the new word.
    applied.cursor = at >= span.end ? at + word.size() - (span.end - span.start) : span.start + word.size();
    return applied;
}
