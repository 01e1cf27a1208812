/*
 * Checks how preferences are stored, at two levels. Some tests go through Preferences, mostly on a
 * file in a temporary folder, and ask what a reader gets back, which permissions the file ends
 * with and what happens to damaged lines. Others go below it to IniText and compare its text with
 * that of QSettings in INI format. For these, small helpers turn a map of values into file bytes
 * and bytes into a map, once with each implementation, and checkSameAsQt crosses the results.
 */
#include "platform/preferences.h"
#include "test_support.h"

#include "file_modes.h"
#include "platform/ini_text.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it fills the table for the slot of the same name, which then runs once per
// row and fetches its columns by name.
class TestPreferences : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typedValuesRoundTrip();
    void keysWithSeparatorsStayApart_data();
    void keysWithSeparatorsStayApart();
    void wrongTypeReadsAsAbsent();
    void emptyListIsNotAbsent();
    void failedWriteThrows();
    void fileIsPrivateWhateverTheUmask_data();
    void fileIsPrivateWhateverTheUmask();
    void listedKeysAreReachable_data();
    void listedKeysAreReachable();
    void sameTextAsQtIni_data();
    void sameTextAsQtIni();
    void randomTextSameAsQtIni();
    void handMadeVariantStaysText();
};

namespace {

// Qt reads a list of one element back as that element, and no list as no value.
QVariant normalised(const QVariant& value)
{
    // Both sides of a comparison go through this, so it does not matter which form a reader
    // returns: the list ["l:"] and the text "l:" become equal, and an empty list equals an invalid
    // QVariant. Longer lists and other types pass unchanged.
    if (value.metaType() == QMetaType::fromType<QStringList>()) {
        const QStringList list = value.toStringList();
        if (list.isEmpty()) {
            return QVariant();
        }
        if (list.size() == 1) {
            return list.first();
        }
    }
    return value;
}

QSettings::SettingsMap readText(const QByteArray& text)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    QSettings::SettingsMap map;
    IniText::read(buffer, map);
    return map;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty array as an empty file, so a caller that
    // depends on the content has to check for it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Qt keeps every settings file it has parsed: a file is read by Qt's own INI reader only under a path it has not
// seen before.
QSettings::SettingsMap readByQt(const QByteArray& text, QTemporaryDir& dir)
{
    // The counter lives across calls and test rows, so the names run qt_1.ini, qt_2.ini and so on
    // without repeating within the process.
    static int serial = 0;
    const QString path = dir.filePath(QStringLiteral("qt_%1.ini").arg(++serial));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    // Closing flushes the bytes to disk before QSettings opens the same path.
    file.close();
    const QSettings settings(path, QSettings::IniFormat);
    QSettings::SettingsMap map;
    // allKeys() gives full names with their group, such as "group/k_x", which is the form the maps
    // given to checkSameAsQt use.
    for (const QString& key : settings.allKeys()) {
        map.insert(key, settings.value(key));
    }
    return map;
}

QByteArray writtenByQt(const QSettings::SettingsMap& map, QTemporaryDir& dir)
{
    // This counter is separate from the one in readByQt. The "by_qt_" prefix keeps the two series
    // apart, since both write into the same folder.
    static int serial = 0;
    const QString path = dir.filePath(QStringLiteral("by_qt_%1.ini").arg(++serial));
    {
        // QSettings holds changes in memory and writes them out at the latest in its destructor.
        // The inner block ends its life before the file is read back; without it fileBytes could
        // find no file yet.
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            settings.setValue(it.key(), it.value());
        }
    }
    return fileBytes(path);
}

QByteArray writtenByUs(const QSettings::SettingsMap& map)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    IniText::write(buffer, map);
    return buffer.data();
}

