/*
 * Drives the storage page the way a user does, with clicks, keys, drags and accessibility actions,
 * then checks the cards, the emitted messages, the stored preferences and the packet files on
 * disk. A typical test plants packets, opens the page with stubbed file pickers, waits until
 * detection and listing are both over, and only then acts. Work the page hands to the background
 * is awaited with the QTRY macros; what must happen at once is checked directly after the click.
 * The fake drive list and the Drives overrides are shared by the tests, so init() resets the
 * storage state before each one.
 */
#include "l10n/app_strings.h"
#include "remote_mime_data.h"
#include "screens/storage_screen.h"
#include "services/locale_notifier.h"
#include "services/seeds_notifier.h"
#include "storage_fixtures.h"
#include "test_support.h"
#include "widgets/confirm_dialog.h"
#include "widgets/flat_buttons.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUrl>

#include <atomic>
#include <memory>
#include <sys/stat.h>

using namespace StorageFixtures;

namespace {

// Native separators, because the tests compare this text character for character with the stored
// selection.
QString documents()
{
    return QDir::toNativeSeparators(Paths::documentsDir());
}

QString downloads()
{
    return QDir::toNativeSeparators(Paths::downloadsDir());
}

// Reads through a new Preferences object, so a test sees what was stored and not what the page
// holds. A key that was never written and a stored empty list look the same here: both give an
// empty list.
QStringList storedSelection()
{
    return Preferences().getStringList(QStringLiteral("storage_selected_paths")).value_or(QStringList());
}

// The dialogs of a test: answers set in advance, and what the page asked.
struct StubDialogs
{
    // Left unset, both answers act as a cancelled dialog.
    QString folderAnswer;
    QString fileAnswer;
    int folderCalls = 0;
    int fileCalls = 0;
    QString fileStartDir;
    QString folderTitle;

    // The pickers keep a pointer to this object, so it must stay in place and outlive the page:
    // declare it before the page. The answers are read when a picker is called, so a test can
    // change them while the page is open.
    FileDialogs dialogs()
    {
        FileDialogs d;
        d.chooseFolder = [this](QWidget*, const QString& title) {
            ++folderCalls;
            folderTitle = title;
            return folderAnswer;
        };
        d.chooseFile = [this](QWidget*, const QString&, const QString& startDir) {
            ++fileCalls;
            fileStartDir = startDir;
            return fileAnswer;
        };
        return d;
    }
};

// A page whose first load and detection are over.
std::unique_ptr<StorageScreen> openPage(StubDialogs& stubs)
{
    // Returns as soon as the page is shown, without running the event loop. Detection and listing
    // can still be under way, so callers wait for settled() before they use the cards;
    // hangingDriveNeverBlocksThePage() relies on getting the page this early.
    auto page = std::make_unique<StorageScreen>(stubs.dialogs());
    page->resize(960, 680);
    page->show();
    return page;
}

// Both flags are needed: detection and listing are separate jobs and either may end first.
bool settled(const StorageScreen& page)
{
    return !page.isDetecting() && !page.isLoading();
}

// Takes the text, the first argument of messageShown. The second argument is the message kind,
// which tests read from the spy themselves.
QStringList messages(const QSignalSpy& spy)
{
    QStringList out;
    for (const QList<QVariant>& call : spy) {
        out << call.at(0).toString();
    }
    return out;
}

// Sends the events straight to the widget, so they are handled before the function returns and the
// mime data on the stack lives long enough. A failed QCOMPARE in here by default leaves only this
// helper, not the calling test, and the drop is then not sent.
void dropUrls(QWidget* target, const QList<QUrl>& urls, bool expectAccepted)
{
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint pos = target->rect().center();
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QCOMPARE(enter.isAccepted(), expectAccepted);
    // Sent even when the drag was refused, which a real drag would not do: the drop handler has to
    // refuse on its own as well.
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before each test and
// again before each data row. A slot whose name ends in _data fills the table for the test of the
// same name.
class TestStorageScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void statsLine_data();
    void statsLine();
    void statsFollowTheRefreshSignal();

    void firstOpeningTicksDocumentsAndStoresIt();
    void tickingIsSavedAndReadBack();
    void accessibleToggleTicksAsAClickDoes();
    void tickingAFolderWithSeedsAnnouncesThem();
    void addingAFolderThroughTheDialog_data();
    void addingAFolderThroughTheDialog();
    void noLocationShowsTheEmptyState();
    void refreshCountsNewLocations();
    void hangingDriveNeverBlocksThePage();
    void openFolderFallsBackToCopyingThePath();
    void folderNameThatIsNotUtf8();
    void tickedLocationThatDisappearsGivesAPartialSave();
    void checkCopiesRecreatesAMissingCopyInTheTickedFolders();

    void exportRefusals_data();
    void exportRefusals();
    void exportCardsBusyThenIdle();
    void exportWritesThePacketsStoredNow();
    void exportWrittenNowhereIsReported();
    void exportLeavingALinkedFolderOutSaysSo();

    void importThroughTheDialog();
    void pickersOpenHomeOrTheLastChosenFolder();
    void dropImportsTheFirstFile();
    void dropOfAFolderOrUnreadableFileDoesNothing();
    void dropWhileImportingIsIgnored();
    void dropFromAnySource_data();
    void dropFromAnySource();
    void importOfNoiseGivesTheImportError();

    void controlsAreNamedByTheirText();
    void keyboardReachesEveryControl();
    void languageChangeRelabelsInPlace();

private:
    // The drives that detection finds besides the standard folders. A test adds to the list after
    // init(), and the next detection sees the addition.
    FakeDrives m_drives;
};

// The expected texts in the tests are English literals, so the language is fixed before the first
// one runs.
void TestStorageScreen::initTestCase()
{
    changeLocale(QStringLiteral("en"));
}

// The list is emptied first, since drives left by an earlier test point at temporary folders that
// have been deleted by now.
void TestStorageScreen::init()
{
    m_drives.list.clear();
    resetStorage(m_drives);
    // The storage step of the application's start sets this flag. That step does not run here, so
    // the flag is set by hand and the storage counts as already migrated.
    Preferences().setBool(QStringLiteral("storage_migrated_v2"), true);
}

// The overrides belong to Drives and not to a page, so they would outlast this object and its
// drive list if they were left in place.
void TestStorageScreen::cleanupTestCase()
{
    Drives::setProviderOverride(nullptr);
    Drives::clearProbeOverride();
}

// Loading wins over the count: the first row has 3 packets and still expects the dots. Zero takes
// the singular, so only the row with 2 expects "seeds".
void TestStorageScreen::statsLine_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<QString>("expected");
    QTest::newRow("loading") << 3 << true << "...";
    QTest::newRow("none") << 0 << false << "0 seed in memory";
    QTest::newRow("one") << 1 << false << "1 seed in memory";
    QTest::newRow("two") << 2 << false << "2 seeds in memory";
}

