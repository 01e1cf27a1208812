/*
 * Exercises Bip39Validator: reading the eight word lists, splitting and checking phrases,
 * suggesting corrections, completing words and testing the checksum. Qt Test calls the slots in
 * declaration order; a slot with a matching _data slot runs once for each row that slot adds. The
 * word sets are cached for the whole process, so the slots share them, and the test of lazy
 * reading has to come before any test that reads a list other than English. Vectors for English,
 * French and Spanish come from a JSON fixture found through an environment variable; the other
 * expectations are written out in the rows.
 */
#include "crypto/bip39_validator.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// New slots belong after the first one. A _data slot must keep the exact name of its test plus
// "_data", or Qt Test will not connect the two, and its column names must match the QFETCH calls
// in that test.
class TestBip39Validator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // First: it looks at which lists this process has read.
    void otherListsWaitUntilAPhraseNeedsThem();
    void loadsTheStandardListOnce();
    void everyListLoads_data();
    void everyListLoads();
    void testVectors_data();
    void testVectors();
    void oneTypoSuggestsTheWordFirst_data();
    void oneTypoSuggestsTheWordFirst();
    void suggestions_data();
    void suggestions();
    void detectsTheList_data();
    void detectsTheList();
    void completionsInAnotherList();
    void finishedWordAt_data();
    void finishedWordAt();
    void parseWordListRules();
    void wordsOf_data();
    void wordsOf();
    void invalidWords_data();
    void invalidWords();
    void wordCounts();
    void completions_data();
    void completions();
    void completionsTakeFirstSixInListOrderThenSort();
    void applyCompletion_data();
    void applyCompletion();
    void wordBeingTyped_data();
    void wordBeingTyped();
    void checksum_data();
    void checksum();
};

// Walks through the lazy reading in three steps: nothing but English may be read at the start, an
// all-English phrase must leave it so, and one word outside English must bring in the rest. The
// steps depend on their order, since a list once read stays read.
void TestBip39Validator::otherListsWaitUntilAPhraseNeedsThem()
{
    // Drops the first list, which has to be English: detectList reads it below, and it would fail
    // the second loop if it were still among the others.
    const QList<Bip39List> others = Bip39Validator::allLists().mid(1);
    for (const Bip39List list : others) {
        QVERIFY(!Bip39Validator::isLoaded(list));
    }
    // An English phrase, typos included, is checked against the English list alone... unless a word is outside it.
    QCOMPARE(Bip39Validator::detectList(QStringLiteral("Legal winner thank")).list, Bip39List::English);
    for (const Bip39List list : others) {
        QVERIFY(!Bip39Validator::isLoaded(list));
    }
    QElapsedTimer timer;
    timer.start();
    // "legal" counts for English and "abaisser" for French, one word each. The tie goes to
    // English, and French is reported in others. Finding where "abaisser" belongs is what makes
    // the other lists load.
    const Bip39Detection french = Bip39Validator::detectList(QStringLiteral("legal abaisser"));
    qInfo("reading the seven other lists took %lld ms", static_cast<long long>(timer.elapsed()));
    QCOMPARE(french.list, Bip39List::English);
    QCOMPARE(french.others, QList<Bip39List>{Bip39List::French});
    // The seven lists are loaded together, although French alone matched.
    for (const Bip39List list : others) {
        QVERIFY(Bip39Validator::isLoaded(list));
    }
}

void TestBip39Validator::loadsTheStandardListOnce()
{
    // Kept as a reference, not a copy, because the last check compares its address with that of a
    // second call.
    const Bip39WordSet& words = Bip39Validator::loadWords();
    QCOMPARE(words.size(), 2048);
    QCOMPARE(words.words().first(), QStringLiteral("abandon"));
    QCOMPARE(words.words().last(), QStringLiteral("zoo"));
    QVERIFY(words.contains(QStringLiteral("act")));
    // contains() compares exactly and does not fold case. Callers have to normalise a typed word
    // first, as invalidWords does when it accepts "Abandon".
    QVERIFY(!words.contains(QStringLiteral("Act")));
    // The standard list, byte for byte.
    QFile file(QString::fromLatin1(Bip39Validator::kResourcePath));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Hashes the raw resource, not the parsed words, so a changed line ending or a reordered line
    // fails here even if parsing would hide it.
    QCOMPARE(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex(),
             QByteArray("2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda"));
    // Cached: the same set on every call.
    QCOMPARE(&Bip39Validator::loadWords(), &words);
}