// Both ways: a file Qt's INI format wrote reads the same here as in Qt, and a file written here reads the same in
// Qt; the values come back as they went in.
void checkSameAsQt(const QSettings::SettingsMap& values)
{
    // QCOMPARE and QVERIFY2 leave only the function they stand in when they fail, so a test should
    // call this helper as its last step, as both callers do.
    QTemporaryDir dir;
    const QByteArray byQt = writtenByQt(values, dir);
    const QByteArray byUs = writtenByUs(values);
    const QSettings::SettingsMap oursOfQt = readText(byQt);
    const QSettings::SettingsMap qtOfOurs = readByQt(byUs, dir);
    const QSettings::SettingsMap oursOfOurs = readText(byUs);
    // The maps are sorted by key, so this compares the sets of keys and not the order of lines in
    // the file. It catches lost, extra and misspelt keys before the values are looked at.
    QCOMPARE(oursOfQt.keys(), values.keys());
    QCOMPARE(qtOfOurs.keys(), values.keys());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QVariant expected = normalised(it.value());
        QString shown;
        QDebug(&shown) << "expected" << expected << "we read" << oursOfQt.value(it.key()) << "from Qt's"
                       << oursOfQt.value(it.key()) << "Qt read" << qtOfOurs.value(it.key()) << "from ours";
        // The text needs a named variable because QVERIFY2 takes a plain pointer, which must stay
        // valid through the three checks below.
        const QByteArray context = "key " + it.key().toUtf8() + ": " + shown.toUtf8();
        QVERIFY2(normalised(oursOfQt.value(it.key())) == expected, context.constData());
        QVERIFY2(normalised(qtOfOurs.value(it.key())) == expected, context.constData());
        QVERIFY2(normalised(oursOfOurs.value(it.key())) == expected, context.constData());
    }
}

} // namespace

void TestPreferences::typedValuesRoundTrip()
{
    Preferences prefs;
    prefs.setBool(QStringLiteral("onboarding_done"), true);
    prefs.setInt(QStringLiteral("auto_lock_timeout_sec"), 300);
    prefs.setString(QStringLiteral("app_locale"), QStringLiteral("es"));
    // The paths are chosen for characters that mean something in an INI list: a backslash at the
    // very end, a comma followed by a space, and an empty last element, which must not be dropped.
    prefs.setStringList(QStringLiteral("storage_selected_paths"),
                        {QStringLiteral("E:\\"), QStringLiteral("/media/a, b"), QStringLiteral("")});

    // The first object is still alive here, so the values have to be visible to a second one
    // through the setters alone, without waiting for a destructor.
    const Preferences reread;
    QCOMPARE(reread.getBool(QStringLiteral("onboarding_done")), std::optional<bool>(true));
    QCOMPARE(reread.getInt(QStringLiteral("auto_lock_timeout_sec")), std::optional<qint64>(300));
    QCOMPARE(reread.getString(QStringLiteral("app_locale")), std::optional<QString>(QStringLiteral("es")));
    QCOMPARE(reread.getStringList(QStringLiteral("storage_selected_paths")).value(),
             QStringList({QStringLiteral("E:\\"), QStringLiteral("/media/a, b"), QStringLiteral("")}));
    // Asks for one key instead of comparing the whole list, because this test uses the default
    // file and not one of its own.
    QVERIFY(reread.keys().contains(QStringLiteral("app_locale")));
    QVERIFY(QFile::exists(Paths::preferencesFile()));
}

void TestPreferences::keysWithSeparatorsStayApart_data()
{
    QTest::addColumn<QString>("key");
    // A slash separates groups in QSettings keys, so a key stored as it stands would land in
    // another section.
    QTest::newRow("slash") << QStringLiteral("bf_attempts_a/b");
    QTest::newRow("backslash") << QStringLiteral("bf_attempts_a\\b");
    QTest::newRow("dots") << QStringLiteral("bf_attempts_../../x");
    QTest::newRow("quotes and equals") << QStringLiteral("bf_attempts_\"x\"=1;[General]");
    // The key holds the literal text "~7e", which looks like the store's own escape for "~". It
    // must come back as typed, so the "~" itself has to be escaped on writing.
    QTest::newRow("non-ascii") << QStringLiteral("bf_attempts_été~7e");
}

void TestPreferences::keysWithSeparatorsStayApart()
{
    QFETCH(QString, key);
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
    // This key is the start of the slash and backslash keys, as a group name would be. The
    // different values 1 and 7 show up any mix-up, and removing the longer key must leave this one
    // in place.
    prefs.setInt(QStringLiteral("bf_attempts_a"), 1);
    prefs.setInt(key, 7);
    QCOMPARE(prefs.getInt(key), std::optional<qint64>(7));
    QCOMPARE(prefs.getInt(QStringLiteral("bf_attempts_a")), std::optional<qint64>(1));
    QStringList keys = prefs.keys();
    // Both lists are sorted because the test does not depend on the order in which keys() returns
    // them.
    keys.sort();
    QStringList expected{QStringLiteral("bf_attempts_a"), key};
    expected.sort();
    QCOMPARE(keys, expected);
    prefs.remove(key);
    QVERIFY(!prefs.contains(key));
    QVERIFY(prefs.contains(QStringLiteral("bf_attempts_a")));
}