void TestStorageScreen::statsLine()
{
    QFETCH(int, count);
    QFETCH(bool, loading);
    QFETCH(QString, expected);
    // Called on the class without a page, so the two arguments alone decide the text.
    QCOMPARE(StorageScreen::statsLine(count, loading), expected);
}

void TestStorageScreen::statsFollowTheRefreshSignal()
{
    StubDialogs stubs;
    auto page = openPage(stubs);
    // The listing runs on a thread of its own and may already be done: until it is, the line says "...". (The
    // drive probe is separate and may end before or after it.)
    const QString first = page->statsText();
    QVERIFY(first == QStringLiteral("...") || !page->isLoading());
    QTRY_VERIFY(settled(*page));
    QCOMPARE(page->statsText(), QStringLiteral("0 seed in memory"));

    // A save elsewhere (the encrypt page, an import) raises the signal; the open page follows.
    plantPacket(documents(), packet("a", "2025-01-01T00:00:00.000Z", "aaaaaaaa-1"));
    plantPacket(documents(), packet("b", "2025-01-02T00:00:00.000Z", "bbbbbbbb-2"));
    // The packets were put on disk without the page knowing. Only this signal makes it list again,
    // in the background, hence the wait on the next line.
    raiseSeedsRefresh();
    QTRY_COMPARE(page->statsText(), QStringLiteral("2 seeds in memory"));
}

void TestStorageScreen::firstOpeningTicksDocumentsAndStoresIt()
{
    StubDialogs stubs;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QVERIFY(page->refreshButton()->isEnabled());

    // Documents is card 0 and Downloads card 1; the other tests rely on these indexes. A folder
    // added later or a drive comes after them.
    const QList<QAbstractButton*> cards = page->mediaCards();
    QCOMPARE(cards.size(), 2);
    QCOMPARE(cards[0]->text(), QStringLiteral("Documents"));
    QCOMPARE(cards[1]->text(), QStringLiteral("Downloads"));
    QVERIFY(cards[0]->isChecked());
    QVERIFY(!cards[1]->isChecked());
    // The default tick is written at once, without a click, so a save made right after the first
    // opening already has a folder to go to.
    QCOMPARE(storedSelection(), QStringList{documents()});
    QVERIFY(SeedsStorage::hasExplicitDirs());
}

void TestStorageScreen::tickingIsSavedAndReadBack()
{
    StubDialogs stubs;
    {
        // The inner block destroys this page before the next one opens, so the second page can
        // know the choice only from the preferences.
        auto page = openPage(stubs);
        QTRY_VERIFY(settled(*page));
        QTest::mouseClick(page->mediaCards()[1], Qt::LeftButton);
        QVERIFY(page->mediaCards()[1]->isChecked());
        QCOMPARE(storedSelection(), (QStringList{documents(), downloads()}));

        // Keyboard alone: focus the first card and press Space to untick it.
        page->mediaCards()[0]->setFocus();
        QTest::keyClick(page->mediaCards()[0], Qt::Key_Space);
        QVERIFY(!page->mediaCards()[0]->isChecked());
        QCOMPARE(storedSelection(), QStringList{downloads()});
    }
    auto reopened = openPage(stubs);
    QTRY_VERIFY(settled(*reopened));
    // Documents must stay unticked. The default tick of a first opening applies when nothing was
    // chosen yet, not when the user has taken Documents out.
    QVERIFY(!reopened->mediaCards()[0]->isChecked());
    QVERIFY(reopened->mediaCards()[1]->isChecked());
    QCOMPARE(storedSelection(), QStringList{downloads()});

    // Unticking everything stores an empty choice.
    QTest::mouseClick(reopened->mediaCards()[1], Qt::LeftButton);
    QCOMPARE(storedSelection(), QStringList());
    // An empty choice counts as no explicit folder, the opposite of what
    // firstOpeningTicksDocumentsAndStoresIt() sees with one folder stored.
    QVERIFY(!SeedsStorage::hasExplicitDirs());
}

// A screen reader's "Toggle" on a folder card unticks it for real: on screen, in what it reports and in the stored
// choice (so no seed is written there any more); a second "Toggle" ticks it again. Enter ticks as Space does.
void TestStorageScreen::accessibleToggleTicksAsAClickDoes()
{
    StubDialogs stubs;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QAbstractButton* card = page->mediaCards()[0];
    QVERIFY(card->isChecked());
    // Qt keeps and owns the interface, so the test must not delete it.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(card);
    QVERIFY(iface != nullptr);
    QCOMPARE(iface->role(), QAccessible::CheckBox);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Documents"));
    QVERIFY(iface->state().checked);
    QAccessibleActionInterface* actions = iface->actionInterface();
    QVERIFY(actions != nullptr);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));

    // The action runs inside the call, so the card, the reported state and the stored choice can
    // be compared without waiting.
    actions->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!card->isChecked());
    QVERIFY(!iface->state().checked);
    QCOMPARE(storedSelection(), QStringList());
    QVERIFY(!SeedsStorage::hasExplicitDirs());

    actions->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(card->isChecked());
    QCOMPARE(storedSelection(), QStringList{documents()});

    QAbstractButton* second = page->mediaCards()[1];
    second->setFocus(Qt::TabFocusReason);
    // A plain Qt button need not react to Return as it does to Space, so this key gets a check of
    // its own.
    QTest::keyClick(second, Qt::Key_Return);
    QVERIFY(second->isChecked());
    QCOMPARE(storedSelection(), (QStringList{documents(), downloads()}));
}

void TestStorageScreen::tickingAFolderWithSeedsAnnouncesThem()
{
    for (int i = 0; i < 3; ++i) {
        // Gives the dates 2025-01-01 to 2025-01-03 and the ids dddddddd-0 to dddddddd-2. The day
        // is built with a fixed leading 0, so the loop must stay below 9 rounds.
        plantPacket(downloads(), packet("d", "2025-01-0" + QString::number(i + 1) + "T00:00:00.000Z",
                                        "dddddddd-" + QString::number(i)));
    }
    StubDialogs stubs;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QSignalSpy shown(page.get(), &StorageScreen::messageShown);
    // Only growth against this value is checked, because earlier tests may have raised the same
    // counter.
    const int before = seedsRefreshNotifier().value();
    QTest::mouseClick(page->mediaCards()[1], Qt::LeftButton);
    QTRY_COMPARE(messages(shown), QStringList{QStringLiteral("3 seed(s) found")});
    QVERIFY(seedsRefreshNotifier().value() > before);

    // Unticking says nothing.
    QTest::mouseClick(page->mediaCards()[1], Qt::LeftButton);
    // A message that must not come cannot be waited for, so the pending events are run once and
    // the spy must still hold only the message from ticking.
    QCoreApplication::processEvents();
    QCOMPARE(shown.size(), 1);
}

