/*
 * Drives the seed detail page through real clicks and key presses, then checks what the page
 * shows, what lands on disk and which notifiers and preferences change. Tests that need the page
 * build a DetailWindow, look up widgets by object name and poll for results that arrive later. The
 * folder and warning preferences and the theme flags are shared by the whole process, so init()
 * clears the preferences file before each run and the QR test puts its theme flags back. Tests
 * that write files use temporary folders and choose them through the storage preferences before
 * clicking. The refresh notifier keeps its value from test to test, so it is compared with a
 * reading taken beforehand.
 */
#include "l10n/app_strings.h"
#include "platform/preferences.h"
#include "screens/decrypt_screen.h"
#include "screens/seed_detail_screen.h"
#include "services/qr_image.h"
#include "services/seeds_notifier.h"
#include "services/theme_notifier.h"
#include "storage_fixtures.h"
#include "test_support.h"
#include "widget_support.h"
#include "widgets/confirm_dialog.h"
#include "widgets/flat_buttons.h"
#include "widgets/navigator.h"
#include "widgets/placeholder_page.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>

using StorageFixtures::packet;

namespace {

// Every field is fixed, so tests can compare whole texts. The quotes in the label make each JSON
// comparison cover escaping as well: "ledger" has to come out as \"ledger\".
SeedPacket samplePacket()
{
    return packet(QStringLiteral("Main \"ledger\""), QStringLiteral("2025-03-14T10:22:33.123456Z"),
                  QStringLiteral("1a2b3c4d-5e6f-4a1b-8c9d-0e1f2a3b4c5d"));
}

// The detail page on a navigator above a root page, as the seeds list opens it.
struct DetailWindow
{
    Navigator* navigator = nullptr;
    SeedDetailScreen* screen = nullptr;
    QStringList deleted;
    bool deleteAnswer = true;

    // The root page goes in first, so the depth is 2 with the detail page open and falls to 1 once
    // that page closes. The deletion test relies on this.
    explicit DetailWindow(const SeedPacket& p, bool showSuccess = false)
    {
        navigator = new Navigator(new QWidget);
        navigator->resize(960, 680);
        screen = new SeedDetailScreen(p, showSuccess);
        // Replaces the real deletion, so no file is touched and the ids asked for can be checked.
        // The lambda holds this pointer, so a DetailWindow must stay where it was built while its
        // page is alive.
        screen->setDeleteFunction([this](const QString& id) {
            deleted << id;
            return deleteAnswer;
        });
        navigator->push(screen);
        navigator->show();
        // Delivers the pending show and layout events, so that visibility and sizes are settled
        // before a test reads them or clicks.
        QCoreApplication::processEvents();
    }
    ~DetailWindow() { delete navigator; }

    // Searches everything below the navigator, not just the detail page. It gives null when no
    // object has both the name and the type, which some tests use to prove absence, and a single
    // match when several share the name.
    template <typename T = QAbstractButton> T* find(const char* name) const
    {
        return navigator->findChild<T*>(QString::fromLatin1(name));
    }
};

QStringList messagesIn(QWidget* widget)
{
    return visibleTexts(widget);
}

// Reads the code with an external program, zbarimg, so the check does not depend on the code that
// drew it. The program has to be installed where the tests run. The temporary folder lives until
// the return, so the PNG is there while zbarimg reads it.
QByteArray decodeQrImage(const QImage& image)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.png"));
    // Four times larger with whole pixels per module: zbar reads small codes more surely.
    if (!image.scaled(image.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(path)) {
        return "(could not write the PNG)";
    }
    QProcess zbar;
    // The caller compares the output with the exact packet text, so it must hold nothing but the
    // payload: --raw leaves out the symbol type prefix, and binary mode keeps the bytes
    // unconverted.
    zbar.start(QStringLiteral("zbarimg"),
               {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), path});
    // If the program is absent or too slow, the output does not match the packet and the caller's
    // comparison fails instead of the test hanging.
    zbar.waitForFinished(30000);
    return zbar.readAllStandardOutput();
}