void TestBip39Validator::parseWordListRules()
{
    // Covers CRLF and LF endings, blank lines, a line holding just a tab, spaces around a word and
    // a last line without an ending. Words come out trimmed and lower-cased but in file order:
    // "zebra" stays before "abandon". That order must hold, because a word's position is the
    // number it stands for in the phrase.
    const Bip39WordSet words = Bip39Validator::parseWordList(QStringLiteral("\r\n  Zebra \r\n\n\t\nabandon\r\nACT"));
    QCOMPARE(words.words(), QStringList({"zebra", "abandon", "act"}));
    QVERIFY(words.contains(QStringLiteral("zebra")));
    QVERIFY(Bip39Validator::parseWordList(QString()).isEmpty());
    // A byte order mark is no part of the first word; composed letters are kept decomposed (NFKD).
    const Bip39WordSet marked = Bip39Validator::parseWordList(QStringLiteral("\uFEFFabaisser\nacad\u00C9mie"));
    QCOMPARE(marked.words(), QStringList({"abaisser", "acade\u0301mie"}));
}

// The first and last word of each list, in the decomposed form in which the sets keep them.
// Comparing both ends catches a list stored under the wrong name or cut short.
void TestBip39Validator::everyListLoads_data()
{
    QTest::addColumn<Bip39List>("list");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("english") << Bip39List::English << "abandon"
                             << "zoo";
    QTest::newRow("french") << Bip39List::French << "abaisser"
                            << "zoologie";
    QTest::newRow("spanish") << Bip39List::Spanish << "a\u0301baco"
                             << "zurdo";
    QTest::newRow("italian") << Bip39List::Italian << "abaco"
                             << "zuppa";
    QTest::newRow("japanese") << Bip39List::Japanese << "\u3042\u3044\u3053\u304F\u3057\u3093"
                              << "\u308F\u308C\u308B";
    // Hangul syllables decompose into separate jamo under NFKD. The first word is written as
    // syllables and normalised here, the last is spelled out as jamo directly.
    QTest::newRow("korean") << Bip39List::Korean
                            << QStringLiteral("\uAC00\uACA9").normalized(QString::NormalizationForm_KD)
                            << QStringLiteral("\u1112\u1175\u11B7\u1101\u1165\u11BA");
    QTest::newRow("chinese simplified") << Bip39List::ChineseSimplified << "\u7684"
                                        << "\u6B47";
    QTest::newRow("chinese traditional") << Bip39List::ChineseTraditional << "\u7684"
                                         << "\u6B47";
}

void TestBip39Validator::everyListLoads()
{
    QFETCH(Bip39List, list);
    QFETCH(QString, first);
    QFETCH(QString, last);
    const Bip39WordSet& words = Bip39Validator::loadWords(list);
    QCOMPARE(words.size(), 2048);
    // A set drops duplicates, so 2048 here means that no word occurs twice. A repeated word would
    // have two positions, and a phrase using it could not be turned back into one entropy value.
    QCOMPARE(QSet<QString>(words.words().cbegin(), words.words().cend()).size(), 2048);
    QCOMPARE(words.words().first(), first);
    QCOMPARE(words.words().last(), last);
    QCOMPARE(&Bip39Validator::loadWords(list), &words);
}

