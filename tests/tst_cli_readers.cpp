// The command-line tool's readers called as plain functions (as the fuzz targets call them): every input gives a
// packet, a line or one of the named errors, never anything else.

#include "cli/cli_io.h"
#include "cli/cli_packets.h"
#include "cli_support.h"
#include "models/packet_errors.h"
#include "test_support.h"

#include <QTemporaryFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

// One value for each way packetFromBytes is allowed to end, so a data row names its expected
// ending and a single comparison covers success and failure alike.
enum class Outcome { Packet, InputError, FormatError, TypeError };

// Only the three named exception types are caught. Anything else escapes into the test run instead
// of being folded into an outcome.
Outcome readOutcome(const QByteArray& bytes)
{
    try {
        CliPackets::packetFromBytes(bytes);
        return Outcome::Packet;
    } catch (const CliInputError&) {
        return Outcome::InputError;
    } catch (const PacketFormatError&) {
        return Outcome::FormatError;
    } catch (const PacketTypeError&) {
        return Outcome::TypeError;
    }
}

// The bytes readable on a descriptor of a file of their own, for readLine.
class FdInput
{
public:
    explicit FdInput(const QByteArray& bytes)
    {
        // The second descriptor is opened only after the bytes are flushed, since it would not see
        // what still sits in the QTemporaryFile buffer. If a step fails, m_fd stays -1, which
        // secretLines checks before it reads.
        if (m_file.open() && m_file.write(bytes) == bytes.size() && m_file.flush()) {
            m_fd = ::open(QFile::encodeName(m_file.fileName()).constData(), O_RDONLY | O_CLOEXEC);
        }
    }
    ~FdInput()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor a second time.
    FdInput(const FdInput&) = delete;
    FdInput& operator=(const FdInput&) = delete;
    int fd() const { return m_fd; }

private:
    QTemporaryFile m_file;
    int m_fd = -1;
};

} // namespace

// Lets Outcome travel inside a QVariant, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(Outcome)

class TestCliReaders : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void packetFromBytes_data();
    void packetFromBytes();
    void secretLines_data();
    void secretLines();
};

void TestCliReaders::packetFromBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Outcome>("outcome");
    const QByteArray packet =
        CliSupport::fastPacket(QStringLiteral("abandon ability"), QStringLiteral("password")).toJsonString().toUtf8();
    QTest::newRow("packet") << packet << Outcome::Packet;
    // The rows that change bytes work on a temporary copy, so packet stays whole for the rows
    // after them.
    QTest::newRow("packet over lines") << QByteArray(packet).replace(",", ",\r\n  ") << Outcome::Packet;
    // The byte 0xff cannot occur in UTF-8, so the input is refused as text. The rows below are
    // readable text that is no packet, hence FormatError.
    QTest::newRow("not UTF-8") << QByteArray(packet).replace("cli test", "cli \xff test") << Outcome::InputError;
    QTest::newRow("empty") << QByteArray() << Outcome::FormatError;
    QTest::newRow("NUL inside") << QByteArray(packet).insert(1, '\0') << Outcome::FormatError;
    QTest::newRow("cut short") << packet.left(packet.size() / 2) << Outcome::FormatError;
    QTest::newRow("tag only") << QByteArray("QVv2:") << Outcome::FormatError;
    // Still well-formed JSON: only the type of one value is wrong, which has an outcome of its
    // own.
    QTest::newRow("a number where text belongs")
        << QByteArray(packet).replace("\"cli test\"", "12") << Outcome::TypeError;
}

void TestCliReaders::packetFromBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Outcome, outcome);
    QCOMPARE(readOutcome(bytes), outcome);
}

void TestCliReaders::secretLines_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("one line") << QByteArray("secret\nrest") << false << QByteArray("secret");
    QTest::newRow("CRLF") << QByteArray("secret\r\n") << false << QByteArray("secret");
    QTest::newRow("no line end") << QByteArray("secret") << false << QByteArray("secret");
    // An empty line is an answer, the empty secret, while input that ends before any byte is an
    // error.
    QTest::newRow("empty line") << QByteArray("\n") << false << QByteArray();
    QTest::newRow("closed at once") << QByteArray() << true << QByteArray();
    // Neither limit row has a line end: kMaxLineBytes bytes are accepted, one more is refused.
    QTest::newRow("over the limit") << QByteArray(CliIo::kMaxLineBytes + 1, 'x') << true << QByteArray();
    QTest::newRow("at the limit") << QByteArray(CliIo::kMaxLineBytes, 'x') << false
                                  << QByteArray(CliIo::kMaxLineBytes, 'x');
    // 0xc3 opens a two-byte sequence and 0x28 cannot continue it.
    QTest::newRow("not UTF-8") << QByteArray("\xc3\x28\n") << true << QByteArray();
}

void TestCliReaders::secretLines()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, fails);
    QFETCH(QByteArray, line);
    const FdInput in(input);
    QVERIFY(in.fd() >= 0);
    try {
        const QString read = CliIo::readSecretFromFd(in.fd(), QStringLiteral("password"));
        // Reached only when nothing was thrown, so a row that expects a failure stops here.
        QVERIFY(!fails);
        QCOMPARE(read.toUtf8(), line);
    } catch (const CliInputError& e) {
        QVERIFY2(fails, e.what());
        QVERIFY(!QByteArray(e.what()).contains("secret"));
    }
}

QUARVEL_TEST_MAIN(TestCliReaders)
#include "tst_cli_readers.moc"