void TestPreferences::wrongTypeReadsAsAbsent()
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
    // Both texts would convert cleanly to a bool and a number. The getters must go by the type
    // that was stored, so they answer nullopt instead of converting.
    prefs.setString(QStringLiteral("flag"), QStringLiteral("true"));
    prefs.setString(QStringLiteral("count"), QStringLiteral("12"));
    QCOMPARE(prefs.getBool(QStringLiteral("flag")), std::nullopt);
    QCOMPARE(prefs.getInt(QStringLiteral("count")), std::nullopt);
    QCOMPARE(prefs.getStringList(QStringLiteral("flag")), std::nullopt);
}

void TestPreferences::emptyListIsNotAbsent()
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
    // Sizes zero and one are the two that the INI format itself does not keep as lists (see
    // normalised), so the store has to tell them apart by its own means.
    prefs.setStringList(QStringLiteral("list"), {});
    QCOMPARE(prefs.getStringList(QStringLiteral("list")), std::optional<QStringList>(QStringList()));
    prefs.setStringList(QStringLiteral("one"), {QStringLiteral("x")});
    QCOMPARE(prefs.getStringList(QStringLiteral("one")), std::optional<QStringList>(QStringList{QStringLiteral("x")}));
}

void TestPreferences::failedWriteThrows()
{
    // A file where the folder should be fails for every user, root included.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("not_a_dir")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The constructor stands outside the macro: with this path it must succeed, and the error is
    // expected from the first write.
    Preferences prefs(dir.filePath(QStringLiteral("not_a_dir/p.ini")));
    QVERIFY_THROWS_EXCEPTION(PreferencesWriteError, prefs.setBool(QStringLiteral("x"), true));
}

void TestPreferences::fileIsPrivateWhateverTheUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("existing"); // a file and folder left readable by an earlier release
    // A file created with the usual 0666 becomes 0644 under umask 022 and stays 0666 under 000, so
    // neither mask yields 0600 by itself. The literals are octal ints, matching the column type.
    QTest::newRow("umask 022, first write") << 0022 << false;
    QTest::newRow("umask 000, first write") << 0000 << false;
    QTest::newRow("umask 022, file of an earlier release") << 0022 << true;
    QTest::newRow("umask 000, file of an earlier release") << 0000 << true;
}

void TestPreferences::fileIsPrivateWhateverTheUmask()
{
    QFETCH(int, mask);
    QFETCH(bool, existing);
    QTemporaryDir dir;
    // Held in a named variable so that the mask lasts until the end of the test; a temporary would
    // be gone before the first file is made.
    const FileModes::UmaskScope scope{mode_t(mask)};
    // The config folder and its missing parent are created by the write.
    const QString parent = dir.filePath(QStringLiteral("config"));
    const QString folder = parent + QStringLiteral("/quarvel");
    const QString path = folder + QStringLiteral("/preferences.ini");
    if (existing) {
        QVERIFY(QDir().mkpath(folder));
        // Qt's permission flags use one hex digit each for owner, user, group and other, so 0x7755
        // is mode 0755 and 0x6644 below is 0644. They are set explicitly so that the starting
        // modes do not depend on the row's umask.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nk_old=s:kept\n");
        file.close();
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x6644)));
    }
    Preferences prefs(path);
    prefs.setString(QStringLiteral("app_locale"), QStringLiteral("en"));
    QCOMPARE(FileModes::modeOf(path), 0600);
    QCOMPARE(FileModes::modeOf(folder), 0700);
    if (!existing) {
        // The parent is checked only where the write created it. In the other rows mkpath made it
        // under the row's umask, and nothing is expected of its mode.
        QCOMPARE(FileModes::modeOf(parent), 0700);
    } else {
        // Tightening the permissions must not cost the old content: the entry written above by
        // hand is still there after the write.
        QCOMPARE(Preferences(path).getString(QStringLiteral("old")), std::optional<QString>(QStringLiteral("kept")));
    }
    // Later writes keep it so.
    prefs.setBool(QStringLiteral("onboarding_done"), true);
    // Removing a key rewrites the file too, so the mode is checked after this as well.
    prefs.remove(QStringLiteral("app_locale"));
    QCOMPARE(FileModes::modeOf(path), 0600);
    QCOMPARE(Preferences(path).getBool(QStringLiteral("onboarding_done")), std::optional<bool>(true));
}