// Names that could be damaged on the way through a label or a stored list: Qt reads an ampersand
// in a button text as a shortcut marker, and a line break would split a list kept one path a line.
void TestStorageScreen::addingAFolderThroughTheDialog_data()
{
    QTest::addColumn<QString>("folderName");
    QTest::newRow("plain") << "vault";
    QTest::newRow("spaces, quotes and ampersand") << "my \"safe\" & 'other' folder";
    QTest::newRow("line break") << "two\nlines";
    QTest::newRow("100 characters") << QString(100, QLatin1Char('x'));
}

void TestStorageScreen::addingAFolderThroughTheDialog()
{
    QFETCH(QString, folderName);
    // Declared before the page, so the folder is still there while the page is being destroyed.
    QTemporaryDir base;
    const QString folder = QDir::toNativeSeparators(base.filePath(folderName));
    QVERIFY(QDir().mkpath(folder));

    StubDialogs stubs;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QSignalSpy shown(page.get(), &StorageScreen::messageShown);

    // Cancelled: nothing changes.
    QTest::mouseClick(page->addFolderButton(), Qt::LeftButton);
    // The picker was asked and gave no answer, so the unchanged number of cards shows that a
    // cancel was handled and not that the click was lost.
    QCOMPARE(stubs.folderCalls, 1);
    QCOMPARE(stubs.folderTitle, QStringLiteral("Choose a storage folder"));
    QCOMPARE(page->mediaCards().size(), 2);

    stubs.folderAnswer = folder;
    QTest::mouseClick(page->addFolderButton(), Qt::LeftButton);
    // Adding is not a background job: card, tick and stored choice are there as soon as the click
    // returns.
    QCOMPARE(page->mediaCards().size(), 3);
    QAbstractButton* added = page->mediaCards()[2];
    QCOMPARE(added->text(), folderName);
    QVERIFY(added->isChecked());
    QCOMPARE(storedSelection(), (QStringList{documents(), folder}));
    QCOMPARE(StorageLocations::customPaths(), QStringList{folder});

    // A packet saved now lands in the added folder, whatever its name holds.
    SeedsStorage::save(packet("x", "2025-03-01T00:00:00.000Z", "cccccccc-1"));
    // The folder went from dialog to preferences to save() without its name being changed; a
    // mangled name would leave the count at 0.
    QCOMPARE(SeedsStorage::countSeedsInDir(folder), 1);

    // The same folder again, or Documents: refused without a word.
    QTest::mouseClick(page->addFolderButton(), Qt::LeftButton);
    // The first click repeats a folder added by hand, this one a folder that detection found. Both
    // kinds of duplicate must be refused.
    stubs.folderAnswer = documents();
    QTest::mouseClick(page->addFolderButton(), Qt::LeftButton);
    QCOMPARE(page->mediaCards().size(), 3);
    QCOMPARE(StorageLocations::customPaths(), QStringList{folder});
    // The spy has been listening since before the first click, so cancelling and adding an empty
    // folder must be silent too.
    QCOMPARE(shown.size(), 0);
}

void TestStorageScreen::noLocationShowsTheEmptyState()
{
    // A machine where no folder or drive can be found.
    StubDialogs stubs;
    // The second argument replaces detection. The fake drive list could not produce this case,
    // since it only adds drives to Documents and Downloads.
    StorageScreen page(stubs.dialogs(), [] { return QList<StorageMedia>(); });
    page.show();
    QTRY_VERIFY(settled(page));
    QVERIFY(page.mediaCards().isEmpty());
    QVERIFY(page.emptyMediaView()->isVisible());
    // With no card there is nothing to tick by default, and no folder may be stored that the page
    // does not show.
    QCOMPARE(storedSelection(), QStringList());

    // A folder can still be added, and becomes the chosen one.
    QTemporaryDir folder;
    stubs.folderAnswer = QDir::toNativeSeparators(folder.path());
    QTest::mouseClick(page.addFolderButton(), Qt::LeftButton);
    QCOMPARE(page.mediaCards().size(), 1);
    QVERIFY(!page.emptyMediaView()->isVisible());
    // Only the added folder is stored; Documents is not slipped in beside it.
    QCOMPARE(storedSelection(), QStringList{stubs.folderAnswer});
}

void TestStorageScreen::refreshCountsNewLocations()
{
    StubDialogs stubs;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    // Downloads is ticked because it is not ticked by default: if it is still ticked after a
    // refresh, the stored choice was used.
    QTest::mouseClick(page->mediaCards()[1], Qt::LeftButton);
    QSignalSpy shown(page.get(), &StorageScreen::messageShown);

    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    QTRY_VERIFY(!page->isDetecting());
    // Documents and Downloads were known before, so finding them again counts as nothing new.
    QCOMPARE(messages(shown), QStringList{QStringLiteral("No new location detected")});
    // The stored choice survives a refresh.
    QVERIFY(page->mediaCards()[1]->isChecked());

    // A drive is plugged in; it answers only when the test lets it, so the busy state can be seen.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The probe waits for the flag and then probes for real. The flag is held by a shared pointer
    // because a probe thread may outlast this function. The limit of 20 seconds keeps the drive
    // from being given up while the test looks at the busy state; hangingDriveNeverBlocksThePage()
    // uses 300 ms to get the opposite.
    Drives::setProbeOverride(
        [release](const QString& root) {
            while (!release->load()) {
                QThread::msleep(2);
            }
            return Drives::probeRoot(root);
        },
        std::chrono::milliseconds(20000));
    // Runs on an early return from a failed check as well, so a waiting probe is let go. It is
    // declared after the page and therefore runs before the page is destroyed.
    const auto cleanup = qScopeGuard([release] {
        release->store(true);
        Drives::clearProbeOverride();
    });
    QTemporaryDir stick;
    writeFile(stick.filePath(QStringLiteral("notes.txt")), "x");
    m_drives.list << DriveRoot{stick.path(), QStringLiteral("STICK")};
    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    QVERIFY(page->isDetecting());
    // The cards are taken away during detection, so a test has to fetch them again afterwards and
    // not keep pointers from before a refresh.
    QVERIFY(page->mediaCards().isEmpty());
    QVERIFY(!page->refreshButton()->isEnabled());
    // A second press while detecting does nothing.
    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    release->store(true);
    QTRY_VERIFY(!page->isDetecting());
    // One message for each finished detection. Had the press during detection started another one,
    // there would be a third.
    QCOMPARE(messages(shown).size(), 2);
    QCOMPARE(messages(shown).last(), QStringLiteral("1 new location(s) detected"));
    QCOMPARE(page->mediaCards().size(), 3);
    QCOMPARE(page->mediaCards()[2]->text(), QStringLiteral("Drive STICK"));
    // A drive that was only detected is not ticked, unlike a folder the user adds by hand: nothing
    // is written to it until the user asks for that.
    QVERIFY(!page->mediaCards()[2]->isChecked());
    QVERIFY(page->mediaCards()[1]->isChecked());
}

