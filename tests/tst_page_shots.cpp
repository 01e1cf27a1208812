/*
 * Takes pictures for the eye: the checks here only wait for a page to reach the state worth
 * saving, and no pixels are compared. One long test goes through two window sizes for the encrypt
 * and decrypt pages, then through three looks for the detail page, its two check dialogs, the seed
 * search and a paused page change. The looks work through state shared by the process (theme
 * flags, notifiers, the transition switch, the selected storage folders), so the order of the
 * steps matters and the theme is set back at the end.
 */
#include "app_theme.h"
#include "l10n/app_strings.h"
#include "screens/decrypt_screen.h"
#include "screens/encrypt_screen.h"
#include "screens/seed_detail_screen.h"
#include "screens/seeds_screen.h"
#include "services/qr_image.h"
#include "services/theme_notifier.h"
#include "storage_fixtures.h"
#include "test_support.h"
#include "widgets/bip39_field.h"
#include "widgets/confirm_dialog.h"
#include "widgets/file_dialogs.h"
#include "widgets/flat_buttons.h"
#include "widgets/navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>

#include <tuple>

// Renders the encrypt and decrypt pages, My Seeds with a search typed, the detail page in each look with its copy check
// and paper check dialogs, and the change from the encrypt page to the detail page half-way through, into PNG files
// when QUARVEL_SHOTS names a folder (a visual check under Xvfb); otherwise skips.
class TestPageShots : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shots();
};