void TestPreferences::listedKeysAreReachable_data()
{
    // Lines of a preferences file edited by hand or damaged; the file also holds "k_kept=i:1".
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("listed");
    // A character has one accepted spelling: "~" and two lower-case hex digits, and only where an
    // escape is needed. If "a~2Fb" were listed as "a/b", looking up "a/b" would search for "a~2fb"
    // and miss it. For the same reason "~61" is refused, since "a" is written plainly.
    QTest::newRow("upper-case escape") << QByteArray("k_bf_attempts_a~2Fb=i:3") << QStringList();
    QTest::newRow("escape that is not hex") << QByteArray("k_bf_attempts_~zz=i:3") << QStringList();
    QTest::newRow("escape cut short") << QByteArray("k_bf_attempts_~4=i:3") << QStringList();
    QTest::newRow("signed escape") << QByteArray("k_bf_attempts_~-1=i:3") << QStringList();
    QTest::newRow("plain character escaped") << QByteArray("k_bf_attempts_~61=i:3") << QStringList();
    QTest::newRow("own escape") << QByteArray("k_bf_attempts_a~2fb=i:3")
                                << QStringList{QStringLiteral("bf_attempts_a/b")};
}

// Every key keys() lists can be read and removed: found by the fuzz target of the preferences reader, where a
// hand-written escape listed a key that contains() did not find and remove() did not remove.
void TestPreferences::listedKeysAreReachable()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, listed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nk_kept=i:1\n" + line + "\n");
    file.close();

    Preferences prefs(path);
    QStringList keys = prefs.keys();
    // Takes out the companion entry, so what remains must be exactly what the row expects. For the
    // damaged lines that is nothing, and the loop below does not run.
    keys.removeOne(QStringLiteral("kept"));
    QCOMPARE(keys, listed);
    for (const QString& key : keys) {
        QVERIFY(prefs.contains(key));
        QCOMPARE(prefs.getInt(key), std::optional<qint64>(3));
        prefs.remove(key);
        QVERIFY(!Preferences(path).keys().contains(key));
    }
    QCOMPARE(Preferences(path).getInt(QStringLiteral("kept")), std::optional<qint64>(1));
}

void TestPreferences::sameTextAsQtIni_data()
{
    QTest::addColumn<QVariant>("value");
    // fromUtf16 without a length stops at the first NUL, which is why the row with a NUL is put
    // together from QChar(0) instead.
    const auto text = [](const char16_t* s) { return QVariant(QString::fromUtf16(s)); };
    QTest::newRow("plain") << text(u"s:en");
    QTest::newRow("empty") << text(u"");
    QTest::newRow("separators") << text(u"s:a;b,c=d");
    QTest::newRow("quotes and backslashes") << text(u"s:\"q\" C:\\dir\\");
    QTest::newRow("white space at the ends") << text(u"  s: x  ");
    // The literal is split because a C++ hex escape takes every hex digit after it: "\x012a" would
    // be the single character U+012A. The "2a" sets the same trap for the INI text, where an
    // escape for character 1 must not swallow the digits that follow.
    QTest::newRow("control characters") << text(u"s:\a\b\f\n\r\t\v\x01"
                                                u"2a\x1f\x7f");
    QTest::newRow("nul then digit") << QVariant(QStringLiteral("s:a") + QChar(0) + QStringLiteral("1b"));
    QTest::newRow("non-ascii") << text(u"s:été € \U0001F600 \uFEFF \u00A0");
    // A leading "@" marks a typed value in Qt's INI format, and plain text starting with one is
    // written with a second "@" in front. So "@@x" goes to the file as "@@@x" and loses one "@" on
    // reading.
    QTest::newRow("starts with @") << text(u"@Variant(x)");
    QTest::newRow("starts with @@") << text(u"@@x");
    QTest::newRow("hash and brackets") << text(u"#x [General] ]");
    QTest::newRow("list") << QVariant(QStringList{QStringLiteral("l:"), QStringLiteral("/media/a, b"), QString(),
                                                  QStringLiteral("@x"), QStringLiteral(" sp "),
                                                  QStringLiteral("E:\\")});
    QTest::newRow("list of one") << QVariant(QStringList{QStringLiteral("l:")});
    QTest::newRow("no list") << QVariant(QStringList());
}

// The preferences file is read and written here, not by Qt's INI reader; files written by earlier versions (Qt's
// INI format) must read exactly as before, and every value must read back as it was written.
void TestPreferences::sameTextAsQtIni()
{
    QFETCH(QVariant, value);
    // The fixed entries test names while the row tests the value: "%" is itself the escape sign
    // for keys in Qt's INI format, "group/" needs its own section, and a group really called
    // General must stay apart from the [General] section that holds keys without a group.
    checkSameAsQt({{QStringLiteral("k_value"), value},
                   {QStringLiteral("k_~2Fkey%"), QStringLiteral("b:true")},
                   {QStringLiteral("group/k_x"), QStringLiteral("i:1")},
                   {QStringLiteral("General/k_y"), QStringLiteral("i:2")}});
}