// Lists bare file names in the folder that packetDir() derives from the storage folder. A folder
// that does not exist yet gives an empty list, so this can also be asked before anything has been
// exported.
QStringList filesIn(const QString& storageDir)
{
    return QDir(SeedsStorage::packetDir(storageDir)).entryList(QDir::Files);
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name without that ending, which then runs once per row.
class TestSeedDetailScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Without transitions, pages change at once and the tests need not wait for an animation.
        // The locale is fixed because many checks compare English texts literally.
        Navigator::setTransitionsEnabled(false);
        AppStrings::setLocale(QStringLiteral("en"));
    }

    // Runs before every test function and every data row. Chosen folders and the "warning seen"
    // flag would otherwise carry over, and the result would depend on the order of the tests.
    void init() { QFile::remove(Paths::preferencesFile()); }

    void indentedJson()
    {
        const SeedPacket p = samplePacket();
        const QString expected = QStringLiteral("{\n"
                                                "  \"Version\": 2,\n"
                                                "  \"Algorithm\": \"AES-256-GCM\",\n"
                                                "  \"Kdf\": \"PBKDF2-SHA512\",\n"
                                                "  \"KdfIterations\": 600000,\n"
                                                "  \"Salt\": \"c2FsdHNhbHRzYWx0c2FsdA==\",\n"
                                                "  \"Nonce\": \"bm9uY2Vub25jZW5v\",\n"
                                                "  \"Tag\": \"dGFndGFndGFndGFndGFnAA==\",\n"
                                                "  \"Ciphertext\": \"Y2lwaGVydGV4dA==\",\n"
                                                "  \"CreatedUtc\": \"2025-03-14T10:22:33.123456Z\",\n"
                                                "  \"Label\": \"Main \\\"ledger\\\"\",\n"
                                                "  \"Id\": \"1a2b3c4d-5e6f-4a1b-8c9d-0e1f2a3b4c5d\"\n"
                                                "}");
        // Compared character for character, so field order, two-space indent and the missing final
        // newline all count.
        QCOMPARE(SeedDetailScreen::indentedJson(p), expected);
        // It reads back as the same packet.
        QCOMPARE(SeedPacket::fromJsonString(expected).toJsonString(), p.toJsonString());
    }

    void infoRows_data()
    {
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("id");
        QTest::addColumn<qint64>("iterations");
        QTest::addColumn<QString>("createdShown");
        QTest::addColumn<QString>("idShown");
        QTest::addColumn<QString>("kdfShown");
        // The date is cut to its first 10 characters, the id to its first 8 plus three dots, and
        // the iterations are shown in thousands: 600000 becomes 600k.
        QTest::newRow("default") << "2025-03-14T10:22:33.123Z"
                                 << "1a2b3c4d-5e6f" << qint64(600000) << "2025-03-14"
                                 << "1a2b3c4d..." << QStringLiteral("PBKDF2-SHA512 • 600k iter");
        // Texts shorter than the cut are shown whole, though the id still gets its dots. Thousands
        // are rounded down, so 1999 shows as 1k and not 2k.
        QTest::newRow("short") << "2025"
                               << "abc" << qint64(1999) << "2025"
                               << "abc..." << QStringLiteral("PBKDF2-SHA512 • 1k iter");
        // The date text is cut, not parsed: the first 10 characters of "someday soon" are "someday
        // so". An empty id leaves just the dots.
        QTest::newRow("not a date, empty id") << "someday soon"
                                              << "" << qint64(0) << "someday so"
                                              << "..." << QStringLiteral("PBKDF2-SHA512 • 0k iter");
    }
    void infoRows()
    {
        QFETCH(QString, created);
        QFETCH(QString, id);
        QFETCH(qint64, iterations);
        QFETCH(QString, createdShown);
        QFETCH(QString, idShown);
        QFETCH(QString, kdfShown);
        const SeedPacket p(2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), iterations,
                           QStringLiteral("s"), QStringLiteral("n"), QStringLiteral("t"), QStringLiteral("c"), created,
                           QString(), id);
        DetailWindow window(p);
        const auto value = [&](const char* key) {
            return window.navigator->findChild<QWidget*>(QStringLiteral("detailValue_") + QString::fromLatin1(key))
                ->accessibleName();
        };
        QCOMPARE(value("detail_created"), createdShown);
        QCOMPARE(value("detail_id"), idShown);
        QCOMPARE(value("detail_kdf"), kdfShown);
        // An untitled seed is titled "Seed".
        QCOMPARE(window.find<QWidget>("detailTitle")->accessibleName(), QStringLiteral("Seed"));
        // The packet was given no sources, so there is no folder to link to.
        QVERIFY(window.find<QWidget>("detailLocation") == nullptr);
    }

    void locations()
    {
        const QStringList dirs{QStringLiteral("E:\\"), QStringLiteral("F:\\Vault"), QStringLiteral("/media/usb")};
        // The first folder is passed both as the main source and within the list, yet three links
        // are expected and not four: it must not be shown twice.
        DetailWindow three(samplePacket().withSources(dirs.first(), dirs));
        const QList<QAbstractButton*> links =
            three.navigator->findChildren<QAbstractButton*>(QStringLiteral("detailLocation"));
        QStringList texts;
        for (const QAbstractButton* link : links) {
            texts << link->text();
        }
        QCOMPARE(texts, (QStringList{"E:", "Vault", "usb"}));
        QCOMPARE(three.find<QLabel>("detailLocationsCaption")->text(), QStringLiteral("Locations"));
        // With an empty list the main source still gets a link, and the caption turns singular.
        DetailWindow one(samplePacket().withSources(QStringLiteral("D:\\Keys"), {}));
        QCOMPARE(one.find<QLabel>("detailLocationsCaption")->text(), QStringLiteral("Location"));
        QCOMPARE(one.find<QAbstractButton>("detailLocation")->text(), QStringLiteral("Keys"));
    }

    void copyJsonCopiesTheIndentedText()
    {
        DetailWindow window(samplePacket());
        // Emptied first, so text left by something else cannot make the comparison pass.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(window.find("detailCopyJson"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), SeedDetailScreen::indentedJson(samplePacket()));
        // Guards the difference between the two forms: the clipboard gets the indented text, not
        // the one-line text that the QR code carries.
        QVERIFY(QGuiApplication::clipboard()->text() != samplePacket().toJsonString());
        QVERIFY(messagesIn(window.screen).contains(QStringLiteral("SeedPacket JSON copied")));
    }

    void qrDecodesToThePacketLine_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("pro");
        QTest::newRow("light") << false << false;
        QTest::newRow("pro") << false << true;
    }
    void qrDecodesToThePacketLine()
    {
        QFETCH(bool, dark);
        QFETCH(bool, pro);
        ThemeFlags::setDarkMode(dark);
        ThemeFlags::setProTheme(pro);
        const SeedPacket p = samplePacket().withSources(QStringLiteral("E:\\"), {});
        DetailWindow window(p);
        auto* view = window.find<QrCodeView>("detailQr");
        QVERIFY(view != nullptr);
        QCOMPARE(view->size(), QSize(QrCodeView::kSide, QrCodeView::kSide));
        // Encoding may finish after the page is shown, so this polls. isEncoded() says that the
        // attempt is over, not that it worked; the matrix on the next line tells that.
        QTRY_VERIFY(view->isEncoded());
        QVERIFY(view->matrix().has_value());
        // Grabs the widget as painted, so the colours and margins of the current theme have to be
        // readable too, not just the matrix.
        const QByteArray decoded = decodeQrImage(view->grab().toImage());
        // Put back before the comparison, because a failing QCOMPARE returns at once and would
        // leave the changed theme to later tests.
        ThemeFlags::setDarkMode(true);
        ThemeFlags::setProTheme(false);
        QCOMPARE(QString::fromUtf8(decoded), p.toJsonString());
    }

    void tooLongForAQrCodeLeavesTheSquareEmpty()
    {
        // Beyond the largest code (2 953 bytes at level L): the page stands without one.
        const SeedPacket p = packet(QString(3000, QLatin1Char('x')), QStringLiteral("2025-03-14T10:22:33.123456Z"),
                                    QStringLiteral("1a2b3c4d-5e6f-4a1b-8c9d-0e1f2a3b4c5d"));
        DetailWindow window(p);
        auto* view = window.find<QrCodeView>("detailQr");
        QVERIFY(view != nullptr);
        QTRY_VERIFY(view->isEncoded());
        // The label alone has 3000 characters, more than the limit, so the attempt ends without a
        // matrix. The page must report it as finished rather than wait forever.
        QVERIFY(!view->matrix().has_value());
        QVERIFY(window.find("detailExportPdf")->isEnabled());
    }

    void exportWarningOnceAcrossRestarts()
    {
        QTemporaryDir target;
        Preferences().setStringList(QStringLiteral("storage_selected_paths"), {target.path()});
        {
            // This block destroys the first page before the second is built, so the answer to the
            // warning can reach the second page through the stored preference alone.
            DetailWindow window(samplePacket());
            // Cancel: nothing written, the warning comes again.
            QTest::mouseClick(window.find("detailExportPdf"), Qt::LeftButton);
            QVERIFY(window.screen->exportDialog() != nullptr);
            QTRY_VERIFY(window.screen->exportDialog()->isVisible());
            QTest::mouseClick(window.screen->exportDialog()->cancelButton(), Qt::LeftButton);
            QTRY_VERIFY(window.screen->exportDialog() == nullptr);
            // Checks that the key has no value at all, which is different from a stored false:
            // cancelling must write nothing.
            QVERIFY(!Preferences().getBool(QStringLiteral("export_warning_seen")).has_value());
            QVERIFY(filesIn(target.path()).isEmpty());

            QTest::mouseClick(window.find("detailExportPdf"), Qt::LeftButton);
            QVERIFY(window.screen->exportDialog() != nullptr);
            // Created before the click that starts the export, so the signal is counted even if it
            // comes during the click.
            QSignalSpy finished(window.screen, &SeedDetailScreen::exportFinished);
            QTest::mouseClick(window.screen->exportDialog()->confirmButton(), Qt::LeftButton);
            // Waits longer than the default of 5 seconds, since the export has to produce and
            // write a whole document.
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
            QCOMPARE(Preferences().getBool(QStringLiteral("export_warning_seen")), std::optional<bool>(true));
            QCOMPARE(filesIn(target.path()).filter(QStringLiteral(".pdf")).size(), 1);
            QVERIFY(messagesIn(window.screen).contains(QStringLiteral("PDF saved to 1 folder(s)")));
        }
        // A new page (as after a restart) exports at once, HTML as well.
        DetailWindow again(packet(QStringLiteral("other"), QStringLiteral("2024-01-01T00:00:00.000Z"),
                                  QStringLiteral("ffffffff-0000")));
        QSignalSpy finished(again.screen, &SeedDetailScreen::exportFinished);
        QTest::mouseClick(again.find("detailExportHtml"), Qt::LeftButton);
        QVERIFY(again.screen->exportDialog() == nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        // The folder still holds the PDF from the first page, so files are counted by extension.
        QCOMPARE(filesIn(target.path()).filter(QStringLiteral(".html")).size(), 1);
        QVERIFY(messagesIn(again.screen).contains(QStringLiteral("HTML saved to 1 folder(s)")));
    }

    void exportWithoutChosenFolders()
    {
        // Marks the warning as already accepted, so the click leads straight to the export without
        // a dialog.
        Preferences().setBool(QStringLiteral("export_warning_seen"), true);
        const QString documents = QDir::toNativeSeparators(Paths::documentsDir());
        DetailWindow window(samplePacket());
        QSignalSpy finished(window.screen, &SeedDetailScreen::exportFinished);
        QTest::mouseClick(window.find("detailExportHtml"), Qt::LeftButton);
        // The finished signal comes once even though nothing is written, so code waiting for it is
        // released in this case too.
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(messagesIn(window.screen)
                    .contains(QStringLiteral("No folder selected. Configure your locations in Storage.")));
        // No fallback to Documents for paper backups.
        QVERIFY(filesIn(documents).isEmpty());
    }

    void checkCopiesFindsADamagedCopyAndRepairsIt()
    {
        QTemporaryDir e, f;
        const SeedPacket stored = samplePacket();
        StorageFixtures::selectDirs({e.path(), f.path()});
        SeedsStorage::writeToFiles(stored, {e.path(), f.path()});
        const QString damaged = QDir(SeedsStorage::packetDir(f.path())).filePath(SeedsStorage::filename(stored));
        const QByteArray line = StorageFixtures::readFile(damaged);
        // Drops the last 7 bytes, which leaves a file that exists and starts correctly but is cut
        // off. The check must report it as damaged, not as missing.
        StorageFixtures::writeFile(damaged, line.left(line.size() - 7));

        DetailWindow window(stored.withSources(e.path(), {e.path(), f.path()}));
        // Other tests raise this shared counter as well, so the step is measured from here and not
        // from zero.
        const int refreshBefore = seedsRefreshNotifier().value();
        QTest::mouseClick(window.find("detailCheckCopies"), Qt::LeftButton);
        ConfirmDialog* dialog = window.screen->checkDialog();
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY(dialog->isVisible());
        QTRY_VERIFY(dialog->messageLabel()->text().contains(QStringLiteral("1 problem(s) found.")));
        QVERIFY(dialog->messageLabel()->text().contains(damaged + QStringLiteral(": damaged")));
        QVERIFY(dialog->confirmButton()->isEnabled());
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Repair"));
        // Nothing is written before Repair.
        QCOMPARE(StorageFixtures::readFile(damaged), line.left(line.size() - 7));

        // Repairs by keyboard: the button needs the focus before it can take Space.
        dialog->confirmButton()->setFocus();
        QTest::keyClick(dialog->confirmButton(), Qt::Key_Space);
        QTRY_VERIFY(dialog->messageLabel()->text().contains(QStringLiteral("Every copy is whole")));
        QVERIFY(dialog->messageLabel()->text().contains(damaged + QStringLiteral(": rewritten from a whole copy")));
        QVERIFY(!dialog->confirmButton()->isEnabled());
        // The repaired file must equal the original byte for byte, including the 7 bytes that were
        // cut.
        QCOMPARE(StorageFixtures::readFile(damaged), line);
        // Repair announces the change exactly once, so views listening to the notifier reload
        // once.
        QCOMPARE(seedsRefreshNotifier().value(), refreshBefore + 1);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(window.screen->checkDialog() == nullptr);
    }

    void paperBackupOfThisSeedAndOfAnother()
    {
        QTemporaryDir e;
        const SeedPacket stored = samplePacket();
        StorageFixtures::selectDirs({e.path()});
        SeedsStorage::writeToFiles(stored, {e.path()});
        const SeedPacket other = packet(QStringLiteral("Other"), QStringLiteral("2025-01-01T00:00:00.000Z"),
                                        QStringLiteral("99999999-0000"));
        // Both seeds are stored in the chosen folder, so either sheet matches a stored seed. What
        // differs is whether that seed is the one on the open page.
        SeedsStorage::writeToFiles(other, {e.path()});
        QTemporaryDir dir;
        const QString mine = dir.filePath(QStringLiteral("mine.png"));
        const QString theirs = dir.filePath(QStringLiteral("theirs.png"));
        QVERIFY(QImage::fromData(QrImage::png(stored.toJsonString(), 600)).save(mine));
        QVERIFY(QImage::fromData(QrImage::png(other.toJsonString(), 600)).save(theirs));

        DetailWindow window(stored.withSources(e.path(), {e.path()}));
        QString answer = mine;
        FileDialogs dialogs;
        // The lambda holds answer by reference, so the loop changes the "chosen" file by assigning
        // to it, without setting the dialogs again. answer must therefore outlive the clicks.
        dialogs.chooseFile = [&answer](QWidget*, const QString&, const QString&) { return answer; };
        window.screen->setFileDialogs(dialogs);
        for (const QString& sheet : {mine, theirs}) {
            answer = sheet;
            QTest::mouseClick(window.find("detailCheckPaper"), Qt::LeftButton);
            ConfirmDialog* dialog = window.screen->paperDialog();
            QVERIFY(dialog != nullptr);
            QTRY_VERIFY(dialog->messageLabel()->text().startsWith(QStringLiteral("The sheet matches the stored seed")));
            // The two endings are checked as a pair. For mine.png the first must be true and the
            // second false, for theirs.png the reverse, so a message with the wrong ending fails
            // on either sheet.
            QCOMPARE(dialog->messageLabel()->text().endsWith(QStringLiteral("This is the sheet of this seed.")),
                     sheet == mine);
            QCOMPARE(dialog->messageLabel()->text().endsWith(QStringLiteral("this sheet is not the one of this seed.")),
                     sheet == theirs);
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            // The dialog has to be gone before the next round, or the next click could be checked
            // against the old one.
            QTRY_VERIFY(window.screen->paperDialog() == nullptr);
        }
        // A cancelled picker opens nothing.
        answer.clear();
        QTest::mouseClick(window.find("detailCheckPaper"), Qt::LeftButton);
        QVERIFY(window.screen->paperDialog() == nullptr);
    }

    void sheetFolderThatFailsIsNamed()
    {
        Preferences().setBool(QStringLiteral("export_warning_seen"), true);
        QTemporaryDir root;
        const QString disk = root.filePath(QStringLiteral("disk"));
        const QString stick = root.filePath(QStringLiteral("stick"));
        QVERIFY(QDir().mkpath(disk));
        QVERIFY(QDir().mkpath(stick));
        Preferences().setStringList(QStringLiteral("storage_selected_paths"), {disk, stick});
        // Set up for stick alone and before the click, so the same export succeeds in one folder
        // and fails in the other.
        const StorageFixtures::GarbledWrites garbled(stick);
        DetailWindow window(samplePacket());
        QSignalSpy finished(window.screen, &SeedDetailScreen::exportFinished);
        QTest::mouseClick(window.find("detailExportHtml"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(filesIn(disk).filter(QStringLiteral(".html")).size(), 1);
        // The failed copy must not stay behind under its .html name, where it could pass for a
        // good sheet.
        QVERIFY(filesIn(stick).filter(QStringLiteral(".html")).isEmpty());
        // One message carries both results: the first line counts the folders written, the second
        // counts the failures and gives the reason with the folder's path.
        const QString expected =
            QStringLiteral("HTML saved to 1 folder(s)\nNot written to 1 location(s): ") +
            AppStrings::t(QStringLiteral("storage_read_back_mismatch"), {{QStringLiteral("path"), stick}});
        QVERIFY2(messagesIn(window.screen).contains(expected), qPrintable(messagesIn(window.screen).join(" | ")));
    }

    void deletion_data()
    {
        QTest::addColumn<QString>("answer"); // "confirm", "cancel", "escape"
        QTest::addColumn<bool>("deleteAnswer");
        QTest::newRow("confirmed") << "confirm" << true;
        // The user confirms, but the delete function reports a failure. The page still closes, and
        // a warning is expected in addition.
        QTest::newRow("confirmed, delete answers false") << "confirm" << false;
        QTest::newRow("cancelled") << "cancel" << true;
        QTest::newRow("dismissed") << "escape" << true;
    }
    void deletion()
    {
        QFETCH(QString, answer);
        QFETCH(bool, deleteAnswer);
        DetailWindow window(samplePacket());
        window.deleteAnswer = deleteAnswer;
        const int refreshBefore = seedsRefreshNotifier().value();
        QTest::mouseClick(window.find("detailDelete"), Qt::LeftButton);
        ConfirmDialog* dialog = window.screen->deleteDialog();
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY(dialog->isVisible());
        QAbstractButton* check = dialog->checkBox();
        QVERIFY(check != nullptr);
        QVERIFY(!check->isChecked());
        // Delete stays locked until the box is ticked, and the faded painting shows this to the
        // user.
        QVERIFY(!dialog->confirmButton()->isEnabled());
        QCOMPARE(dialog->confirmButton()->paintOpacity(), 0.35);
        // A click on the disabled button does nothing.
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QVERIFY(window.deleted.isEmpty());

        if (answer == QLatin1String("cancel")) {
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        } else if (answer == QLatin1String("escape")) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            // Keyboard alone: the box takes Space, the Delete button takes Space too.
            check->setFocus();
            QTest::keyClick(check, Qt::Key_Space);
            QVERIFY(check->isChecked());
            QVERIFY(dialog->confirmButton()->isEnabled());
            QCOMPARE(dialog->confirmButton()->paintOpacity(), 1.0);
            dialog->confirmButton()->setFocus();
            QTest::keyClick(dialog->confirmButton(), Qt::Key_Space);
        }
        // Cancel and Escape must leave everything as it was: the page on top, no id passed to the
        // delete function and no refresh announced.
        if (answer != QLatin1String("confirm")) {
            QTRY_VERIFY(window.screen->deleteDialog() == nullptr);
            QCOMPARE(window.navigator->top(), static_cast<QWidget*>(window.screen));
            QVERIFY(window.deleted.isEmpty());
            QCOMPARE(seedsRefreshNotifier().value(), refreshBefore);
            return;
        }
        // The refresh is expected after a false answer too, since some copies may be gone and the
        // list has to be read again.
        QTRY_COMPARE(seedsRefreshNotifier().value(), refreshBefore + 1);
        QCOMPARE(window.deleted, QStringList{samplePacket().id()});
        // The dialog and the page are closed whatever the answer; a false answer leaves a warning.
        QTRY_COMPARE(window.navigator->depth(), 1);
        const QString warning = QStringLiteral("Deletion may have failed on one of the folders — please check.");
        // Searched from the navigator because the detail page has closed by now; the warning has
        // to outlive it. It must appear exactly when the delete function answered false.
        QCOMPARE(messagesIn(window.navigator).contains(warning), !deleteAnswer);
    }

    void deleteMessageOfAnUntitledSeed()
    {
        // The title of an untitled seed falls back to "Seed", but this question quotes the real,
        // empty label.
        DetailWindow window(packet(QString(), QStringLiteral("2024"), QStringLiteral("x")));
        QTest::mouseClick(window.find("detailDelete"), Qt::LeftButton);
        QCOMPARE(window.screen->deleteDialog()->messageLabel()->text(),
                 QStringLiteral("The seed \"\" will be permanently deleted. This action is irreversible."));
    }

    void decryptOpensThePacketsPage()
    {
        DetailWindow window(samplePacket());
        QTest::mouseClick(window.find("detailDecrypt"), Qt::LeftButton);
        // The cast gives null if some other page is on top, so the next line checks that the right
        // kind of page was opened.
        auto* page = qobject_cast<DecryptScreen*>(window.navigator->top());
        QVERIFY(page != nullptr);
        QVERIFY(page->activePacket().has_value());
        QCOMPARE(page->activePacket()->id(), samplePacket().id());
    }

    void successBanner()
    {
        {
            DetailWindow plain(samplePacket());
            QVERIFY(plain.find<QWidget>("detailBanner") == nullptr);
        }
        // No folder chosen: the banner lists the Documents folder, where the seed was saved.
        {
            // init() removed the preferences, so no folder is chosen here. The Documents folder is
            // shown by its plain name and not by its path.
            DetailWindow fresh(samplePacket(), true);
            QVERIFY(fresh.find<QWidget>("detailBanner") != nullptr);
            const QList<QWidget*> rows = fresh.navigator->findChildren<QWidget*>(QStringLiteral("detailBannerFolder"));
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.first()->accessibleName(), QStringLiteral("Documents"));
        }
        // With folders chosen, each gets its own button to open it: two folders, two buttons.
        Preferences().setStringList(QStringLiteral("storage_selected_paths"),
                                    {QStringLiteral("/media/usb1"), QStringLiteral("/media/usb2")});
        DetailWindow chosen(samplePacket(), true);
        QCOMPARE(chosen.navigator->findChildren<QAbstractButton*>(QStringLiteral("detailBannerOpen")).size(), 2);
        QCOMPARE(chosen.find("detailBannerOpen")->text(), QStringLiteral("Open folder"));
    }

    void accessibleNames()
    {
        DetailWindow window(samplePacket());
        // Asks the accessibility interface, which is what a screen reader uses, so buttons that
        // show just an icon must still have a spoken name.
        const auto nameOf = [&](const char* object) {
            return QAccessible::queryAccessibleInterface(window.find<QWidget>(object))->text(QAccessible::Name);
        };
        QCOMPARE(nameOf("detailBack"), QStringLiteral("Back"));
        QCOMPARE(nameOf("detailDelete"), QStringLiteral("Delete"));
        QCOMPARE(nameOf("detailCopyJson"), QStringLiteral("Copy JSON"));
        QCOMPARE(nameOf("detailDecrypt"), QStringLiteral("Decrypt this seed"));
        QCOMPARE(nameOf("detailExportHtml"), QStringLiteral("Export as HTML"));
        QCOMPARE(nameOf("detailExportPdf"), QStringLiteral("Export as PDF"));
        QCOMPARE(nameOf("detailTechToggle"), QStringLiteral("Technical details"));
    }

    void technicalDetailsToggle()
    {
        DetailWindow window(samplePacket());
        auto* toggle = window.find("detailTechToggle");
        auto* box = window.find<QWidget>("detailTechJson");
        QVERIFY(!box->isVisible());
        // The angle is read while closed and compared relatively, so the test does not depend on
        // the icon's starting position. The change is polled below because the turn may be
        // animated.
        const qreal closed = static_cast<LinkButton*>(toggle)->iconRotation();
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(box->isVisible());
        QVERIFY(toggle->isChecked());
        QTRY_COMPARE(static_cast<LinkButton*>(toggle)->iconRotation(), closed + 180.0);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!box->isVisible());
    }

    void hostilePacketsShowWithoutError()
    {
        // One unbroken run of 10000 letters has no place to wrap, and after it come a line break
        // and right-to-left text. The date and id are shorter than their usual cuts, and the
        // banner is switched on so that it is laid out as well.
        const QString longLabel = QString(10000, QLatin1Char('L')) + QStringLiteral("\nשלום");
        DetailWindow window(packet(longLabel, QStringLiteral("no"), QStringLiteral("ab")), true);
        QCoreApplication::processEvents();
        // The window was sized to 960, and a long label must not force it wider through the
        // minimum width of its contents.
        QVERIFY(window.navigator->width() <= 960);
        QVERIFY(window.find<QWidget>("detailTitle")->width() < 960);
        // Grabbing renders the whole window, so the painting code runs on these texts too.
        QVERIFY(!window.navigator->grab().isNull());
    }
};

// The class has Q_OBJECT and is declared in a source file rather than a header, so the code
// generated by moc is included after it.
QUARVEL_TEST_MAIN(TestSeedDetailScreen)
#include "tst_seed_detail_screen.moc"