namespace {

// The official English vectors and vectors made for other lists by an independent implementation
// (tests/fixtures/make_bip39_vectors.py): entropy in hex, and its mnemonic in the list's form (NFKD).
QJsonObject vectorFile()
{
    QFile file(qEnvironmentVariable("QUARVEL_SOURCE_DIR") + QStringLiteral("/tests/fixtures/bip39_vectors.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

void TestBip39Validator::testVectors_data()
{
    QTest::addColumn<Bip39List>("list");
    QTest::addColumn<QByteArray>("entropy");
    QTest::addColumn<QString>("mnemonic");
    const QJsonObject vectors = vectorFile();
    // Fails with a message that names the likely cause; without it an unset variable would show up
    // further down as a row count of 0 instead of 24.
    QVERIFY2(!vectors.isEmpty(), "tests/fixtures/bip39_vectors.json is missing (QUARVEL_SOURCE_DIR unset?)");
    const QList<std::pair<QString, Bip39List>> lists{{QStringLiteral("english"), Bip39List::English},
                                                     {QStringLiteral("french"), Bip39List::French},
                                                     {QStringLiteral("spanish"), Bip39List::Spanish}};
    for (const auto& [name, list] : lists) {
        const QJsonArray rows = vectors.value(name).toArray();
        // A missing key gives an empty array, which would add no rows and quietly leave that
        // language untested. Changing the number of vectors in the fixture means changing this
        // number too.
        QCOMPARE(rows.size(), 24);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QJsonArray row = rows.at(i).toArray();
            // Rows are numbered from 1 within each language, as in "french 3". Column 0 of a
            // fixture row is the entropy in hex, column 1 the mnemonic.
            QTest::addRow("%s %lld", qPrintable(name), static_cast<long long>(i + 1))
                << list << QByteArray::fromHex(row.at(0).toString().toLatin1()) << row.at(1).toString();
        }
    }
}

// Checks each vector in both directions: the right phrase gives back its entropy in three
// spellings, then a phrase with one wrong bit is refused. The language is detected from the words,
// not passed in.
void TestBip39Validator::testVectors()
{
    QFETCH(Bip39List, list);
    QFETCH(QByteArray, entropy);
    QFETCH(QString, mnemonic);
    const Bip39WordSet& words = Bip39Validator::loadWords(list);
    // As the list writes it, as a keyboard types it (composed), and in capitals: the same words.
    for (const QString& typed : {mnemonic, mnemonic.normalized(QString::NormalizationForm_C), mnemonic.toUpper()}) {
        const Bip39Detection detection = Bip39Validator::detectList(typed);
        QCOMPARE(detection.list, list);
        QVERIFY(!detection.mixed());
        QVERIFY(Bip39Validator::invalidWords(typed, words).isEmpty());
        // Comparing the bytes proves more than the checksum does: it also pins the word order, the
        // 11 bits taken from each word and the removal of the checksum bits.
        QCOMPARE(Bip39Validator::entropyOf(typed, words), std::optional<QByteArray>(entropy));
        QVERIFY(!Bip39Validator::checksumMismatch(typed, words));
    }
    // The last word's lowest bit is a checksum bit: its neighbour in the list carries the same entropy with a wrong
    // checksum.
    QStringList typed = Bip39Validator::wordsOf(mnemonic);
    // indexOf gives the word's position in the list, and a negative value if it is absent, which
    // the next line rules out before the position is used.
    const int last = words.indexOf(Bip39Validator::normalizedWord(typed.last()));
    QVERIFY(last >= 0);
    // XOR with 1 flips the lowest bit of the position. For a phrase ending in "about", position 3,
    // this gives position 2, "able". The list has an even number of words, so the neighbour exists
    // at both ends: 0 becomes 1 and 2047 becomes 2046.
    typed.last() = words.words().at(last ^ 1);
    QVERIFY(Bip39Validator::checksumMismatch(typed.join(QLatin1Char(' ')), words));
    // A phrase made of list words but with a wrong checksum yields no entropy at all, not the
    // bytes that could still be read from it.
    QCOMPARE(Bip39Validator::entropyOf(typed.join(QLatin1Char(' ')), words), std::nullopt);
}

// One row per word, named like "<list id> yellow". The words must be in their list, and they are
// plain a to z, since the typos are made one QChar at a time and by stepping through the alphabet.
void TestBip39Validator::oneTypoSuggestsTheWordFirst_data()
{
    QTest::addColumn<Bip39List>("list");
    QTest::addColumn<QString>("word");
    const QList<std::pair<Bip39List, QStringList>> sets{
        {Bip39List::English,
         {"yellow", "abandon", "thunder", "purchase", "doctor", "ketchup", "garden", "orchard", "witness", "surround"}},
        {Bip39List::French, {"abaisser", "tonneau", "messager", "vivipare", "ouragan", "grappin"}},
        {Bip39List::Spanish, {"leopardo", "delgado", "rodilla", "materia", "hormiga", "yogur"}},
    };
    for (const auto& [list, words] : sets) {
        for (const QString& word : words) {
            QTest::addRow("%s %s", qPrintable(Bip39Validator::listId(list)), qPrintable(word)) << list << word;
        }
    }
}

// Makes 3n + 1 typos from a word of n letters and expects the word to be suggested for each, in
// first place except for the tie allowed below. "yellow" gives 19 typos, among them "zellow",
// "ellow" and "eyellow" for its first letter.
void TestBip39Validator::oneTypoSuggestsTheWordFirst()
{
    QFETCH(Bip39List, list);
    QFETCH(QString, word);
    const Bip39WordSet& words = Bip39Validator::loadWords(list);
    QVERIFY(words.contains(word));
    QStringList typos;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar letter = word.at(i);
        // The neighbouring letter of the alphabet in its place, the letter dropped, and an extra letter before it.
        const QChar other = letter == QLatin1Char('z') ? QLatin1Char('y') : QChar(letter.unicode() + 1);
        typos << word.left(i) + other + word.mid(i + 1) << word.left(i) + word.mid(i + 1)
              << word.left(i) + QLatin1Char('e') + word.mid(i);
    }
    // The loop puts extra letters before existing ones, so a letter added after the last one needs
    // its own typo.
    typos << word + QLatin1Char('s');
    int checked = 0;
    for (const QString& typo : std::as_const(typos)) {
        if (typo == word || words.contains(typo)) {
            continue; // another list word, or no change at all: nothing to suggest
        }
        ++checked;
        const QStringList suggestions = Bip39Validator::suggestionsFor(typo, words);
        const QString shown = typo + QStringLiteral(" -> ") + suggestions.join(QLatin1Char(','));
        // Has to come before first() below: once the word is known to be in the list, the list is
        // not empty. If the first entry is a different one there must also be a second, which
        // makes at(1) valid.
        QVERIFY2(suggestions.contains(word), qPrintable(shown));
        if (suggestions.first() != word) {
            // Only a typo in the first letter, exactly as near to another list word, may put that one first (xitness:
            // fitness, witness).
            QVERIFY2(Bip39Validator::editDistance(typo, Bip39Validator::normalizedWord(suggestions.first())) ==
                             Bip39Validator::editDistance(typo, word) &&
                         suggestions.at(1) == word && typo.at(0) != word.at(0),
                     qPrintable(shown));
        }
    }
    // Typos that happen to be list words are skipped above. This keeps the skipping from emptying
    // the test: for "yellow" at least 12 of the 19 must really have been checked.
    QVERIFY(checked >= 2 * word.size());
}

// Pins which suggestions come back and in which order. A word already in the list, blank input and
// input far from any word give an empty result.
void TestBip39Validator::suggestions_data()
{
    QTest::addColumn<Bip39List>("list");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one letter short") << Bip39List::English << "yelow" << QStringList{"yellow"};
    QTest::newRow("capitals") << Bip39List::English << "YELOW" << QStringList{"yellow"};
    QTest::newRow("two letters swapped") << Bip39List::English << "yelolw" << QStringList{"yellow"};
    // "ball" shares three letters with "bal", while "bag" and "bar" share two, so "ball" leads.
    QTest::newRow("several, the longest shared start first")
        << Bip39List::English << "bal" << QStringList{"ball", "bag", "bar"};
    // "song" shares "son" with what was typed, "snow" just the "s".
    QTest::newRow("equally near: the longer shared start first")
        << Bip39List::English << "sonw" << QStringList{"song", "snow"};
    QTest::newRow("a list word") << Bip39List::English << "yellow" << QStringList();
    QTest::newRow("nothing near") << Bip39List::English << "qqqqqq" << QStringList();
    QTest::newRow("blank") << Bip39List::English << " " << QStringList();
    // The accent left out: shown composed, as typed.
    QTest::newRow("accent missing") << Bip39List::French << "academie" << QStringList{"acad\u00E9mie"};
    // Decomposed, the typed word differs from the list word in one place, "v" for "b". The accent
    // matches because both sides are decomposed before they are compared.
    QTest::newRow("composed accent, one letter wrong")
        << Bip39List::Spanish << "\u00E1vaco" << QStringList{"\u00E1baco"};
    // Any character is one edit from any other: no suggestion rather than 2048.
    QTest::newRow("one character") << Bip39List::ChineseSimplified << "\u4E00" << QStringList();
}

// The limit is checked apart from the expected lists, so a new row can't slip in more than
// kMaxSuggestions.
void TestBip39Validator::suggestions()
{
    QFETCH(Bip39List, list);
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    const QStringList suggestions = Bip39Validator::suggestionsFor(typed, Bip39Validator::loadWords(list));
    QCOMPARE(suggestions, expected);
    QVERIFY(suggestions.size() <= Bip39Validator::kMaxSuggestions);
}

// The list holding the most words of the phrase wins. others names the lists needed for words the
// winner lacks, and stays empty when the winner has them all.
void TestBip39Validator::detectsTheList_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<Bip39List>("list");
    QTest::addColumn<QList<Bip39List>>("others");
    const QList<Bip39List> none;
    // With nothing to count, the answer falls back to English.
    QTest::newRow("empty") << "" << Bip39List::English << none;
    QTest::newRow("no list word") << "qqq zzz" << Bip39List::English << none;
    QTest::newRow("english") << "legal winner thank year" << Bip39List::English << none;
    // "abandon" is in the English and the French lists: the other words decide.
    QTest::newRow("french with a shared word") << "abandon tonneau ouragan" << Bip39List::French << none;
    // One match in each of two lists is a tie, and English takes it. French is not in others,
    // since no word is left over for it.
    QTest::newRow("words in both lists only") << "abandon" << Bip39List::English << none;
    QTest::newRow("spanish, composed accents") << "\u00E1baco delgado rodilla" << Bip39List::Spanish << none;
    // "pipaa", the typo, neither moves the phrase to another list nor adds one to others.
    QTest::newRow("spanish typo stays spanish") << "leopardo inerte pipaa" << Bip39List::Spanish << none;
    // Four words are French and "yellow" is not, so French wins and English is reported beside it.
    QTest::newRow("french with one english word")
        << "idylle givre payer yellow reculer" << Bip39List::French << QList<Bip39List>{Bip39List::English};
    // French comes before Spanish in others although "rodilla" stands before "tonneau" in the
    // phrase: the result does not follow the order of the words.
    QTest::newRow("three lists") << "legal winner thank rodilla tonneau" << Bip39List::English
                                 << QList<Bip39List>{Bip39List::French, Bip39List::Spanish};
}

void TestBip39Validator::detectsTheList()
{
    QFETCH(QString, phrase);
    QFETCH(Bip39List, list);
    QFETCH(QList<Bip39List>, others);
    const Bip39Detection detection = Bip39Validator::detectList(phrase);
    QCOMPARE(detection.list, list);
    QCOMPARE(detection.others, others);
    // mixed() must agree with others: true exactly when another list is named.
    QCOMPARE(detection.mixed(), !others.isEmpty());
}

void TestBip39Validator::completionsInAnotherList()
{
    const Bip39WordSet& french = Bip39Validator::loadWords(Bip39List::French);
    // Typed without its accent, typed composed: the list's word, shown composed.
    QCOMPARE(Bip39Validator::completionsFor(QStringLiteral("zeste acad"), 10, french), QStringList{"acad\u00E9mie"});
    QCOMPARE(Bip39Validator::completionsFor(QStringLiteral("acad\u00E9"), 5, french), QStringList{"acad\u00E9mie"});
    // The same prefix finds nothing in the default English set, so completions come from the set
    // passed in and not from the list detected in the text.
    QCOMPARE(Bip39Validator::completionsFor(QStringLiteral("acad"), 4, Bip39Validator::loadWords()), QStringList());
}

// Spans are half-open: "yelow" in "zoo yelow " is 4 to 9. A word counts as finished when the
// cursor is past it or has moved back into it, but not while the cursor sits at its end, where
// letters are still being added.
void TestBip39Validator::finishedWordAt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("cursor");
    QTest::addColumn<bool>("found");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("end");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<qsizetype>("newCursor");
    // The cursor at 10 lies past the word, so it moves by the change in length: "yellow" is one
    // letter longer than "yelow", giving 11.
    QTest::newRow("after a space") << "zoo yelow " << qsizetype(10) << true << qsizetype(4) << qsizetype(9)
                                   << "zoo yellow " << qsizetype(11);
    QTest::newRow("after several spaces")
        << "yelow \t " << qsizetype(8) << true << qsizetype(0) << qsizetype(5) << "yellow \t " << qsizetype(9);
    // The cursor at 6 lies within the word, so it goes to the end of the new one: start 4 plus 6
    // letters is 10.
    QTest::newRow("inside the word") << "zoo yelow act" << qsizetype(6) << true << qsizetype(4) << qsizetype(9)
                                     << "zoo yellow act" << qsizetype(10);
    QTest::newRow("before the word") << "zoo yelow" << qsizetype(4) << true << qsizetype(4) << qsizetype(9)
                                     << "zoo yellow" << qsizetype(10);
    // Between the two spaces the cursor belongs to the word before it, not to the "act" that
    // follows.
    QTest::newRow("space before a later word")
        << "yelow  act" << qsizetype(6) << true << qsizetype(0) << qsizetype(5) << "yellow  act" << qsizetype(7);
    // When nothing is found the remaining columns are fillers; the test returns before it reads
    // them.
    QTest::newRow("end of the word being typed")
        << "zoo yelow" << qsizetype(9) << false << qsizetype(0) << qsizetype(0) << QString() << qsizetype(0);
    QTest::newRow("blank") << "   " << qsizetype(2) << false << qsizetype(0) << qsizetype(0) << QString()
                           << qsizetype(0);
    QTest::newRow("no cursor") << "yelow " << qsizetype(-1) << false << qsizetype(0) << qsizetype(0) << QString()
                               << qsizetype(0);
}

