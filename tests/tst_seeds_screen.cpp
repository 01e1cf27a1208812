/*
 * Drives the seeds page through a real window and checks what it lists, shows and asks its storage
 * to do. Most tests build a SeedsWindow, whose screen loads from a FakeStorage through hooks; the
 * test then types, clicks or raises a refresh, and reads the outcome from the model, the labels,
 * the navigator's top page or the storage's records. Loads run off the test's thread, so their
 * results are awaited with QTRY checks and the shared storage fields sit behind a mutex. A few
 * tests use the real storage, pointed at temporary folders through the preferences file. Time
 * zone, locale and transitions are process-wide and set once before the first test.
 */
#include "app/entry_point.h"
#include "l10n/app_strings.h"
#include "screens/encrypt_screen.h"
#include "screens/seed_detail_screen.h"
#include "screens/seeds_screen.h"
#include "services/seeds_notifier.h"
#include "storage_fixtures.h"
#include "test_support.h"
#include "widget_support.h"
#include "widgets/confirm_dialog.h"
#include "widgets/desktop_shell.h"
#include "widgets/flat_buttons.h"
#include "widgets/navigator.h"
#include "widgets/open_folder.h"
#include "widgets/seed_card_widget.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QSemaphore>
#include <QStackedWidget>
#include <QToolButton>

#include <ctime>
#include <memory>

using StorageFixtures::packet;

namespace {

// A storage the test controls: the packets to list, the answer of a deletion, and what was asked.
struct FakeStorage
{
    // Guards the fields below, which the hooks may touch on a loading thread while the test reads
    // or changes them.
    QMutex mutex;
    QList<SeedPacket> packets;
    // Only the answer handed back. A deletion leaves the packets list as it is, so a load that
    // follows still returns the deleted packet.
    bool deleteAnswer = true;
    QStringList deleted;
    // Counts loads as they begin, so a test can tell exactly how many a refresh or an activation
    // caused.
    int loads = 0;

    // The hooks keep the storage alive: a listing the screen started may still run on its thread after the test's
    // window is gone.
    static SeedsScreen::Storage hooks(const std::shared_ptr<FakeStorage>& storage)
    {
        // Each lambda holds its own copy of the shared pointer, so the storage lives as long as
        // the last hook does. The order is load first, deletion second.
        return {[storage] {
                    QMutexLocker lock(&storage->mutex);
                    ++storage->loads;
                    return storage->packets;
                },
                [storage](const QString& id) {
                    // The id is recorded before the answer is given, so a deletion that answers
                    // false is still seen in the list.
                    QMutexLocker lock(&storage->mutex);
                    storage->deleted << id;
                    return storage->deleteAnswer;
                },
                {}};
    }
    // Takes the lock because a load may be raising the counter on another thread at that moment.
    int loadCount()
    {
        QMutexLocker lock(&mutex);
        return loads;
    }
};

// Turns labels into packets that differ only in label and id. The id carries the position, so
// labelled({"first", ""}) gives id-0-0000-0000 and id-1-0000-0000, and the deletion test can name
// the packet it expects by its row.
QList<SeedPacket> labelled(const QStringList& labels)
{
    QList<SeedPacket> list;
    for (int i = 0; i < labels.size(); ++i) {
        list << packet(labels.at(i), QStringLiteral("2024-12-14T10:15:30.000Z"),
                       QStringLiteral("id-%1-0000-0000").arg(i));
    }
    return list;
}

// Reads the rows through the screen's model, so the result follows the current search and keeps
// the order shown. Call it on the test's own thread, once the load in question has arrived.
QStringList shownLabels(const SeedsScreen& screen)
{
    QStringList labels;
    for (int row = 0; row < screen.model()->rowCount(); ++row) {
        labels << screen.model()->packetAt(row).label();
    }
    return labels;
}

// The floating message texts shown in the window of widget.
QStringList messagesIn(QWidget* widget)
{
    return visibleTexts(widget);
}

// A window holding a seeds page on a navigator, as the shell shows it.
struct SeedsWindow
{
    // Members are initialised in the order they are declared, so this pointer must stay above the
    // reference that is bound to what it points at.
    std::shared_ptr<FakeStorage> shared = std::make_shared<FakeStorage>();
    FakeStorage& storage = *shared;
    Navigator* navigator = nullptr;
    SeedsScreen* screen = nullptr;

    explicit SeedsWindow(QList<SeedPacket> packets, bool waitForLoad = true)
    {
        // Filled before the screen exists, so no load can be running yet and no lock is taken.
        storage.packets = std::move(packets);
        screen = new SeedsScreen(FakeStorage::hooks(shared));
        navigator = new Navigator(screen);
        navigator->resize(960, 680);
        navigator->show();
        // Waits for the first load to arrive, so that the rows are in the model before a test asks
        // for them.
        if (waitForLoad) {
            QTRY_VERIFY(!screen->isLoading());
        }
        // Handles the events still queued after the load, so that a test starts from a settled
        // window.
        QCoreApplication::processEvents();
    }
    // Only the navigator is deleted here. The storage is released with the shared pointer and
    // outlives the window if a hook still holds it.
    ~SeedsWindow() { delete navigator; }