void TestStorageScreen::hangingDriveNeverBlocksThePage()
{
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The flag stays false for the whole test, so the drive never answers within the 300 ms and
    // detection has to end without it.
    Drives::setProbeOverride(
        [release](const QString& root) {
            while (!release->load()) {
                QThread::msleep(5);
            }
            return Drives::probeRoot(root);
        },
        std::chrono::milliseconds(300));
    // Declared before the page, so it runs after the page is destroyed. The probe is still stuck
    // at that moment, which means closing the page must not wait for the drive either.
    const auto cleanup = qScopeGuard([release] {
        release->store(true);
        Drives::clearProbeOverride();
    });
    QTemporaryDir stuck;
    writeFile(stuck.filePath(QStringLiteral("f")), "x");
    m_drives.list << DriveRoot{stuck.path(), QStringLiteral("STUCK")};

    StubDialogs stubs;
    auto page = openPage(stubs);
    // The page answers while the drive does not: its controls work at once.
    QVERIFY(page->isDetecting());
    // What matters is that the click returns while the drive is silent; the result of the export
    // is not looked at.
    QTest::mouseClick(page->exportJsonCard(), Qt::LeftButton);
    QTRY_VERIFY(!page->isDetecting());
    QCOMPARE(page->mediaCards().size(), 2); // the silent drive is left out
}

void TestStorageScreen::openFolderFallsBackToCopyingThePath()
{
    StubDialogs stubs;
    QTemporaryDir base;
    const QString gone = base.filePath(QStringLiteral("gone & \"quoted\""));
    QVERIFY(QDir().mkpath(gone));
    stubs.folderAnswer = gone;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    // The folder is added while it exists and deleted afterwards, which leaves a ticked card whose
    // path leads nowhere.
    QTest::mouseClick(page->addFolderButton(), Qt::LeftButton);
    QVERIFY(QDir(gone).removeRecursively());

    const int before = page->mediaCards().size();
    // The card added last is the last one: with 3 cards its index is 2. Its folder cannot be
    // opened any more, so the button has to put the path on the clipboard.
    QTest::mouseClick(page->openFolderButton(before - 1), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), gone);
    // The open-folder button does not tick or untick its card.
    QVERIFY(page->mediaCards()[before - 1]->isChecked());
}

void TestStorageScreen::folderNameThatIsNotUtf8()
{
    QTemporaryDir base;
    // The bytes e9 and ff are not valid UTF-8 here. The folder is made with mkdir() from raw
    // bytes, because a QString could not carry this name to the disk unchanged.
    const QByteArray raw = QFile::encodeName(base.path()) + "/caf\xe9 \xff";
    QVERIFY(::mkdir(raw.constData(), 0700) == 0);
    StubDialogs stubs;
    // Decoding can lose the two bytes, so the path the page gets may no longer lead to the folder.
    stubs.folderAnswer = QFile::decodeName(raw);
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QTest::mouseClick(page->addFolderButton(), Qt::LeftButton);
    const int last = static_cast<int>(page->mediaCards().size()) - 1;
    QVERIFY(page->mediaCards()[last]->isChecked());
    // Only the readable start is compared, since what the other bytes turn into is not fixed.
    QVERIFY(page->mediaCards()[last]->text().startsWith(QStringLiteral("caf")));
    page->grab(); // painted without trouble
    QTest::mouseClick(page->openFolderButton(last), Qt::LeftButton);
    QVERIFY(!QGuiApplication::clipboard()->text().isEmpty());
    // Saving still reaches the other ticked folder.
    try {
        // Both outcomes are accepted, a full save and a partial one, because the odd path may or
        // may not be writable. The copy in Documents must exist either way.
        SeedsStorage::save(packet("x", "2025-03-01T00:00:00.000Z", "cccccccc-1"));
    } catch (const PartialStorageWriteException&) {
    }
    QCOMPARE(SeedsStorage::countSeedsInDir(documents()), 1);
}

void TestStorageScreen::tickedLocationThatDisappearsGivesAPartialSave()
{
    QTemporaryDir base;
    const QString stick = QDir::toNativeSeparators(base.filePath(QStringLiteral("stick")));
    QVERIFY(QDir().mkpath(stick));
    StubDialogs stubs;
    stubs.folderAnswer = stick;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QTest::mouseClick(page->addFolderButton(), Qt::LeftButton);
    QCOMPARE(storedSelection(), (QStringList{documents(), stick}));
    // Removed after it was ticked, as when a drive is unplugged while its folder is still part of
    // the stored choice.
    QVERIFY(QDir(stick).removeRecursively());

    const SeedPacket p = packet("x", "2025-03-01T00:00:00.000Z", "cccccccc-1");
    try {
        // One lost folder must not stop the others: save() writes where it can and throws
        // afterwards. Of the two ticked folders Documents succeeds and the stick fails, so both
        // counts are 1.
        SeedsStorage::save(p);
        QFAIL("a save into a folder that is gone must not count as complete");
    } catch (const PartialStorageWriteException& e) {
        QCOMPARE(e.savedCount(), 1);
        QCOMPARE(e.failedCount(), 1);
    }
    QCOMPARE(SeedsStorage::countSeedsInDir(documents()), 1);
    QVERIFY(!QFileInfo::exists(stick)); // never recreated on the disk the drive was mounted from
}

void TestStorageScreen::checkCopiesRecreatesAMissingCopyInTheTickedFolders()
{
    const SeedPacket stored = packet("kept", "2025-01-01T00:00:00.000Z", "aaaaaaaa-1");
    // Written to Documents alone. Once Downloads is ticked too, the page expects two copies and
    // finds one.
    SeedsStorage::writeToFiles(stored, {documents()});
    StubDialogs stubs;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QTest::mouseClick(page->mediaCards()[1], Qt::LeftButton);
    QCOMPARE(storedSelection(), (QStringList{documents(), downloads()}));

    page->checkCopiesButton()->setFocus();
    QTest::keyClick(page->checkCopiesButton(), Qt::Key_Space);
    // Looked up right after the key press, so the dialog must open without blocking the caller.
    // Its text is filled in later, hence the wait below.
    ConfirmDialog* dialog = page->findChild<ConfirmDialog*>(QStringLiteral("copyCheckDialog"));
    QVERIFY(dialog != nullptr);
    QTRY_VERIFY(dialog->messageLabel()->text().contains(downloads() + QStringLiteral(": copy missing")));
    QVERIFY(dialog->confirmButton()->isEnabled());
    // The check only reports. Nothing may be written before the user confirms.
    QVERIFY(packetFiles(downloads()).isEmpty());

    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(dialog->messageLabel()->text().contains(QStringLiteral("copy recreated from a whole copy")));
    // The total counts packets and files separately: 1 packet in 2 ticked folders makes 2 copies.
    QVERIFY(dialog->messageLabel()->text().contains(QStringLiteral("Every copy is whole: 1 seed(s), 2 cop(ies)")));
    QCOMPARE(packetFiles(downloads()), QStringList{SeedsStorage::filename(stored)});
    // Compares the whole content, so a recreated file that is cut short or formatted differently
    // fails here.
    QCOMPARE(readFile(QDir(packetFolder(downloads())).filePath(SeedsStorage::filename(stored))),
             stored.toJsonString().toUtf8());
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Waits, because the dialog object may be deleted only after the key press has been handled.
    QTRY_VERIFY(page->findChild<ConfirmDialog*>(QStringLiteral("copyCheckDialog")) == nullptr);
}