void TestBip39Validator::finishedWordAt()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, cursor);
    QFETCH(bool, found);
    const std::optional<Bip39Validator::Span> span = Bip39Validator::finishedWordAt(text, cursor);
    QCOMPARE(span.has_value(), found);
    // Leaves before the span is dereferenced, since an empty optional has no start or end to
    // compare.
    if (!found) {
        return;
    }
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, end);
    QFETCH(QString, newText);
    QFETCH(qsizetype, newCursor);
    QCOMPARE(span->start, start);
    QCOMPARE(span->end, end);
    // The span goes straight from finishedWordAt into replaceWord with the same text and cursor.
    // Its offsets are valid for that text alone and would be stale after an edit.
    const Bip39Validator::Applied applied = Bip39Validator::replaceWord(text, cursor, *span, QStringLiteral("yellow"));
    QCOMPARE(applied.text, newText);
    QCOMPARE(applied.cursor, newCursor);
}

// Separators at either end or in runs produce no empty words. Case is left alone here; folding it
// is the job of the checks that look words up.
void TestBip39Validator::wordsOf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("blank") << " \t\n " << QStringList();
    QTest::newRow("single spaces") << "zoo act able" << QStringList{"zoo", "act", "able"};
    QTest::newRow("tabs and runs") << "  zoo\t\tact   able\n" << QStringList{"zoo", "act", "able"};
    QTest::newRow("case kept") << "Zoo ACT" << QStringList{"Zoo", "ACT"};
}

