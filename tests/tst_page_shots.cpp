#include "app_theme.h"
#include "l10n/app_strings.h"
#include "screens/decrypt_screen.h"
#include "screens/encrypt_screen.h"
#include "services/theme_notifier.h"
#include "test_support.h"
#include "widgets/bip39_field.h"

#include <QPlainTextEdit>

// Renders both pages into PNG files when QUARVEL_SHOTS names a folder (a visual check under Xvfb); otherwise skips.
class TestPageShots : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shots();
};

void TestPageShots::shots()
{
    const QString out = qEnvironmentVariable("QUARVEL_SHOTS");
    if (out.isEmpty()) {
        QSKIP("QUARVEL_SHOTS not set");
    }
    AppStrings::setLocale(QStringLiteral("en"));
    AppTheme::applyAndFollow(*qApp);
    for (const QSize size : {QSize(960, 680), QSize(1300, 860)}) {
        EncryptScreen encrypt;
        encrypt.resize(size);
        encrypt.show();
        QTest::keyClicks(encrypt.phraseField()->editor(), QStringLiteral("legal winner thank yeer wave ab"));
        QTest::qWait(100);
        encrypt.grab().save(out + QStringLiteral("/encrypt_%1.png").arg(size.width()));
        DecryptScreen decrypt;
        decrypt.resize(size);
        decrypt.show();
        decrypt.pasteField()->setPlainText(QStringLiteral("noise"));
        decrypt.loadPayload();
        QTest::qWait(100);
        decrypt.grab().save(out + QStringLiteral("/decrypt_%1.png").arg(size.width()));
    }
}

QUARVEL_TEST_MAIN(TestPageShots)
#include "tst_page_shots.moc"