// Nothing is ticked in either row. The first row still expects the message about seeds, so that
// check has to come before the one for locations.
void TestStorageScreen::exportRefusals_data()
{
    QTest::addColumn<bool>("withSeeds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no seeds") << false << "No seeds to export";
    QTest::newRow("no location") << true << "Select at least one location";
}

void TestStorageScreen::exportRefusals()
{
    QFETCH(bool, withSeeds);
    QFETCH(QString, expected);
    if (withSeeds) {
        plantPacket(downloads(), packet("a", "2025-01-01T00:00:00.000Z", "aaaaaaaa-1"));
    }
    StubDialogs stubs;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QTest::mouseClick(page->mediaCards()[0], Qt::LeftButton); // untick Documents: nothing ticked
    // The packet lies in Downloads, which is not ticked, and is counted all the same: the count is
    // not limited to ticked folders. Waiting for it keeps the export from being refused for the
    // wrong reason.
    QTRY_COMPARE(page->seedCount(), withSeeds ? 1 : 0);
    QSignalSpy shown(page.get(), &StorageScreen::messageShown);
    QTest::mouseClick(page->exportJsonCard(), Qt::LeftButton);
    QCOMPARE(messages(shown), QStringList{expected});
    QCOMPARE(shown.first().at(1).value<FloatingMessageKind>(), FloatingMessageKind::Error);
    // A refusal leaves the page idle, so the user can tick a folder and try again at once.
    QVERIFY(!page->isExporting());
}

void TestStorageScreen::exportCardsBusyThenIdle()
{
    plantPacket(documents(), packet("a", "2025-01-01T00:00:00.000Z", "aaaaaaaa-1"));
    plantPacket(documents(), packet("b", "2025-01-02T00:00:00.000Z", "bbbbbbbb-2"));
    StubDialogs stubs;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QTRY_COMPARE(page->seedCount(), 2);
    // Now both folders are ticked, and the export is expected in each of them.
    QTest::mouseClick(page->mediaCards()[1], Qt::LeftButton);
    QSignalSpy shown(page.get(), &StorageScreen::messageShown);

    QTest::mouseClick(page->exportCompactCard(), Qt::LeftButton);
    // The page must be busy before the click returns; otherwise a quick second click could start
    // another export.
    QVERIFY(page->isExporting());
    QVERIFY(!page->exportJsonCard()->isEnabled());
    QVERIFY(!page->exportCompactCard()->isEnabled());
    QVERIFY(page->importCard()->isEnabled());
    // A second export cannot start while one runs.
    QTest::mouseClick(page->exportJsonCard(), Qt::LeftButton);
    QTRY_VERIFY(!page->isExporting());
    QVERIFY(page->exportJsonCard()->isEnabled());
    QVERIFY(page->exportCompactCard()->isEnabled());
    // The message counts packets, not files: 2 packets written to 2 folders are reported as 2.
    QCOMPARE(messages(shown), QStringList{QStringLiteral("2 seed(s) exported successfully")});

    for (const QString& dir : {documents(), downloads()}) {
        const QStringList exports =
            QDir(packetFolder(dir)).entryList({QStringLiteral("quarvel_backup_*.qvv1")}, QDir::Files);
        // A second export running beside the first could have left another file here.
        QCOMPARE(exports.size(), 1);
        const QByteArray content = readFile(QDir(packetFolder(dir)).filePath(exports.first()));
        // Two packets give one line break, so it stands between packets and none follows the last.
        QCOMPARE(content.count('\n'), 1);
    }
}

// The page keeps only the count of the stored packets (not a second copy of the vault beside My Seeds): an export lists
// them when it runs, and writes what is stored then.
void TestStorageScreen::exportWritesThePacketsStoredNow()
{
    plantPacket(documents(), packet("a", "2025-01-01T00:00:00.000Z", "aaaaaaaa-1"));
    StubDialogs stubs;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QTRY_COMPARE(page->seedCount(), 1);
    // Copied in by hand since the page listed: no refresh has told it.
    plantPacket(documents(), packet("b", "2025-01-02T00:00:00.000Z", "bbbbbbbb-2"));
    QSignalSpy shown(page.get(), &StorageScreen::messageShown);

    QTest::mouseClick(page->exportCompactCard(), Qt::LeftButton);
    QTRY_VERIFY(!page->isExporting());
    // The page counted 1 when it listed, so a 2 here shows that the export read the disk again.
    QCOMPARE(messages(shown), QStringList{QStringLiteral("2 seed(s) exported successfully")});
    const QStringList exports =
        QDir(packetFolder(documents())).entryList({QStringLiteral("quarvel_backup_*.qvv1")}, QDir::Files);
    QCOMPARE(exports.size(), 1);
    const QByteArray content = readFile(QDir(packetFolder(documents())).filePath(exports.first()));
    QCOMPARE(content.split('\n').size(), 2); // one packet a line
    // The packet the page had not seen must itself be in the file, not just be part of the number.
    QVERIFY(content.contains("bbbbbbbb-2"));
}

void TestStorageScreen::exportWrittenNowhereIsReported()
{
    plantPacket(documents(), packet("a", "2025-01-01T00:00:00.000Z", "aaaaaaaa-1"));
    QTemporaryDir base;
    const QString drive = base.filePath(QStringLiteral("stick"));
    QVERIFY(QDir().mkpath(drive));
    StubDialogs stubs;
    stubs.folderAnswer = drive;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QTRY_COMPARE(page->seedCount(), 1);
    QTest::mouseClick(page->addFolderButton(), Qt::LeftButton);
    QTest::mouseClick(page->mediaCards()[0], Qt::LeftButton); // only the added folder stays ticked
    QVERIFY(QDir(drive).removeRecursively());
    // A file where the drive's folder was: nothing can be created there.
    writeFile(drive, "not a folder");

    QSignalSpy shown(page.get(), &StorageScreen::messageShown);
    // The packet in Documents still counts although that folder is unticked, and one location is
    // ticked. The export therefore passes both refusals and fails only when it writes.
    QTest::mouseClick(page->exportJsonCard(), Qt::LeftButton);
    QTRY_VERIFY(!page->isExporting());
    QCOMPARE(shown.size(), 1);
    // Only the start is compared, because the reason that follows can differ from system to
    // system.
    QVERIFY2(messages(shown).first().startsWith(QStringLiteral("Export error: ")), qPrintable(messages(shown).first()));
}