    // Moves the pointer over the card of row and clicks the delete button that appears on it.
    void clickDelete(int row)
    {
        SeedGridView* grid = screen->grid();
        // The rectangle is in viewport coordinates, which is why the moves below go to the
        // viewport and not to the grid itself. The card must be in view for the pointer to reach
        // it.
        const QRect card = grid->visualRect(screen->model()->index(row, 0));
        QTest::mouseMove(grid->viewport(), QPoint(1, 1)); // between cards, so the next move is a move
        QTest::mouseMove(grid->viewport(), card.center());
        // One button serves all the cards and moves to the one under the pointer. Clicking before
        // it has arrived at this row would delete another card or none.
        QTRY_COMPARE(grid->deleteRow(), row);
        QVERIFY(grid->deleteButton()->isVisible());
        QTest::mouseClick(grid->deleteButton(), Qt::LeftButton);
    }
};

} // namespace

// Takes the place of the desktop's opener: records the addresses it is asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices finds its handler by name, so this must stay a slot called open that takes
    // a single QUrl.
    void open(const QUrl& url) { urls << url; }
};

// The test library runs the private slots in order. A slot whose name ends in _data fills a table,
// and its namesake then runs once for each row.
class TestSeedsScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all the tests and sets the state they share. The expected dates and texts
    // further down depend on it.
    void initTestCase()
    {
        // One hour ahead of UTC all year round.
        qputenv("TZ", "CET-1");
        // Makes the C library read TZ again. The sign in TZ runs the POSIX way, so CET-1 lies east
        // of Greenwich: 10:15 UTC is shown as 11:15.
        tzset();
        // Without transitions a page change takes effect at once, so tests can look at the
        // navigator's top page right after a click.
        Navigator::setTransitionsEnabled(false);
        AppStrings::setLocale(QStringLiteral("en"));
    }

    // A packet file that no reader takes (here one asking for more key-derivation iterations than Quarvel accepts)
    // is not listed, but named above the list, with its reason in the tool tip.
    void unreadablePacketFilesAreNamed()
    {
        // The preferences are shared by the tests in this process, so the file is removed before
        // and after. Folders chosen here must not show up in a later test.
        QFile::remove(Paths::preferencesFile());
        QTemporaryDir drive;
        Preferences().setStringList(QStringLiteral("storage_selected_paths"), {drive.path()});
        StorageFixtures::plantPacket(drive.path(),
                                     packet(QStringLiteral("fine"), QStringLiteral("2024-12-14T10:15:30.000Z"),
                                            QStringLiteral("0badf00d-0001")));
        // Starts from a well-formed packet, so that the one value changed below is the only reason
        // to refuse it.
        QByteArray refused =
            packet(QStringLiteral("slow"), QStringLiteral("2024-12-14T10:15:31.000Z"), QStringLiteral("0badf00d-0002"))
                .toJsonString()
                .toUtf8();
        // This matches the exact serialised text. If the spacing or the default count changed,
        // nothing would be replaced, the packet would be readable, and the row count below would
        // be 2 instead of 1. The new number is the largest a signed 64-bit integer can hold.
        refused.replace("\"KdfIterations\":600000", "\"KdfIterations\":9223372036854775807");
        StorageFixtures::writeFile(
            QDir(StorageFixtures::packetFolder(drive.path())).filePath(QStringLiteral("seed_slow.json")), refused);

        // Without hooks the screen uses the real storage, which reads the folder chosen in the
        // preferences.
        auto* screen = new SeedsScreen();
        Navigator navigator(screen);
        navigator.resize(960, 680);
        navigator.show();
        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(screen->model()->rowCount(), 1);
        QVERIFY(screen->unreadableLabel()->isVisible());
        // The text gives the bare file name, not the folder it lies in.
        QCOMPARE(screen->unreadableLabel()->text(),
                 QStringLiteral("1 seed file(s) cannot be read and are not listed: seed_slow.json"));
        // The tool tip must quote the refused number. On failure the tip itself is printed.
        QVERIFY2(screen->unreadableLabel()->toolTip().contains(QStringLiteral("9223372036854775807")),
                 qPrintable(screen->unreadableLabel()->toolTip()));

        // Gone once the file is.
        QVERIFY(QFile::remove(
            QDir(StorageFixtures::packetFolder(drive.path())).filePath(QStringLiteral("seed_slow.json"))));
        // Nothing here watches the folder on the screen's behalf, so the test asks for the reload
        // itself and waits for the line to go.
        screen->reload();
        QTRY_VERIFY(!screen->unreadableLabel()->isVisible());
        QFile::remove(Paths::preferencesFile());
    }

    void folderLabel_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("drive") << "E:"
                               << "E:";
        QTest::newRow("lower-case drive root") << "e:\\"
                                               << "E:";
        QTest::newRow("drive with spaces around") << "F:\\ "
                                                  << "F:";
        QTest::newRow("folder with final backslash") << "C:\\Users\\me\\Vault\\"
                                                     << "Vault";
        QTest::newRow("nested folder") << "D:\\Backups\\Keys"
                                       << "Keys";
        QTest::newRow("posix folder with final slash") << "/media/usb/"
                                                       << "usb";
        // The literal is three backslashes. With nothing but separators no last part is left, so
        // the path comes back unchanged instead of as an empty label.
        QTest::newRow("only backslashes") << "\\\\\\"
                                          << "\\\\\\";
        QTest::newRow("root slash") << "/"
                                    << "/";
        QTest::newRow("drive with two backslashes") << "E:\\\\"
                                                    << "E:";
        // The last part is taken whatever it looks like, so a mounted folder named like a drive
        // keeps that name.
        QTest::newRow("drive-like folder name") << "/mnt/E:"
                                                << "E:";
    }
    void folderLabel()
    {
        QFETCH(QString, path);
        QFETCH(QString, label);
        QCOMPARE(SeedCard::dirLabel(path), label);
    }

    // Stored times are UTC and shown in local time, here one hour later, with the month named in
    // the given language. Text that is no valid date is shown exactly as stored.
    void cardDate_data()
    {
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("shown");
        QTest::newRow("en") << "2024-12-14T10:15:30.000Z"
                            << "en" << QStringLiteral("14 Dec 2024 · 11:15");
        QTest::newRow("fr") << "2024-12-14T10:15:30.000Z"
                            << "fr" << QStringLiteral("14 déc. 2024 · 11:15");
        QTest::newRow("es") << "2024-12-14T10:15:30.000Z"
                            << "es" << QStringLiteral("14 dic 2024 · 11:15");
        // Six digits of fraction are accepted as well as three.
        QTest::newRow("microseconds") << "2025-03-14T10:22:33.123456Z"
                                      << "en" << QStringLiteral("14 Mar 2025 · 11:22");
        // The shift can change the whole date: 23:30 on 31 December plus one hour is 00:30 on 1
        // January of the next year.
        QTest::newRow("past midnight locally") << "2024-12-31T23:30:00.000Z"
                                               << "en" << QStringLiteral("01 Jan 2025 · 00:30");
        // Seconds are cut off, not rounded: 22:59:59.999 becomes 23:59:59.999 locally and shows as
        // 23:59. Rounding up would move it into the next day.
        QTest::newRow("just before midnight locally") << "2024-12-31T22:59:59.999Z"
                                                      << "fr" << QStringLiteral("31 déc. 2024 · 23:59");
        // A summer date, still only one hour ahead because the zone set at the start has no
        // daylight saving. The day is padded to two digits.
        QTest::newRow("hours run to 23") << "2024-06-01T22:05:00.000Z"
                                         << "es" << QStringLiteral("01 jun 2024 · 23:05");
        QTest::newRow("a word") << "yesterday"
                                << "en"
                                << "yesterday";
        QTest::newRow("empty") << ""
                               << "en"
                               << "";
        // Shaped like a date, but month 13, day 45 and hour 99 do not exist, so nothing is
        // converted.
        QTest::newRow("date only is shown as stored") << "2024-13-45T99:00:00Z"
                                                      << "en"
                                                      << "2024-13-45T99:00:00Z";
    }
    void cardDate()
    {
        QFETCH(QString, created);
        QFETCH(QString, locale);
        QFETCH(QString, shown);
        QCOMPARE(SeedCard::formatDate(created, locale), shown);
    }

    // The search looks for the query anywhere in the stored label and ignores case, but neither
    // trims the query nor folds accents.
    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        const QStringList none;
        QTest::newRow("upper case finds both") << "AB" << QStringList{"abc", "xABy"};
        // No label holds a space followed by an a. If the query were trimmed, it would find both
        // abc and xABy.
        QTest::newRow("leading space is kept") << " a" << none;
        // A seed without a label is presented as Untitled, but the search sees the stored empty
        // label, so that word does not find it.
        QTest::newRow("untitled is not a label") << "untitled" << none;
        QTest::newRow("empty query lists all") << "" << QStringList{"abc", "xABy", "", "Été 2024"};
        QTest::newRow("no accent folding") << "ete" << none;
        // Ignoring case must work beyond ASCII: the small é has to match the capital É.
        QTest::newRow("accented lower case") << "été" << QStringList{"Été 2024"};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        SeedsWindow window(labelled({"abc", "xABy", "", "Été 2024"}));
        window.screen->searchField()->setFocus();
        // QTest types ASCII only; other text goes in as a paste would.
        bool ascii = true;
        for (const QChar c : query) {
            ascii = ascii && c.unicode() < 128;
        }
        if (ascii) {
            QTest::keyClicks(window.screen->searchField(), query);
        } else {
            window.screen->searchField()->insert(query);
        }
        // Compared without waiting, so the filter has to act within the text change itself and not
        // after a delay or a new load.
        QCOMPARE(shownLabels(*window.screen), found);
        QVERIFY(window.screen->countLabel()->isVisible());
        // A search that finds nothing still shows its count, because the storage is not empty.
        // With nothing stored the line stays hidden, as emptyStoreOffersEncryption checks.
        QCOMPARE(window.screen->countLabel()->text(), SeedsScreen::countText(found.size()));
        if (found.isEmpty()) {
            QCOMPARE(window.screen->currentBody(), window.screen->emptyState());
            const auto* title = window.screen->findChild<QLabel*>(QStringLiteral("seedsEmptyTitle"));
            QCOMPARE(title->text(), QStringLiteral("No results"));
            // No result and no seeds share one empty-state widget. The button belongs only to the
            // second case, so it must be hidden here.
            QVERIFY(!window.screen->findChild<QWidget*>(QStringLiteral("seedsEncrypt"))->isVisible());
        } else {
            // The cast gives both sides of the comparison the same pointer type.
            QCOMPARE(window.screen->currentBody(), static_cast<QWidget*>(window.screen->grid()));
        }
    }

    // The texts are checked in French, where zero takes the singular: 0 seed, but 2 seeds.
    void countWords_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "0 seed";
        QTest::newRow("1") << 1 << "1 seed";
        QTest::newRow("2") << 2 << "2 seeds";
        QTest::newRow("5") << 5 << "5 seeds";
    }
    void countWords()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        AppStrings::setLocale(QStringLiteral("fr"));
        QCOMPARE(SeedsScreen::countText(count), text);
        // The locale holds for the whole process, and later tests compare English texts.
        AppStrings::setLocale(QStringLiteral("en"));
    }

    void emptyStoreOffersEncryption()
    {
        SeedsWindow window({});
        QVERIFY(!window.screen->countLabel()->isVisible());
        QCOMPARE(window.screen->currentBody(), window.screen->emptyState());
        auto* encrypt = window.screen->findChild<QAbstractButton*>(QStringLiteral("seedsEncrypt"));
        QVERIFY(encrypt->isVisible());
        QCOMPARE(window.screen->findChild<QLabel*>(QStringLiteral("seedsEmptyTitle"))->text(),
                 QStringLiteral("No encrypted seed"));
        // The page only emits a signal when encryption is asked for. The button in the empty state
        // and the one named New must each emit it once, which makes two.
        QSignalSpy encryptRequests(window.screen, &SeedsScreen::encryptRequested);
        QTest::mouseClick(encrypt, Qt::LeftButton);
        QTest::mouseClick(window.screen->newButton(), Qt::LeftButton);
        QCOMPARE(encryptRequests.count(), 2);
        // A search with nothing stored: the no-result texts, no button, still no count line.
        QTest::keyClicks(window.screen->searchField(), QStringLiteral("x"));
        QVERIFY(!encrypt->isVisible());
        QVERIFY(!window.screen->countLabel()->isVisible());
    }

    // Holds the first load back on a semaphore while a second one starts and finishes, then lets
    // the first go. The screen must keep the result of the load started last, not of the one that
    // ended last.
    void spinnerUntilFirstLoadThenLastStartedLoadWins()
    {
        // The load hook refers to this and to the counter by reference, so both are declared
        // before the screen and are destroyed after it.
        QSemaphore firstMayFinish;
        std::atomic<int> calls = 0;
        SeedsScreen::Storage storage;
        storage.loadAll = [&] {
            // fetch_add returns the value before the addition, so exactly one caller sees 0 and
            // waits. The counter is atomic because the two loads may run on different threads.
            if (calls.fetch_add(1) == 0) {
                firstMayFinish.acquire();
                return labelled({"old"});
            }
            return labelled({"new", "newer"});
        };
        storage.deleteSeed = [](const QString&) { return true; };
        SeedsScreen screen(storage);
        screen.resize(960, 680);
        screen.show();
        QCOMPARE(screen.currentBody(), screen.spinner());
        QVERIFY(!screen.countLabel()->isVisible());
        // A second load starts (a save elsewhere) once the first is under way, and finishes first.
        QTRY_COMPARE(calls.load(), 1);
        // Created while the first load is still held, so the count starts at zero and an old
        // result that was accepted late would raise it to 2.
        QSignalSpy loaded(&screen, &SeedsScreen::loaded);
        raiseSeedsRefresh();
        QTRY_COMPARE(loaded.count(), 1);
        QCOMPARE(shownLabels(screen), (QStringList{"new", "newer"}));
        // The first load finishes late: dropped.
        firstMayFinish.release();
        // A dropped result gives no signal to wait for, so a short fixed wait gives it time to
        // arrive and do harm if it were not dropped.
        QTest::qWait(50);
        // Two loads in all: dropping the late result must not start a third.
        QTRY_COMPARE(calls.load(), 2);
        QCoreApplication::processEvents();
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(shownLabels(screen), (QStringList{"new", "newer"}));
        QCOMPARE(screen.countLabel()->text(), QStringLiteral("2 seeds"));
    }

    void reloadsOnRefreshAndActivation()
    {
        SeedsWindow window(labelled({"one"}));
        // Counted from here, so the test does not depend on how many loads opening the window
        // took.
        const int before = window.storage.loadCount();
        {
            // The inner block releases the lock before a load is triggered. Were it still held,
            // the load hook would wait for it.
            QMutexLocker lock(&window.storage.mutex);
            window.storage.packets = labelled({"one", "copied meanwhile"});
        }
        // Emits the application's own signal to stand for the user coming back from another
        // program, perhaps after copying files.
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QTRY_COMPARE(window.screen->model()->rowCount(), 2);
        QCOMPARE(window.storage.loadCount(), before + 1);
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        // Losing activation must not cause a load.
        QCOMPARE(window.storage.loadCount(), before + 1);
        // The notifier is the second way to a reload, used when seeds change elsewhere in the
        // program.
        raiseSeedsRefresh();
        QTRY_COMPARE(window.storage.loadCount(), before + 2);
    }

    void deletion_data()
    {
        QTest::addColumn<QString>("answer"); // "confirm", "cancel", "escape"
        QTest::addColumn<bool>("deleteAnswer");
        QTest::newRow("confirmed") << "confirm" << true;
        // A false answer means the storage could not vouch for the deletion. The list is refreshed
        // all the same, and a warning is shown as well.
        QTest::newRow("confirmed, delete answers false") << "confirm" << false;
        QTest::newRow("cancelled") << "cancel" << true;
        QTest::newRow("dismissed") << "escape" << true;
    }
    void deletion()
    {
        QFETCH(QString, answer);
        QFETCH(bool, deleteAnswer);
        // Row 1 has the empty label, so the dialog's text and the deleted id are both checked on
        // an untitled seed.
        SeedsWindow window(labelled({"first", ""}));
        window.storage.deleteAnswer = deleteAnswer;
        // The notifier is shared by the whole process and other tests raise it too, so only the
        // difference counts.
        const int refreshBefore = seedsRefreshNotifier().value();
        window.clickDelete(1);
        ConfirmDialog* dialog = window.screen->deleteDialog();
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(dialog->checkBox() == nullptr);
        // The untitled seed's text shows its stored (empty) label.
        QCOMPARE(dialog->messageLabel()->text(),
                 QStringLiteral("The seed \"\" will be permanently deleted. This action is irreversible."));
        if (answer == QLatin1String("confirm")) {
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        } else if (answer == QLatin1String("cancel")) {
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        } else {
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
        // The screen returns null once the dialog is closed, whichever of the three ways was
        // taken.
        QTRY_VERIFY(window.screen->deleteDialog() == nullptr);
        if (answer != QLatin1String("confirm")) {
            // Gives a deletion that should not have been started time to show up before its
            // absence is checked.
            QTest::qWait(20);
            QVERIFY(window.storage.deleted.isEmpty());
            QCOMPARE(seedsRefreshNotifier().value(), refreshBefore);
            return;
        }
        // The refresh is raised exactly once after a confirmed deletion, whether the storage
        // answered true or false.
        QTRY_COMPARE(seedsRefreshNotifier().value(), refreshBefore + 1);
        // The id ends up in the storage's record, which shows that the chosen card was passed on
        // and not the first one.
        QCOMPARE(window.storage.deleted, QStringList{QStringLiteral("id-1-0000-0000")});
        const QString warning = QStringLiteral("Deletion may have failed on one of the folders — please check.");
        // The warning must appear exactly when the storage answered false, so this one line checks
        // both confirmed rows.
        QCOMPARE(messagesIn(window.screen).contains(warning), !deleteAnswer);
    }

    void folderVanishedBeforeDeletion()
    {
        // The real storage: a packet listed from a folder that is gone by the time it is deleted.
        QFile::remove(Paths::preferencesFile());
        QTemporaryDir drive;
        // A folder inside the temporary one, so it can vanish as an unplugged drive would while
        // the outer one remains.
        const QString folder = drive.filePath(QStringLiteral("usb"));
        Preferences().setStringList(QStringLiteral("storage_selected_paths"), {folder});
        StorageFixtures::plantPacket(folder, packet(QStringLiteral("gone"), QStringLiteral("2024-12-14T10:15:30.000Z"),
                                                    QStringLiteral("0badf00d-0000")));
        auto* screen = new SeedsScreen();
        Navigator navigator(screen);
        navigator.resize(960, 680);
        navigator.show();
        QTRY_COMPARE(screen->model()->rowCount(), 1);
        // Removed only after the packet was listed, so the screen still holds a card whose file no
        // longer exists.
        QVERIFY(QDir(folder).removeRecursively());
        SeedGridView* grid = screen->grid();
        // Focus gives the grid a current card, and the Delete key acts on that card without any
        // pointer.
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Delete);
        QVERIFY(screen->deleteDialog() != nullptr);
        screen->deleteDialog()->confirmButton()->setFocus();
        QTest::keyClick(screen->deleteDialog()->confirmButton(), Qt::Key_Return);
        const QString warning = QStringLiteral("Deletion may have failed on one of the folders — please check.");
        // The warning has to be seen even though the reload empties the list.
        QTRY_VERIFY(messagesIn(screen).contains(warning));
        // The reload that follows finds nothing any more.
        QTRY_COMPARE(screen->model()->rowCount(), 0);
        QFile::remove(Paths::preferencesFile());
    }

    void keyboardDrivesTheGrid()
    {
        SeedsWindow window(labelled({"a", "b", "c"}));
        SeedGridView* grid = window.screen->grid();
        grid->setFocus();
        QTRY_VERIFY(grid->currentIndex().isValid());
        // Taking focus makes the first card current, and the delete button follows the current
        // card as it follows the pointer.
        QCOMPARE(grid->deleteRow(), 0);
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(grid->currentIndex().row(), 1);
        QCOMPARE(grid->deleteRow(), 1);
        QTest::keyClick(grid, Qt::Key_Delete);
        QTRY_VERIFY(window.screen->deleteDialog() != nullptr);
        QTest::keyClick(window.screen->deleteDialog(), Qt::Key_Escape);
        QTRY_VERIFY(window.screen->deleteDialog() == nullptr);
        // A reload (the application active again after the dialog) keeps the current card.
        QSignalSpy loaded(window.screen, &SeedsScreen::loaded);
        window.screen->reload();
        // At least one, not exactly one: the application turning active after the dialog may add a
        // reload of its own.
        QTRY_VERIFY(loaded.count() >= 1);
        // The reload brings in the packets anew, and the keyboard user must not be thrown back to
        // the first card.
        QCOMPARE(grid->currentIndex().row(), 1);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Return);
        // The cast gives null while any other page is on top, so this waits for the detail page
        // and checks its type at once.
        QTRY_VERIFY(qobject_cast<SeedDetailScreen*>(window.navigator->top()) != nullptr);
        auto* detail = qobject_cast<SeedDetailScreen*>(window.navigator->top());
        QCOMPARE(detail->packet().label(), QStringLiteral("b"));
    }

    // A screen reader opens and deletes a card through its actions; the delete icon takes no Tab stop, so the focus
    // shown is the card announced; and while another page covers the list, none of its cards is reported as showing.
    void cardsActThroughAccessibility()
    {
        SeedsWindow window(labelled({"a", "b", "c"}));
        window.navigator->activateWindow();
        // Keyboard focus belongs to the active window. Before this one is active, the focus checks
        // below would tell nothing.
        QVERIFY(QTest::qWaitForWindowActive(window.navigator));
        SeedGridView* grid = window.screen->grid();
        grid->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(grid->currentIndex().isValid());
        QTest::keyClick(grid, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != grid->deleteButton());
        QCOMPARE(grid->deleteButton()->focusPolicy(), Qt::NoFocus);
        // The Tab key above moved the focus on, so it is put back before the list is asked which
        // child has it.
        grid->setFocus(Qt::BacktabFocusReason);

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid);
        QCOMPARE(list->role(), QAccessible::List);
        // One child for each row and nothing else, so a child's index is also its row in the
        // model.
        QCOMPARE(list->childCount(), 3);
        QAccessibleInterface* card = list->child(1);
        QCOMPARE(card->role(), QAccessible::ListItem);
        QCOMPARE(card->text(QAccessible::Name), QStringLiteral("b"));
        QCOMPARE(list->indexOfChild(card), 1);
        QVERIFY(!card->state().invisible);
        // The focus announced must be the current card, the same one the keys act on.
        QCOMPARE(list->focusChild(), list->child(grid->currentIndex().row()));
        QAccessibleActionInterface* actions = card->actionInterface();
        QVERIFY(actions != nullptr);
        // The standard press action opens the card, and a second one deletes it. The name is the
        // key passed to doAction; the localised name is what the user hears, and in English the
        // two are the same.
        QCOMPARE(actions->actionNames(),
                 (QStringList{QAccessibleActionInterface::pressAction(), QStringLiteral("Delete")}));
        QCOMPARE(actions->localizedActionName(QStringLiteral("Delete")), QStringLiteral("Delete"));

        actions->doAction(QStringLiteral("Delete"));
        QTRY_VERIFY(window.screen->deleteDialog() != nullptr);
        QTest::keyClick(window.screen->deleteDialog(), Qt::Key_Escape);
        QTRY_VERIFY(window.screen->deleteDialog() == nullptr);

        // Asked for again because the application turning active after the dialog can reload the
        // list, and an interface from before that need not outlive it.
        card = QAccessible::queryAccessibleInterface(grid)->child(1);
        card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        auto* detail = qobject_cast<SeedDetailScreen*>(window.navigator->top());
        QVERIFY(detail != nullptr);
        QCOMPARE(detail->packet().label(), QStringLiteral("b"));
        QTRY_VERIFY(!grid->isVisible());
        for (int row = 0; row < 3; ++row) {
            // The rows still exist in the model while the detail page covers them, so their state
            // must say that they cannot be seen.
            QVERIFY(QAccessible::queryAccessibleInterface(grid)->child(row)->state().invisible);
        }
    }

    void clickOnCardOpensDetail()
    {
        SeedsWindow window(labelled({"a", "b", "c"}));
        SeedGridView* grid = window.screen->grid();
        // An item view receives mouse events on its viewport, and the rectangle of a row is given
        // in the same coordinates.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(window.screen->model()->index(2, 0)).center());
        auto* detail = qobject_cast<SeedDetailScreen*>(window.navigator->top());
        QVERIFY(detail != nullptr);
        QCOMPARE(detail->packet().label(), QStringLiteral("c"));
    }

    void gridGeometry()
    {
        // At the window's 960 pixels there are two columns: a and b share the first row, and c
        // starts the second below a.
        SeedsWindow window(labelled({"a", "b", "c"}));
        SeedGridView* grid = window.screen->grid();
        const QRect a = grid->visualRect(window.screen->model()->index(0, 0));
        const QRect b = grid->visualRect(window.screen->model()->index(1, 0));
        const QRect c = grid->visualRect(window.screen->model()->index(2, 0));
        QCOMPARE(b.top(), a.top());
        // QRect::right() is the last pixel inside, hence the minus one. A card at 0 that is 100
        // wide ends at 99; with a neighbour starting at 110 the gap is 110 - 99 - 1 = 10.
        QCOMPARE(b.left() - a.right() - 1, SeedGridView::kGap);
        QCOMPARE(c.left(), a.left());
        QCOMPARE(c.top() - a.bottom() - 1, SeedGridView::kGap);
        // Cards are 3.2 times as wide as high, so 320 by 100. One pixel is allowed for rounding.
        QVERIFY(qAbs(a.width() / 3.2 - a.height()) <= 1.0);
        // Two columns fill the width.
        QVERIFY(b.right() + SeedGridView::kGap >= grid->viewport()->width() - 2);
        window.navigator->resize(1300, 860);
        // The new layout may come after the resize, so the wider card is awaited. Extra width goes
        // into the cards, which keep their proportions.
        QTRY_VERIFY(grid->visualRect(window.screen->model()->index(0, 0)).width() > a.width());
        const QRect wide = grid->visualRect(window.screen->model()->index(0, 0));
        QVERIFY(qAbs(wide.width() / 3.2 - wide.height()) <= 1.0);
    }

    void tenThousandPacketsAreNotTenThousandWidgets()
    {
        QList<SeedPacket> many;
        many.reserve(10000);
        for (int i = 0; i < 10000; ++i) {
            many << packet(QStringLiteral("seed %1").arg(i), QStringLiteral("2024-12-14T10:15:30.000Z"),
                           QStringLiteral("id-%1").arg(i));
        }
        SeedsWindow window(many);
        QCOMPARE(window.screen->model()->rowCount(), 10000);
        QCOMPARE(window.screen->countLabel()->text(), QStringLiteral("10000 seeds"));
        // The view paints its cards instead of making a widget for each, so the number of widgets
        // must not grow with the list.
        QVERIFY2(window.screen->findChildren<QWidget*>().size() < 100,
                 qPrintable(QString::number(window.screen->findChildren<QWidget*>().size())));
        // How fast typing filters is for the benchmark to say; here the filter must find the one match.
        QTest::keyClicks(window.screen->searchField(), QStringLiteral("9999"));
        QCoreApplication::processEvents();
        // Among the labels from seed 0 to seed 9999 only the last contains 9999, so exactly one
        // row is right.
        QCOMPARE(shownLabels(*window.screen), QStringList{QStringLiteral("seed 9999")});
        // The far end of the list scrolls into view without trouble.
        window.screen->searchField()->clear();
        window.screen->grid()->scrollToBottom();
        QCoreApplication::processEvents();
        // A point 40 pixels in from the left and the bottom lies on one of the last cards. If no
        // card were there, the row would be -1 and the check would fail.
        QVERIFY(window.screen->grid()->indexAt(QPoint(40, window.screen->grid()->viewport()->height() - 40)).row() >
                9000);
    }

    void hostileLabelsKeepTheLayout()
    {
        // A label far wider than any window, to show that a card cuts its text and does not grow
        // with it.
        const QString longLabel(10000, QLatin1Char('W'));
        QList<SeedPacket> odd{
            packet(longLabel, QStringLiteral("x"), QStringLiteral("ab")),
            packet(QStringLiteral("line one\nline two"), QStringLiteral("2024"), QStringLiteral("")),
            packet(QStringLiteral("שלום עולם"), QStringLiteral("2024-12-14T10:15:30Z"), QStringLiteral("rtl"))};
        // withSources returns a changed packet, so the result is stored back. This gives the long
        // label a folder to share its card with.
        odd[0] = odd[0].withSources(QStringLiteral("E:\\"), {QStringLiteral("E:\\")});
        SeedsWindow window(odd);
        QCOMPARE(window.screen->model()->rowCount(), 3);
        QVERIFY(window.navigator->width() <= 960);
        // Half of the window's 960 pixels: two columns must still fit beside each other.
        QVERIFY(window.screen->grid()->visualRect(window.screen->model()->index(0, 0)).width() < 480);
        // The display text turns the line break into a space, so a label stays on one line.
        QCOMPARE(window.screen->model()->index(1, 0).data().toString(), QStringLiteral("line one line two"));
        // Grabbing the window paints it, so odd dates, short ids and right-to-left text all go
        // through the drawing code.
        const QImage shot = window.navigator->grab().toImage();
        QVERIFY(!shot.isNull());
    }

    void accessibility()
    {
        SeedsWindow window(labelled({"Main ledger", ""}));
        SeedGridView* grid = window.screen->grid();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid);
        QVERIFY(list != nullptr);
        QStringList names;
        QStringList descriptions;
        for (int i = 0; i < list->childCount(); ++i) {
            names << list->child(i)->text(QAccessible::Name);
            descriptions << list->child(i)->text(QAccessible::Description);
        }
        QVERIFY2(names.contains(QStringLiteral("Main ledger")), qPrintable(names.join(QLatin1Char('|'))));
        // The empty label is read out as Untitled, since an item without a name would be silent.
        QVERIFY(names.contains(QStringLiteral("Untitled")));
        // The description is the date as the card shows it, in local time: 10:15 UTC is read as
        // 11:15.
        QVERIFY(descriptions.contains(QStringLiteral("14 Dec 2024 · 11:15")));
        QCOMPARE(QAccessible::queryAccessibleInterface(grid->deleteButton())->text(QAccessible::Name),
                 QStringLiteral("Delete"));
        QCOMPARE(QAccessible::queryAccessibleInterface(window.screen->newButton())->text(QAccessible::Name),
                 QStringLiteral("New"));
        QCOMPARE(QAccessible::queryAccessibleInterface(window.screen->searchField())->text(QAccessible::Name),
                 QStringLiteral("Search..."));
        // The field's magnifier icon is a button to assistive technology: it has a name too.
        const QList<QToolButton*> icons = window.screen->searchField()->findChildren<QToolButton*>();
        // Without this the loop below would pass on an empty list without having checked anything.
        QVERIFY(!icons.isEmpty());
        for (QToolButton* icon : icons) {
            // Hidden buttons are not offered to the user, so only those on show need a name.
            if (icon->isVisible()) {
                QVERIFY2(!QAccessible::queryAccessibleInterface(icon)->text(QAccessible::Name).isEmpty(),
                         qPrintable(icon->objectName()));
            }
        }
    }

    void shellShowsThePageAndItsNewButtonOpensEncrypt()
    {
        auto* entry = new EntryPoint(StartupFlags{});
        Navigator navigator(entry);
        navigator.resize(1300, 860);
        navigator.show();
        DesktopShell* shell = entry->shell();
        QVERIFY(shell != nullptr);
        // The shell keeps the seeds page at index 1. If the pages were reordered, the cast would
        // give null and the next check would fail.
        auto* seeds = qobject_cast<SeedsScreen*>(shell->page(1));
        QVERIFY(seeds != nullptr);
        // The page has to be the current one before its button can be clicked as a user would.
        shell->setCurrentIndex(1);
        QTest::mouseClick(seeds->newButton(), Qt::LeftButton);
        // The encrypt page lies on top of the entry page, covering the whole shell, so the
        // navigator holds two.
        QCOMPARE(navigator.depth(), 2);
        QVERIFY(qobject_cast<EncryptScreen*>(navigator.top()) != nullptr);
    }

    // --- opening a folder ------------------------------------------------------------------------------------------

    void windowsOpenArguments_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expectedPath"); // what the interpreter hands to start, slashes turned round
        QTest::newRow("plain") << "C:/Users/me/Vault"
                               << "C:\\Users\\me\\Vault";
        QTest::newRow("ampersand") << "E:\\a & calc"
                                   << "E:\\a & calc";
        QTest::newRow("caret") << "E:\\up^^here"
                               << "E:\\up^^here";
        // Quotation marks are dropped, since Windows allows none in a file name and one would end
        // the quoting early. What stood between them stays as plain text: E:\x & calc & .
        QTest::newRow("quotation mark") << "E:\\x\" & calc & \""
                                        << "E:\\x & calc & ";
        // Percent signs must arrive as they are. Were %PATH% expanded, another folder would be
        // opened.
        QTest::newRow("percent") << "E:\\%PATH%\\100%"
                                 << "E:\\%PATH%\\100%";
        QTest::newRow("pipes and brackets") << "E:\\(a)|b<c>d"
                                            << "E:\\(a)|b<c>d";
        QTest::newRow("spaces") << "D:\\My Seeds"
                                << "D:\\My Seeds";
    }
    // Only builds and reads the arguments, so the Windows rules can be checked on any platform
    // without starting a command.
    void windowsOpenArguments()
    {
        QFETCH(QString, path);
        QFETCH(QString, expectedPath);
        const QStringList args = windowsOpenFolderArguments(path);
        // The start command takes a first quoted argument as a window title. The pair of quotation
        // marks fills that place, so the path is not mistaken for one.
        QCOMPARE(args.mid(0, 3), (QStringList{"/c", "start", "\"\""}));
        // The path stays a single argument even with spaces in it.
        QCOMPARE(args.size(), 4);
        // Read the last argument as the interpreter does: quotation marks toggle quoting; outside quotes, a caret
        // escapes the next character and "&|<>()" would end or redirect the command; "%" must never be unescaped.
        const QString arg = args.last();
        QString seen;
        bool quoted = false;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            const QChar c = arg.at(i);
            if (c == QLatin1Char('"')) {
                quoted = !quoted;
                continue;
            }
            if (!quoted) {
                // Spaces and tabs count too, as they would split the path into several arguments.
                QVERIFY2(QStringLiteral("&|<>() \t").indexOf(c) < 0, qPrintable(arg));
                if (c == QLatin1Char('^')) {
                    QVERIFY(i + 1 < arg.size());
                    // The escaped character is taken here and skipped by the loop, so it does not
                    // meet the check above. For ^& the caret passes, and the ampersand goes
                    // straight into the result.
                    seen += arg.at(++i);
                    continue;
                }
            }
            QVERIFY2(c != QLatin1Char('%') || !quoted, qPrintable(arg));
            seen += c;
        }
        // Quoting left open at the end would run on into whatever followed.
        QVERIFY(!quoted);
        QCOMPARE(seen, expectedPath);
    }

    void openFolderPrefersThePacketFolder()
    {
        QTemporaryDir root;
        const QString plain = root.filePath(QStringLiteral("plain"));
        const QString withPackets = root.filePath(QStringLiteral("with packets"));
        QDir().mkpath(plain);
        QDir().mkpath(withPackets + QStringLiteral("/.quarvel"));
        // Without a packet folder inside, the chosen folder itself is opened.
        QCOMPARE(folderToOpen(plain), plain);
        QCOMPARE(folderToOpen(withPackets), SeedsStorage::packetDir(withPackets));

        UrlCatcher catcher;
        // The handler applies to the whole process, so it is removed again before the catcher goes
        // out of scope.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        QWidget anchor;
        openFolderPath(&anchor, withPackets);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // One request only, and the next line shows that it is for the packet folder, with the
        // space in its path intact.
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(catcher.urls.first().toLocalFile(), SeedsStorage::packetDir(withPackets));
    }
};

// Classes with Q_OBJECT that are declared in a source file need their generated moc code included
// in it, after the classes themselves.
QUARVEL_TEST_MAIN(TestSeedsScreen)
#include "tst_seeds_screen.moc"