void TestBip39Validator::wordsOf()
{
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QCOMPARE(Bip39Validator::wordsOf(text), words);
}

// Non-words are returned lower-cased, in phrase order and with repeats: "foo" typed twice is
// listed twice. A prefix such as "aban" is reported, because only a whole word counts.
void TestBip39Validator::invalidWords_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QStringList>("invalid");
    // "bar" is itself a list word, so it is not reported.
    QTest::newRow("capitalised word then non-words") << "Abandon foo qux foo bar" << QStringList{"foo", "qux", "foo"};
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("blank") << "   \t " << QStringList();
    QTest::newRow("all valid, odd spacing") << " zoo\tACT  able " << QStringList();
    QTest::newRow("reported lower-cased") << "zoo FOO" << QStringList{"foo"};
    QTest::newRow("prefix of a word is not a word") << "aban" << QStringList{"aban"};
}

void TestBip39Validator::invalidWords()
{
    QFETCH(QString, phrase);
    QFETCH(QStringList, invalid);
    QCOMPARE(Bip39Validator::invalidWords(phrase), invalid);
}

// Tries counts from -1 to 30, so negative, zero and too large values are covered too. Three words
// carry 33 bits, 32 of entropy and 1 of checksum, which is why the valid counts go up in threes.
void TestBip39Validator::wordCounts()
{
    QList<qsizetype> valid;
    for (qsizetype n = -1; n <= 30; ++n) {
        if (Bip39Validator::isValidWordCount(n)) {
            valid << n;
        }
    }
    QCOMPARE(valid, QList<qsizetype>({12, 15, 18, 21, 24}));
    // Two spaces after each word, the last included: the count must be 15, with no empty entries
    // for the gaps.
    QString fifteen;
    for (int i = 0; i < 15; ++i) {
        fifteen += QStringLiteral("zoo  ");
    }
    QVERIFY(Bip39Validator::isValidWordCount(Bip39Validator::wordsOf(fifteen).size()));
    QVERIFY(Bip39Validator::invalidWords(fifteen).isEmpty());
}