void TestPageShots::shots()
{
    // QPixmap::save makes no folders, so the one named here has to exist beforehand.
    const QString out = qEnvironmentVariable("QUARVEL_SHOTS");
    if (out.isEmpty()) {
        QSKIP("QUARVEL_SHOTS not set");
    }
    AppStrings::setLocale(QStringLiteral("en"));
    AppTheme::applyAndFollow(*qApp);
    // The file names carry the width alone, so the widths must differ: 960 gives encrypt_960.png
    // and 1300 gives encrypt_1300.png.
    for (const QSize size : {QSize(960, 680), QSize(1300, 860)}) {
        EncryptScreen encrypt;
        encrypt.resize(size);
        encrypt.show();
        // Typed key by key, so that the field reacts as it does to a person. The word yeer is not
        // in the BIP-39 English list, and ab is only the start of words such as abandon.
        QTest::keyClicks(encrypt.phraseField()->editor(), QStringLiteral("legal winner thank yeer wave ab"));
        QTest::qWait(100);
        encrypt.grab().save(out + QStringLiteral("/encrypt_%1.png").arg(size.width()));
        DecryptScreen decrypt;
        decrypt.resize(size);
        decrypt.show();
        decrypt.pasteField()->setPlainText(QStringLiteral("noise"));
        // The text is no packet, so the picture shows how the page answers unusable input.
        decrypt.loadPayload();
        QTest::qWait(100);
        decrypt.grab().save(out + QStringLiteral("/decrypt_%1.png").arg(size.width()));
    }
    // The detail page, once its QR code has arrived, in the three looks.
    const SeedPacket packet =
        StorageFixtures::packet(QStringLiteral("Main ledger"), QStringLiteral("2025-03-14T10:22:33.123456Z"),
                                QStringLiteral("1a2b3c4d-5e6f-4a1b-8c9d-0e1f2a3b4c5d"));
    // Dark and pro are two separate switches; the pairing of both is not drawn. The name goes into
    // the file names, as in detail_pro.png.
    for (const auto& [name, dark, pro] :
         {std::tuple{"dark", true, false}, std::tuple{"light", false, false}, std::tuple{"pro", false, true}}) {
        // The flags and the notifiers hold the look separately, so all four are set to agree
        // before a page is built.
        ThemeFlags::setDarkMode(dark);
        ThemeFlags::setProTheme(pro);
        themeNotifier().setValue(dark); // the application's palette follows the notifiers
        proThemeNotifier().setValue(pro);
        SeedDetailScreen detail(packet, false);
        detail.resize(1300, 860);
        detail.show();
        auto* qr = detail.findChild<QrCodeView*>(QStringLiteral("detailQr"));
        QVERIFY(qr != nullptr);
        // The code arrives after show() returns, so this runs the event loop until it is there; a
        // plain check would fail at once.
        QTRY_VERIFY(qr->isEncoded());
        QTest::qWait(100);
        detail.grab().save(out + QStringLiteral("/detail_%1.png").arg(QLatin1String(name)));

        // The verify flows: a damaged copy found, then repaired; a paper backup checked.
        {
            // Declared before the page that reads them: locals are destroyed in reverse order, so
            // the folders outlive it.
            QTemporaryDir e, f, sheets;
            StorageFixtures::selectDirs({e.path(), f.path()});
            SeedsStorage::writeToFiles(packet, {e.path(), f.path()});
            const QString damaged = QDir(SeedsStorage::packetDir(f.path())).filePath(SeedsStorage::filename(packet));
            // Keeps only the first 90 bytes, so the JSON breaks off in the second folder while the
            // first folder still has a whole copy to repair from.
            StorageFixtures::writeFile(damaged, StorageFixtures::readFile(damaged).left(90));
            SeedDetailScreen checked(packet.withSources(e.path(), {e.path(), f.path()}), false);
            checked.resize(1300, 860);
            checked.show();
            // Puts the picture together by hand: the page, the veil over it, then the dialog's own
            // grab in the middle. A box 500 wide on a page 1300 wide starts at (1300 - 500) / 2 =
            // 400.
            const auto shot = [&](ConfirmDialog* dialog, const QString& what) {
                QPixmap page = checked.grab();
                QPainter painter(&page);
                painter.fillRect(page.rect(), AppTheme::dialogVeil());
                const QPixmap box = dialog->grab();
                painter.drawPixmap((page.width() - box.width()) / 2, (page.height() - box.height()) / 2, box);
                // Painting has to be finished before the pixmap is saved.
                painter.end();
                page.save(out + QStringLiteral("/verify_%1_%2.png").arg(what, QLatin1String(name)));
            };
            checked.checkCopies();
            ConfirmDialog* dialog = checked.checkDialog();
            QVERIFY(dialog != nullptr);
            // The dialog is there as soon as checkCopies() returns, but its text changes only when
            // the check is done, hence a plain check above and a polled one here.
            QTRY_VERIFY(dialog->messageLabel()->text().contains(QStringLiteral("problem")));
            QTest::qWait(50);
            shot(dialog, QStringLiteral("copies"));
            // The repair goes on in the same dialog, so the pointer stays in use and only the
            // message changes.
            dialog->confirmButton()->click();
            QTRY_VERIFY(dialog->messageLabel()->text().contains(QStringLiteral("Every copy is whole")));
            QTest::qWait(50);
            shot(dialog, QStringLiteral("repaired"));
            dialog->reject();
            // The page lets go of the dialog once events have run. The old pointer is not used
            // after this.
            QTRY_VERIFY(checked.checkDialog() == nullptr);

            const QString photo = sheets.filePath(QStringLiteral("sheet.png"));
            QVERIFY(QImage::fromData(QrImage::png(packet.toJsonString(), 600)).save(photo));
            FileDialogs dialogs;
            // Answers in place of a file picker, which would wait for a person. The path is
            // captured by value, so the copy kept by the page does not depend on this local.
            dialogs.chooseFile = [photo](QWidget*, const QString&, const QString&) { return photo; };
            checked.setFileDialogs(dialogs);
            checked.checkPaperBackup();
            QVERIFY(checked.paperDialog() != nullptr);
            QTRY_VERIFY(checked.paperDialog()->messageLabel()->text().contains(QStringLiteral("this seed")));
            QTest::qWait(50);
            shot(checked.paperDialog(), QStringLiteral("paper"));
            checked.paperDialog()->reject();
            QTRY_VERIFY(checked.paperDialog() == nullptr);
        }

        // My Seeds with a search typed: the field's clear button.
        SeedsScreen seeds;
        seeds.resize(960, 680);
        seeds.show();
        QVERIFY(QTest::qWaitForWindowExposed(&seeds));
        auto* search = seeds.findChild<QLineEdit*>(QStringLiteral("seedsSearch"));
        QVERIFY(search != nullptr);
        QTest::keyClicks(search, QStringLiteral("ledger"));
        QTest::qWait(400); // the clear button fades in
        seeds.grab().save(out + QStringLiteral("/seeds_search_%1.png").arg(QLatin1String(name)));

        // Half-way through the page change, from pictures painted in bands (the encrypt page's prepared ahead).
        Navigator::setTransitionsEnabled(true);
        auto* from = new EncryptScreen;
        Navigator navigator(from);
        navigator.resize(1300, 860);
        navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&navigator));
        navigator.prepareLeaving();
        // The picture of the leaving page has to be ready before replaceTop(), or the change would
        // not start from the prepared one.
        QTRY_VERIFY(navigator.hasPreparedPicture());
        navigator.replaceTop(new SeedDetailScreen(packet, true));
        QTRY_VERIFY(navigator.transition() != nullptr &&
                    navigator.transition()->state() == QAbstractAnimation::Running);
        // Paused first, as a running animation would move on from the time set next before the
        // picture is taken.
        navigator.transition()->pause();
        navigator.transition()->setCurrentTime(60);
        QCoreApplication::processEvents();
        navigator.grab().save(out + QStringLiteral("/transition_%1.png").arg(QLatin1String(name)));
        // The switch is static, so it is turned off again before the next look builds its pages.
        Navigator::setTransitionsEnabled(false);
    }
    // The last look was pro without dark; this leaves the shared state dark without pro.
    ThemeFlags::setDarkMode(true);
    ThemeFlags::setProTheme(false);
    themeNotifier().setValue(true);
    proThemeNotifier().setValue(false);
}

QUARVEL_TEST_MAIN(TestPageShots)
#include "tst_page_shots.moc"
