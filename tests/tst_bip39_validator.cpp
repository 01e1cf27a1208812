#include "crypto/bip39_validator.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QFile>

class TestBip39Validator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadsTheStandardListOnce();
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

void TestBip39Validator::loadsTheStandardListOnce()
{
    const Bip39WordSet& words = Bip39Validator::loadWords();
    QCOMPARE(words.size(), 2048);
    QCOMPARE(words.words().first(), QStringLiteral("abandon"));
    QCOMPARE(words.words().last(), QStringLiteral("zoo"));
    QVERIFY(words.contains(QStringLiteral("act")));
    QVERIFY(!words.contains(QStringLiteral("Act")));
    // The standard list, byte for byte.
    QFile file(QString::fromLatin1(Bip39Validator::kResourcePath));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex(),
             QByteArray("2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda"));
    // Cached: the same set on every call.
    QCOMPARE(&Bip39Validator::loadWords(), &words);
}

void TestBip39Validator::parseWordListRules()
{
    const Bip39WordSet words = Bip39Validator::parseWordList(QStringLiteral("\r\n  Zebra \r\n\n\t\nabandon\r\nACT"));
    QCOMPARE(words.words(), QStringList({"zebra", "abandon", "act"}));
    QVERIFY(words.contains(QStringLiteral("zebra")));
    QVERIFY(Bip39Validator::parseWordList(QString()).isEmpty());
}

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

void TestBip39Validator::wordCounts()
{
    QList<qsizetype> valid;
    for (qsizetype n = -1; n <= 30; ++n) {
        if (Bip39Validator::isValidWordCount(n)) {
            valid << n;
        }
    }
    QCOMPARE(valid, QList<qsizetype>({12, 15, 18, 21, 24}));
    QString fifteen;
    for (int i = 0; i < 15; ++i) {
        fifteen += QStringLiteral("zoo  ");
    }
    QVERIFY(Bip39Validator::isValidWordCount(Bip39Validator::wordsOf(fifteen).size()));
    QVERIFY(Bip39Validator::invalidWords(fifteen).isEmpty());
}

void TestBip39Validator::completions_data()
{
    const QStringList ab{"abandon", "ability", "able", "about", "above", "absent"};
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("cursor");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("two letters") << "ab" << qsizetype(2) << ab;
    QTest::newRow("one letter") << "a" << qsizetype(1) << QStringList();
    QTest::newRow("complete word that starts others") << "act" << qsizetype(3) << QStringList();
    QTest::newRow("no list word starts so") << "zz" << qsizetype(2) << QStringList();
    QTest::newRow("upper case") << "ABA" << qsizetype(3) << QStringList{"abandon"};
    QTest::newRow("complete word in upper case") << "ZOO" << qsizetype(3) << QStringList();
    QTest::newRow("no cursor") << "ab" << qsizetype(-1) << QStringList();
    QTest::newRow("cursor past the end") << "zoo ab" << qsizetype(99) << ab;
    QTest::newRow("only before the cursor") << "ab zoo" << qsizetype(2) << ab;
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
    const Bip39WordSet words(QStringList{"abz", "aby", "abx", "abw", "abv", "abu", "aba", "zoo"});
    // The first six matches in the set's order, then sorted: "aba", seventh in order, is not among them.
    QCOMPARE(Bip39Validator::completionsFor(QStringLiteral("ab"), 2, words),
             QStringList({"abu", "abv", "abw", "abx", "aby", "abz"}));
}

void TestBip39Validator::applyCompletion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("cursor");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<qsizetype>("newCursor");
    QTest::newRow("second word at the end") << "zoo aba" << qsizetype(7) << "abandon"
                                            << "zoo abandon " << qsizetype(12);
    QTest::newRow("cursor inside the word") << "abandon" << qsizetype(3) << "abandon"
                                            << "abandon ndon" << qsizetype(8);
    QTest::newRow("text after the cursor") << "zoo aba   act" << qsizetype(7) << "abandon"
                                           << "zoo abandon act" << qsizetype(12);
    QTest::newRow("empty text, no cursor") << "" << qsizetype(-1) << "abandon"
                                           << "abandon " << qsizetype(8);
    QTest::newRow("tab kept in the head") << "zoo\taba" << qsizetype(7) << "abandon"
                                          << "zoo\tabandon " << qsizetype(12);
    QTest::newRow("cursor past the end") << "zoo ABA" << qsizetype(50) << "abandon"
                                         << "zoo abandon " << qsizetype(12);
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

void TestBip39Validator::wordBeingTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("cursor");
    QTest::addColumn<QStringList>("flagged");
    QTest::newRow("last word still typed") << "zoo fooo" << qsizetype(8) << QStringList({});
    QTest::newRow("earlier words are finished") << "zooo abx fooo" << qsizetype(13) << QStringList({"zooo", "abx"});
    QTest::newRow("a space finishes it") << "zoo fooo " << qsizetype(9) << QStringList({"fooo"});
    QTest::newRow("typed before a later word") << "zoo ab act" << qsizetype(6) << QStringList({});
    QTest::newRow("cursor moved inside a word") << "zoo fooo" << qsizetype(6) << QStringList({"fooo"});
    QTest::newRow("cursor moved to the start") << "fooo zoo" << qsizetype(0) << QStringList({"fooo"});
    QTest::newRow("cursor past the end") << "zoo fooo" << qsizetype(40) << QStringList({});
    QTest::newRow("no cursor: all finished") << "zoo fooo" << qsizetype(-1) << QStringList({"fooo"});
    QTest::newRow("after a tab") << "zooo\tfooo" << qsizetype(9) << QStringList({"zooo"});
}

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

QString swapped(const QString& phrase, int a, int b)
{
    QStringList words = phrase.split(QLatin1Char(' '));
    words.swapItemsAt(a, b);
    return words.join(QLatin1Char(' '));
}

} // namespace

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
        const QByteArray name =
            QByteArray::number(phrase.count(QLatin1Char(' ')) + 1) + " words: " + phrase.left(30).toLatin1();
        QTest::newRow(name.constData()) << phrase << true << false;
        // Two different words swapped: the order is part of the entropy.
        const QStringList words = phrase.split(QLatin1Char(' '));
        const int last = static_cast<int>(words.size()) - 1;
        int other = 0;
        while (words.at(other) == words.at(last)) {
            ++other;
        }
        QTest::newRow(("swapped " + name).constData()) << swapped(phrase, other, last) << false << true;
    }
    QTest::newRow("capitals and extra spaces")
        << "  Legal WINNER thank year  wave sausage worth useful legal winner thank\tyellow " << true << false;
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

void TestBip39Validator::checksum()
{
    QFETCH(QString, phrase);
    QFETCH(bool, valid);
    QFETCH(bool, warn);
    const Bip39WordSet& words = Bip39Validator::loadWords();
    QCOMPARE(Bip39Validator::hasValidChecksum(phrase, words), valid);
    QCOMPARE(Bip39Validator::checksumMismatch(phrase, words), warn);
}

QUARVEL_TEST_MAIN(TestBip39Validator)
#include "tst_bip39_validator.moc"