void TestStorageScreen::exportLeavingALinkedFolderOutSaysSo()
{
    plantPacket(documents(), packet("a", "2025-01-01T00:00:00.000Z", "aaaaaaaa-1"));
    QTemporaryDir base;
    const QString stick = base.filePath(QStringLiteral("stick"));
    const QString elsewhere = base.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(stick));
    QVERIFY(QDir().mkpath(elsewhere));
    // The stick's packet folder is a link: following it would put the export somewhere else.
    QVERIFY(QFile::link(elsewhere, packetFolder(stick)));
    StubDialogs stubs;
    stubs.folderAnswer = stick;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QTRY_COMPARE(page->seedCount(), 1);
    // This spy listens from before the tick to the end of the test, while the one created later
    // hears only the export. Two spies are needed to tell the warning from the result.
    QSignalSpy refused(page.get(), &StorageScreen::messageShown);
    QTest::mouseClick(page->addFolderButton(), Qt::LeftButton); // Documents and the stick are ticked
    // The listing that follows the tick leaves the stick out, and says so once.
    const QString refusal =
        stick + QStringLiteral(": its .quarvel folder is a link, belongs to another user or is reached through another "
                               "user's link; it is not used");
    QTRY_VERIFY2(messages(refused).contains(refusal), qPrintable(messages(refused).join(QLatin1Char('|'))));
    QCOMPARE(refused.last().at(1).value<FloatingMessageKind>(), FloatingMessageKind::Partial);

    QSignalSpy shown(page.get(), &StorageScreen::messageShown);
    QTest::mouseClick(page->exportJsonCard(), Qt::LeftButton);
    QTRY_VERIFY(!page->isExporting());
    QCOMPARE(shown.size(), 1);
    const QString text = messages(shown).first();
    // One of the two ticked folders was written, so the export is a partial success: the count of
    // seeds comes first, then the folder that was left out.
    QVERIFY2(text.startsWith(QStringLiteral("1 seed(s) exported successfully\nNot written to 1 location(s): ")),
             qPrintable(text));
    QVERIFY2(text.contains(packetFolder(stick)), qPrintable(text));
    QCOMPARE(shown.first().at(1).value<FloatingMessageKind>(), FloatingMessageKind::Partial);
    // The link's target must stay empty, which shows that nothing was written through it.
    QVERIFY(QDir(elsewhere).isEmpty());
    QCOMPARE(QDir(packetFolder(documents())).entryList({QStringLiteral("quarvel_backup_*.json")}, QDir::Files).size(),
             1);
    // Counted over the whole test, so the listings and the export after the first warning must not
    // repeat it.
    QCOMPARE(messages(refused).count(refusal), 1);
}

void TestStorageScreen::importThroughTheDialog()
{
    QTemporaryDir other;
    const SeedPacket a = packet("a", "2025-01-01T00:00:00.000Z", "aaaaaaaa-1");
    const SeedPacket b = packet("b", "2025-01-02T00:00:00.000Z", "bbbbbbbb-2");
    // The file below holds this packet and a new one, so a single import shows both outcomes.
    plantPacket(documents(), a);
    const QString file = other.filePath(QStringLiteral("backup.json"));
    writeFile(file, BulkTransfer::exportJsonText({a, b}).toUtf8());

    StubDialogs stubs;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    // Downloads is ticked before Documents is unticked, so the choice is not empty in between.
    QTest::mouseClick(page->mediaCards()[1], Qt::LeftButton);
    QTest::mouseClick(page->mediaCards()[0], Qt::LeftButton); // Downloads alone is ticked now
    QSignalSpy shown(page.get(), &StorageScreen::messageShown);

    // Cancelled: no import, not busy.
    QTest::mouseClick(page->importCard(), Qt::LeftButton);
    QCOMPARE(stubs.fileCalls, 1);
    // The picker is offered the ticked folder as its start, not Documents, which is no longer
    // ticked.
    QCOMPARE(stubs.fileStartDir, downloads());
    QVERIFY(!page->isImporting());

    stubs.fileAnswer = file;
    QTest::mouseClick(page->importCard(), Qt::LeftButton);
    QVERIFY(page->isImporting());
    QVERIFY(!page->importCard()->isEnabled());
    QTRY_VERIFY(!page->isImporting());
    // The packet in Documents is recognised although that folder is unticked. Duplicates are
    // therefore looked for beyond the ticked folders, and only the new packet is imported.
    QCOMPARE(messages(shown), QStringList{QStringLiteral("1 seed(s) imported successfully\n"
                                                         "1 seed(s) already present, skipped")});
    QTRY_COMPARE(page->statsText(), QStringLiteral("2 seeds in memory"));
    // The skipped packet was not copied to the ticked folder; Downloads holds the new one alone.
    QCOMPARE(SeedsStorage::countSeedsInDir(downloads()), 1);

    // A file that went away between the dialog and the reading: the import error with the reason.
    stubs.fileAnswer = other.filePath(QStringLiteral("missing.json"));
    QTest::mouseClick(page->importCard(), Qt::LeftButton);
    QTRY_VERIFY(!page->isImporting());
    QVERIFY(messages(shown).last().startsWith(QStringLiteral("Import error: ")));
}

void TestStorageScreen::pickersOpenHomeOrTheLastChosenFolder()
{
    QTemporaryDir chosenFolder;
    QTemporaryDir fileFolder;
    QTemporaryDir preferred;
    QString folderAnswer;
    QString fileAnswer;
    QStringList starts;
    // The inner function refers to the caller's string and not to a copy, so setting folderAnswer
    // or fileAnswer later changes what the picker returns. Each call also records the folder it
    // was asked to start in.
    const auto picker = [&starts](const QString& answer) {
        return [&starts, &answer](QWidget*, const QString&, const QString& startDir) {
            starts << startDir;
            return answer;
        };
    };
    // Both pickers are wrapped together, so they share one memory of the last folder.
    const FileDialogs dialogs = FileDialogs::remembering(picker(folderAnswer), picker(fileAnswer));
    const QString home = QDir::homePath();
    // If the two were the same folder, a picker that wrongly opened in the current directory would
    // pass unnoticed.
    QVERIFY(home != QDir::currentPath());

    // Nothing chosen yet: the home folder, or the page's own start folder for a file.
    dialogs.chooseFolder(nullptr, QStringLiteral("folder"));
    dialogs.chooseFile(nullptr, QStringLiteral("file"), QString());
    dialogs.chooseFile(nullptr, QStringLiteral("file"), preferred.path());
    dialogs.chooseFile(nullptr, QStringLiteral("file"), preferred.filePath(QStringLiteral("gone")));
    // In order: the folder picker, a file picker without a start folder, one with an existing
    // start folder, and one whose start folder does not exist and so falls back to home.
    QCOMPARE(starts, QStringList({home, home, preferred.path(), home}));

    // A chosen folder is where both pickers open next; a chosen file, its folder.
    starts.clear();
    folderAnswer = chosenFolder.path();
    QCOMPARE(dialogs.chooseFolder(nullptr, QStringLiteral("folder")), chosenFolder.path());
    folderAnswer.clear();
    dialogs.chooseFolder(nullptr, QStringLiteral("folder")); // cancelled: remembers nothing
    fileAnswer = fileFolder.filePath(QStringLiteral("backup.json"));
    dialogs.chooseFile(nullptr, QStringLiteral("file"), preferred.path());
    fileAnswer.clear();
    dialogs.chooseFolder(nullptr, QStringLiteral("folder"));
    // The first call opens at home and its choice is remembered. The cancelled call opens there
    // and leaves the memory alone, so the file picker opens there too, ahead of the start folder
    // it was given. The chosen file then moves the memory to its own folder.
    QCOMPARE(starts, QStringList({home, chosenFolder.path(), chosenFolder.path(), fileFolder.path()}));

    // The remembered folder went away (an unplugged drive): back to the home folder.
    starts.clear();
    // Deletes the folder from the disk, so the pickers have to check that a remembered folder
    // still exists each time they open.
    fileFolder.remove();
    dialogs.chooseFolder(nullptr, QStringLiteral("folder"));
    QCOMPARE(starts, QStringList({home}));
}