void TestPreferences::randomTextSameAsQtIni()
{
    // Every ASCII character, and others that need more than one byte or one UTF-16 unit.
    QString alphabet;
    for (char16_t c = 0; c < 0x80; ++c) {
        alphabet += QChar(c);
    }
    alphabet += QString::fromUtf16(u"é€\u00A0\uFEFF\u200D");
    // Kept out of the alphabet because that is indexed by UTF-16 unit, and this character takes
    // two. Picking one half would give a lone surrogate, which has no UTF-8 form.
    const QString astral = QString::fromUtf16(u"\U0001F600");
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    QRandomGenerator random(20261215);
    QSettings::SettingsMap values;
    for (int n = 0; n < 2000; ++n) {
        QStringList elements;
        // The upper bound is exclusive: every fourth entry is a list of 2 to 4 elements, the
        // others are single texts. Lengths below run from 0 to 15, so empty elements occur too.
        const int count = n % 4 == 0 ? int(random.bounded(2, 5)) : 1;
        for (int e = 0; e < count; ++e) {
            QString element;
            const int length = int(random.bounded(0, 16));
            for (int i = 0; i < length; ++i) {
                // The alphabet has 128 ASCII characters and 5 more, 133 in all. The pick runs from
                // 0 to 133, and 133 stands for the two-unit character.
                const int pick = int(random.bounded(alphabet.size() + 1));
                element += pick == alphabet.size() ? astral : QString(alphabet[pick]);
            }
            elements << element;
        }
        const QString key = QStringLiteral("k_%1").arg(n);
        values.insert(key, count == 1 ? QVariant(elements.first()) : QVariant(elements));
    }
    checkSameAsQt(values);
}

// Found by the fuzz target of the preferences reader: Qt's INI reader decodes a "@Variant(...)" value through
// QDataStream, and a length made up by hand made it try to allocate about 43 GB while opening the file. Such a
// value now stays text, and the rest of the file reads and survives the next write.
void TestPreferences::handMadeVariantStaysText()
{
    const QString finding = QFINDTESTDATA("../fuzz/corpus/preferences/variant_length.ini");
    QVERIFY(!finding.isEmpty());
    const QByteArray variantLines = fileBytes(finding);
    // Without such a value in the sample the rest of the test would pass without proving anything.
    QVERIFY(variantLines.contains("@Variant("));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The doubled backslashes put the text "\0" in the file, not NUL bytes. The second [General]
    // header returns to the top-level keys whatever section the sample lines ended in, and its
    // entry shows that reading went on past them.
    file.write("[General]\nk_app_locale=s:es\nk_date=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0\\0)\n" + variantLines +
               "\n[General]\nk_onboarding_done=b:true\n");
    file.close();

    Preferences prefs(path);
    QCOMPARE(prefs.getString(QStringLiteral("app_locale")), std::optional<QString>(QStringLiteral("es")));
    QCOMPARE(prefs.getBool(QStringLiteral("onboarding_done")), std::optional<bool>(true));
    // The entry is present, but its text starts with "@" and not with a type tag such as "s:", so
    // the typed getter finds no string in it.
    QVERIFY(prefs.contains(QStringLiteral("date")));
    QCOMPARE(prefs.getString(QStringLiteral("date")), std::nullopt);
    QCOMPARE(prefs.getInt(QStringLiteral("8")), std::nullopt);

    // Any set rewrites the file, including entries the getters cannot interpret. The "@" in front
    // of the kept text is doubled on the way, so the file then has "=@@Variant(", which the search
    // at the end does not match.
    prefs.setInt(QStringLiteral("auto_lock_timeout_sec"), 60);
    const Preferences reread(path);
    QCOMPARE(reread.getString(QStringLiteral("app_locale")), std::optional<QString>(QStringLiteral("es")));
    QCOMPARE(reread.getBool(QStringLiteral("onboarding_done")), std::optional<bool>(true));
    QCOMPARE(reread.getInt(QStringLiteral("auto_lock_timeout_sec")), std::optional<qint64>(60));
    // Written back as text, the value is no longer one Qt's reader would decode.
    QVERIFY(!fileBytes(path).contains("=@Variant("));
}

// The class with Q_OBJECT is declared in a .cpp file, so the generated .moc has to be included
// here, after the declaration, or its meta-object code would be missing at link time.
QUARVEL_TEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
