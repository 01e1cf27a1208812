// The bundled fonts: each is stored uncompressed, so it registers straight from the program's memory, and registers
// under the family the interface asks for.

#include "test_support.h"
#include "widgets/embedded_font.h"

#include <QFontDatabase>
#include <QResource>

class TestEmbeddedFont : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bundledFontsRegisterInPlace_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("family");
        QTest::newRow("regular") << QStringLiteral(":/assets/fonts/JetBrainsMono-Regular.ttf")
                                 << QStringLiteral("JetBrains Mono");
        QTest::newRow("bold") << QStringLiteral(":/assets/fonts/JetBrainsMono-Bold.ttf")
                              << QStringLiteral("JetBrains Mono");
    }

    void bundledFontsRegisterInPlace()
    {
        QFETCH(QString, path);
        QFETCH(QString, family);
        const QResource resource(path);
        QVERIFY(resource.isValid());
        // A compressed font would still work, read into memory in full: keep them stored as they are.
        QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
        const int id = addEmbeddedFont(path);
        QVERIFY(id >= 0);
        QCOMPARE(QFontDatabase::applicationFontFamilies(id).value(0), family);
    }

    void missingResourceIsRefused() { QCOMPARE(addEmbeddedFont(QStringLiteral(":/assets/fonts/none.ttf")), -1); }
};

QUARVEL_TEST_MAIN(TestEmbeddedFont)
#include "tst_embedded_font.moc"