void TestStorageScreen::dropImportsTheFirstFile()
{
    QTemporaryDir other;
    // The space in the name is encoded in the URL, so the page has to decode it to find the file.
    const QString first = other.filePath(QStringLiteral("one seed.qvv1"));
    writeFile(first, packet("a", "2025-01-01T00:00:00.000Z", "aaaaaaaa-1").toJsonString().toUtf8());
    const QString second = other.filePath(QStringLiteral("other.json"));
    writeFile(second, BulkTransfer::exportJsonText({packet("b", "2025-01-02T00:00:00.000Z", "bbbbbbbb-2")}).toUtf8());

    StubDialogs stubs;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QSignalSpy shown(page.get(), &StorageScreen::messageShown);
    QAbstractButton* card = page->importCard();

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    // A drag that enters and leaves without a drop: the label changes and returns, and nothing may
    // be imported.
    QDragEnterEvent enter(card->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(card, &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(card->text(), QStringLiteral("Drop the file here"));
    QDragLeaveEvent leave;
    QApplication::sendEvent(card, &leave);
    QCOMPARE(card->text(), QStringLiteral("Import a file"));

    dropUrls(card, {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}, true);
    // The hint must go at the drop itself, since no leave event follows one.
    QCOMPARE(card->text(), QStringLiteral("Import a file"));
    QTRY_VERIFY(!page->isImporting());
    // Both files are valid, so a count of 1 shows that the second was left out on purpose and not
    // because it failed.
    QCOMPARE(messages(shown), QStringList{QStringLiteral("1 seed(s) imported successfully")});
    QTRY_COMPARE(page->seedCount(), 1);
    QCOMPARE(page->statsText(), QStringLiteral("1 seed in memory"));
}

void TestStorageScreen::dropOfAFolderOrUnreadableFileDoesNothing()
{
    QTemporaryDir other;
    const QString folder = other.filePath(QStringLiteral("a folder"));
    QVERIFY(QDir().mkpath(folder));
    const QString readable = other.filePath(QStringLiteral("good.json"));
    writeFile(readable, packet("a", "2025-01-01T00:00:00.000Z", "aaaaaaaa-1").toJsonString().toUtf8());

    StubDialogs stubs;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QSignalSpy shown(page.get(), &StorageScreen::messageShown);

    // The drag is accepted although it carries only a folder: what the item is gets checked after
    // the drop, not while the pointer is over the card.
    dropUrls(page->importCard(), {QUrl::fromLocalFile(folder)}, true);
    QTRY_VERIFY(!page->isImporting());
    // The first item is missing; the readable second one is not taken instead.
    dropUrls(page->importCard(),
             {QUrl::fromLocalFile(other.filePath(QStringLiteral("missing"))), QUrl::fromLocalFile(readable)}, true);
    QTRY_VERIFY(!page->isImporting());
    // Gives a late message the chance to arrive before the spy is checked for silence.
    QCoreApplication::processEvents();
    QCOMPARE(shown.size(), 0);
    QCOMPARE(SeedsStorage::loadAll().size(), 0);
}

void TestStorageScreen::dropWhileImportingIsIgnored()
{
    QTemporaryDir other;
    const QString file = other.filePath(QStringLiteral("a.json"));
    writeFile(file, packet("a", "2025-01-01T00:00:00.000Z", "aaaaaaaa-1").toJsonString().toUtf8());
    const QString second = other.filePath(QStringLiteral("b.json"));
    writeFile(second, packet("b", "2025-01-02T00:00:00.000Z", "bbbbbbbb-2").toJsonString().toUtf8());

    StubDialogs stubs;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QSignalSpy shown(page.get(), &StorageScreen::messageShown);

    dropUrls(page->importCard(), {QUrl::fromLocalFile(file)}, true);
    // Busy as soon as the drop returns, before the event loop runs again, so no second import can
    // slip in between.
    QVERIFY(page->isImporting());
    // Busy: a second drag is refused, a drop and a click do nothing.
    dropUrls(page->importCard(), {QUrl::fromLocalFile(second)}, false);
    QTest::mouseClick(page->importCard(), Qt::LeftButton);
    QCOMPARE(stubs.fileCalls, 0);
    QTRY_VERIFY(!page->isImporting());
    QCOMPARE(messages(shown), QStringList{QStringLiteral("1 seed(s) imported successfully")});
    // Neither the refused drop nor the click was kept for later: only the first file's packet is
    // stored once the import is over.
    QCOMPARE(SeedsStorage::loadAll().size(), 1);
}

// One flag per source stands for both expectations, that the drag is accepted and that a packet is
// imported. Only the source that offers nothing is refused.
void TestStorageScreen::dropFromAnySource_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("imports");
    QTest::newRow("answers once") << int(RemoteMimeData::Source::AnswersOnce) << true;
    QTest::newRow("empty") << int(RemoteMimeData::Source::Empty) << false;
    QTest::newRow("huge") << int(RemoteMimeData::Source::Huge) << true;
}

// A drag from another program, whatever it offers: the drop never crashes, and the first file is what counts.
void TestStorageScreen::dropFromAnySource()
{
    QFETCH(int, source);
    QFETCH(bool, imports);
    QTemporaryDir other;
    const QString file = other.filePath(QStringLiteral("a.json"));
    writeFile(file, packet("a", "2025-01-01T00:00:00.000Z", "aaaaaaaa-1").toJsonString().toUtf8());
    // The list is written by hand in the text/uri-list format, one encoded URL a line with CR LF
    // at the end, because the mime object takes raw bytes and not URLs.
    QByteArray list = QUrl::fromLocalFile(file).toEncoded() + "\r\n";
    if (RemoteMimeData::Source(source) == RemoteMimeData::Source::Huge) {
        // A hundred thousand more items after the first.
        for (int i = 0; i < 100000; ++i) {
            // None of these files exist. The import must depend on the first entry alone and
            // neither fail on the rest nor stall on their number.
            list += QUrl::fromLocalFile(other.filePath(QStringLiteral("missing-%1").arg(i))).toEncoded() + "\r\n";
        }
    }
    StubDialogs stubs;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QSignalSpy shown(page.get(), &StorageScreen::messageShown);
    QAbstractButton* card = page->importCard();
    RemoteMimeData mime(RemoteMimeData::Source(source), QStringLiteral("text/uri-list"), list);
    const QPoint pos = card->rect().center();
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(card, &enter);
    QCOMPARE(enter.isAccepted(), imports);
    // Sent after a refused drag too, so the row with the empty source also shows that the drop
    // handler copes with no data.
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(card, &drop);
    QTRY_VERIFY(!page->isImporting());
    QCOMPARE(SeedsStorage::loadAll().size(), imports ? 1 : 0);
    QCOMPARE(messages(shown), imports ? QStringList{QStringLiteral("1 seed(s) imported successfully")} : QStringList());
}

void TestStorageScreen::importOfNoiseGivesTheImportError()
{
    QTemporaryDir other;
    const QString noise = other.filePath(QStringLiteral("noise.bin"));
    QByteArray bytes(4 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Noise that is the same in every run, so a failure can be repeated. Each byte is taken
        // from the middle of a product: for i = 1, 2654435761 shifted right by 13 is 324027, whose
        // low byte is 187.
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    writeFile(noise, bytes);

    StubDialogs stubs;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QSignalSpy shown(page.get(), &StorageScreen::messageShown);
    dropUrls(page->importCard(), {QUrl::fromLocalFile(noise)}, true);
    QTRY_VERIFY(!page->isImporting());
    QCOMPARE(shown.size(), 1);
    // The line break after the title sets this case apart from the one in
    // importThroughTheDialog(), where the file cannot be opened and a colon and the reason follow.
    QVERIFY(messages(shown).first().startsWith(QStringLiteral("Import error\n")));
    QCOMPARE(shown.first().at(1).value<FloatingMessageKind>(), FloatingMessageKind::Error);
}

void TestStorageScreen::controlsAreNamedByTheirText()
{
    StubDialogs stubs;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    // The refresh and open-folder buttons are checked against fixed words, name and tooltip alike;
    // the buttons in the loop below must be named by the text they show.
    QCOMPARE(page->refreshButton()->accessibleName(), QStringLiteral("Refresh drives"));
    QCOMPARE(page->refreshButton()->toolTip(), QStringLiteral("Refresh drives"));
    QCOMPARE(page->openFolderButton(0)->accessibleName(), QStringLiteral("Open folder"));
    QCOMPARE(page->openFolderButton(0)->toolTip(), QStringLiteral("Open folder"));
    QList<QAbstractButton*> buttons = page->mediaCards();
    buttons << page->addFolderButton() << page->checkCopiesButton() << page->exportJsonCard()
            << page->exportCompactCard() << page->importCard();
    for (QAbstractButton* button : buttons) {
        QVERIFY(!button->text().isEmpty());
        QCOMPARE(button->accessibleName(), button->text());
        // A button that takes focus only by click would be out of reach for a keyboard user.
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
    }
    QCOMPARE(page->addFolderButton()->text(), QStringLiteral("+ Add a folder"));
    QCOMPARE(page->checkCopiesButton()->text(), QStringLiteral("Check copies"));
    QCOMPARE(page->exportJsonCard()->text(), QStringLiteral("JSON (readable)"));
    QCOMPARE(page->exportCompactCard()->text(), QStringLiteral("Compact (1 line/seed)"));
    QVERIFY(page->mediaCards()[0]->isCheckable());
}

void TestStorageScreen::keyboardReachesEveryControl()
{
    QTemporaryDir other;
    const QString file = other.filePath(QStringLiteral("a.json"));
    writeFile(file, packet("a", "2025-01-01T00:00:00.000Z", "aaaaaaaa-1").toJsonString().toUtf8());
    StubDialogs stubs;
    stubs.fileAnswer = file;
    auto page = openPage(stubs);
    // Keyboard focus needs an active window; without one, focusWidget() would not return the
    // button.
    QApplication::setActiveWindow(page.get());
    QTRY_VERIFY(settled(*page));
    QTRY_VERIFY(page->mediaCards()[1]->isVisible());

    // The order in which Tab must visit the controls: each card is followed by its own open-folder
    // button, then come the buttons for adding, checking, exporting and importing.
    const QList<QWidget*> expected{page->mediaCards()[0],     page->openFolderButton(0), page->mediaCards()[1],
                                   page->openFolderButton(1), page->addFolderButton(),   page->checkCopiesButton(),
                                   page->exportJsonCard(),    page->exportCompactCard(), page->importCard()};
    page->refreshButton()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), page->refreshButton());
    for (QWidget* next : expected) {
        // Sent to whichever widget has the focus now, so each step starts where the last one
        // really ended. A control that is skipped or out of place fails at its own step.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Enter on the focused import card opens the file dialog and imports.
    QTest::keyClick(page->importCard(), Qt::Key_Return);
    QCOMPARE(stubs.fileCalls, 1);
    QTRY_VERIFY(!page->isImporting());
    QTRY_COMPARE(page->seedCount(), 1);
}

void TestStorageScreen::languageChangeRelabelsInPlace()
{
    StubDialogs stubs;
    auto page = openPage(stubs);
    QTRY_VERIFY(settled(*page));
    QTest::mouseClick(page->mediaCards()[1], Qt::LeftButton);
    // Puts English back even when a check below fails, since the other tests compare English text.
    const auto restore = qScopeGuard([] { changeLocale(QStringLiteral("en")); });

    changeLocale(QStringLiteral("fr"));
    // Read without waiting: the open page must have its new labels by the time changeLocale()
    // returns.
    QCOMPARE(page->mediaCards()[1]->text(), QStringLiteral("Téléchargements"));
    QCOMPARE(page->mediaCards()[1]->accessibleName(), QStringLiteral("Téléchargements"));
    QCOMPARE(page->addFolderButton()->text(), QStringLiteral("+ Ajouter un dossier"));
    QCOMPARE(page->importCard()->text(), QStringLiteral("Importer un fichier"));
    QCOMPARE(page->refreshButton()->toolTip(), QStringLiteral("Actualiser les lecteurs"));
    // The count line is built from a number, so it has to be put together again in the new
    // language and not just looked up.
    QCOMPARE(page->statsText(), QStringLiteral("0 seed en mémoire"));
    // The page keeps its state: same locations, same ticks.
    QVERIFY(page->mediaCards()[0]->isChecked());
    QVERIFY(page->mediaCards()[1]->isChecked());
}

QUARVEL_TEST_MAIN(TestStorageScreen)
#include "tst_storage_screen.moc"