// A completion looks at the part of the word before the cursor, needs at least two letters and
// offers at most six words. Case does not matter for the match.
void TestBip39Validator::completions_data()
{
    const QStringList ab{"abandon", "ability", "able", "about", "above", "absent"};
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("cursor");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("two letters") << "ab" << qsizetype(2) << ab;
    QTest::newRow("one letter") << "a" << qsizetype(1) << QStringList();
    // "act" also begins longer list words, but it is complete as it stands, so nothing is offered.
    QTest::newRow("complete word that starts others") << "act" << qsizetype(3) << QStringList();
    QTest::newRow("no list word starts so") << "zz" << qsizetype(2) << QStringList();
    QTest::newRow("upper case") << "ABA" << qsizetype(3) << QStringList{"abandon"};
    QTest::newRow("complete word in upper case") << "ZOO" << qsizetype(3) << QStringList();
    QTest::newRow("no cursor") << "ab" << qsizetype(-1) << QStringList();
    // A cursor beyond the text is treated as standing at its end, whereas -1 means there is no
    // cursor and nothing is offered.
    QTest::newRow("cursor past the end") << "zoo ab" << qsizetype(99) << ab;
    QTest::newRow("only before the cursor") << "ab zoo" << qsizetype(2) << ab;
    // The prefix is "aba", the part before the cursor, so "abandon" is offered even though the
    // whole word is already there.
    QTest::newRow("cursor inside a word") << "abandon" << qsizetype(3) << QStringList{"abandon"};
    QTest::newRow("after a tab") << "zoo\tact\tabs" << qsizetype(11)
                                 << QStringList{"absent", "absorb", "abstract", "absurd"};
    QTest::newRow("right after a space") << "zoo " << qsizetype(4) << QStringList();
    QTest::newRow("cursor at 0") << "ab" << qsizetype(0) << QStringList();
}

void TestBip39Validator::completions()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, cursor);
    QFETCH(QStringList, expected);
    QCOMPARE(Bip39Validator::completionsFor(text, cursor, Bip39Validator::loadWords()), expected);
    // Until the list is loaded, nothing is offered.
    QCOMPARE(Bip39Validator::completionsFor(text, cursor, Bip39WordSet()), QStringList());
}

void TestBip39Validator::completionsTakeFirstSixInListOrderThenSort()
{
    // The words are in descending order on purpose. The English list is already alphabetical, so
    // with it nobody could tell whether the cut to six comes before or after the sorting. Sorting
    // first would let "aba" in and push "abz" out.
    const Bip39WordSet words(QStringList{"abz", "aby", "abx", "abw", "abv", "abu", "aba", "zoo"});
    // The first six matches in the set's order, then sorted: "aba", seventh in order, is not among them.
    QCOMPARE(Bip39Validator::completionsFor(QStringLiteral("ab"), 2, words),
             QStringList({"abu", "abv", "abw", "abx", "aby", "abz"}));
}

// The chosen word replaces the part before the cursor and gets one space after it, and the cursor
// lands behind that space. For "zoo aba" that is 4 + 7 + 1 = 12.
void TestBip39Validator::applyCompletion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("cursor");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<qsizetype>("newCursor");
    QTest::newRow("second word at the end") << "zoo aba" << qsizetype(7) << "abandon"
                                            << "zoo abandon " << qsizetype(12);
    // Just the "aba" before the cursor is replaced; "ndon" stays and becomes a word of its own.
    QTest::newRow("cursor inside the word") << "abandon" << qsizetype(3) << "abandon"
                                            << "abandon ndon" << qsizetype(8);
    // The three spaces after the cursor shrink to the single one that follows the completed word.
    QTest::newRow("text after the cursor") << "zoo aba   act" << qsizetype(7) << "abandon"
                                           << "zoo abandon act" << qsizetype(12);
    QTest::newRow("empty text, no cursor") << "" << qsizetype(-1) << "abandon"
                                           << "abandon " << qsizetype(8);
    QTest::newRow("tab kept in the head") << "zoo\taba" << qsizetype(7) << "abandon"
                                          << "zoo\tabandon " << qsizetype(12);
    QTest::newRow("cursor past the end") << "zoo ABA" << qsizetype(50) << "abandon"
                                         << "zoo abandon " << qsizetype(12);
    // Without a cursor the word goes in front of the text, at position 0, and "zoo" is left whole.
    QTest::newRow("no cursor replaces nothing") << "zoo" << qsizetype(-1) << "abandon"
                                                << "abandon zoo" << qsizetype(8);
}

void TestBip39Validator::applyCompletion()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, cursor);
    QFETCH(QString, word);
    QFETCH(QString, newText);
    QFETCH(qsizetype, newCursor);
    const Bip39Validator::Applied applied = Bip39Validator::applyCompletion(text, cursor, word);
    QCOMPARE(applied.text, newText);
    QCOMPARE(applied.cursor, newCursor);
}

// A word counts as being typed when the cursor stands right at its end, and it is then left out of
// the check. In the middle of a word, at its start or with no cursor, the word is checked like the
// others.
void TestBip39Validator::wordBeingTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("cursor");
    QTest::addColumn<QStringList>("flagged");
    QTest::newRow("last word still typed") << "zoo fooo" << qsizetype(8) << QStringList({});
    // "fooo" ends at the cursor, 13, and is spared; the two non-words before it are reported.
    QTest::newRow("earlier words are finished") << "zooo abx fooo" << qsizetype(13) << QStringList({"zooo", "abx"});
    QTest::newRow("a space finishes it") << "zoo fooo " << qsizetype(9) << QStringList({"fooo"});
    // The end of the word matters, not the end of the text: "ab" is spared at 6 although "act"
    // follows.
    QTest::newRow("typed before a later word") << "zoo ab act" << qsizetype(6) << QStringList({});
    QTest::newRow("cursor moved inside a word") << "zoo fooo" << qsizetype(6) << QStringList({"fooo"});
    QTest::newRow("cursor moved to the start") << "fooo zoo" << qsizetype(0) << QStringList({"fooo"});
    QTest::newRow("cursor past the end") << "zoo fooo" << qsizetype(40) << QStringList({});
    QTest::newRow("no cursor: all finished") << "zoo fooo" << qsizetype(-1) << QStringList({"fooo"});
    QTest::newRow("after a tab") << "zooo\tfooo" << qsizetype(9) << QStringList({"zooo"});
}

// Two steps that work as a pair: withoutWordBeingTyped takes the unfinished word out of the text,
// then invalidWords checks what is left.
void TestBip39Validator::wordBeingTyped()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, cursor);
    QFETCH(QStringList, flagged);
    const QString checked = Bip39Validator::withoutWordBeingTyped(text, cursor);
    // The other words keep their places: the text keeps its length.
    QCOMPARE(checked.size(), text.size());
    QCOMPARE(Bip39Validator::invalidWords(checked, Bip39Validator::loadWords()), flagged);
}

namespace {

// Splits at single spaces, so the phrase must have no runs of them, and a and b must be valid word
// positions.
QString swapped(const QString& phrase, int a, int b)
{
    QStringList words = phrase.split(QLatin1Char(' '));
    words.swapItemsAt(a, b);
    return words.join(QLatin1Char(' '));
}

} // namespace

// valid and warn are separate columns because they are not opposites. A phrase with a wrong word
// count or an unknown word is not valid, yet gives no checksum warning either.
void TestBip39Validator::checksum_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("warn");
    // The published BIP39 English vectors (12, 18 and 24 words); the 15- and 21-word rows use the same entropy
    // patterns (20 and 28 bytes of 00, 7f, 80, ff), their checksum computed separately with Python's hashlib.
    const QStringList vectors{
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
        "legal winner thank year wave sausage worth useful legal winner thank yellow",
        "letter advice cage absurd amount doctor acoustic avoid letter advice cage above",
        "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong",
        "scheme spot photo card baby mountain device kick cradle pact join borrow",
        "vessel ladder alter error federal sibling chat ability sun glass valve picture",
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "abandon address",
        "legal winner thank year wave sausage worth useful legal winner thank year wave sausage wise",
        "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor accident",
        "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrist",
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "abandon abandon abandon abandon agent",
        "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal "
        "will",
        "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo when",
        "gravity machine north sort system female filter attitude volume fold club stay feature office ecology stable "
        "narrow fog",
        "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal "
        "winner thank year viable",
        "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic avoid "
        "letter advice cage absurd apart",
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art",
        "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal "
        "winner thank year wave sausage worth title",
        "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic avoid "
        "letter advice cage absurd amount doctor acoustic bless",
        "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo vote",
        "hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy gospel tennis "
        "maple dilemma loan word shrug inflict delay length",
    };
    for (const QString& phrase : vectors) {
        // The word count and the first 30 characters keep the row names apart: vectors that begin
        // alike differ in their count.
        const QByteArray name =
            QByteArray::number(phrase.count(QLatin1Char(' ')) + 1) + " words: " + phrase.left(30).toLatin1();
        QTest::newRow(name.constData()) << phrase << true << false;
        // Two different words swapped: the order is part of the entropy.
        const QStringList words = phrase.split(QLatin1Char(' '));
        const int last = static_cast<int>(words.size()) - 1;
        int other = 0;
        // Looks for a word that differs from the last one, as swapping two equal words would
        // change nothing. Each vector must contain such a word, or the search would run past the
        // end.
        while (words.at(other) == words.at(last)) {
            ++other;
        }
        // A swap can still give a matching checksum by chance, about one time in 16 for 12 words
        // with their 4 checksum bits. A new vector may therefore fail this row without any error
        // in the validator.
        QTest::newRow(("swapped " + name).constData()) << swapped(phrase, other, last) << false << true;
    }
    QTest::newRow("capitals and extra spaces")
        << "  Legal WINNER thank year  wave sausage worth useful legal winner thank\tyellow " << true << false;
    // "abandon" is position 0, so all the bits are zero, checksum included. The right ending for
    // this entropy is "about", as in the first vector.
    QTest::newRow("last word changed") << "abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                          "abandon abandon abandon"
                                       << false << true;
    // Other checks report these; the checksum stays silent.
    QTest::newRow("13 words") << "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                 "abandon abandon about"
                              << false << false;
    QTest::newRow("unknown word") << "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                     "abandon abandonx"
                                  << false << false;
    QTest::newRow("empty") << "" << false << false;
}

// Asks both functions about the same phrase, so that a change to one which leaves the other behind
// is noticed.
void TestBip39Validator::checksum()
{
    QFETCH(QString, phrase);
    QFETCH(bool, valid);
    QFETCH(bool, warn);
    const Bip39WordSet& words = Bip39Validator::loadWords();
    QCOMPARE(Bip39Validator::hasValidChecksum(phrase, words), valid);
    QCOMPARE(Bip39Validator::checksumMismatch(phrase, words), warn);
}

// The class with Q_OBJECT is declared in this .cpp file, so the moc include below is needed;
// without it the meta-object code would be missing when linking.
QUARVEL_TEST_MAIN(TestBip39Validator)
#include "tst_bip39_validator.moc"
