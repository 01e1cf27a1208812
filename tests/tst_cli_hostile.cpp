// quarvel-cli given hostile input on every channel: packet text on standard input or in a file, secrets from a file
// descriptor, import files, ids and paths on the command line. Whatever the bytes, the tool ends with 0, 1 or 2 (never
// a signal, never a hang), never prints a secret it was given, and writes nothing outside the storage folder and its
// own preferences and secure store.

#include "cli_support.h"
#include "services/seeds_storage.h"
#include "test_support.h"

#include <QDirIterator>
#include <QRandomGenerator>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>

namespace {

// Present in every secret handed to the tool, and in the stored packet's phrase: it must never come back out.
const QByteArray kPasswordMark = QByteArrayLiteral("PWMARK-7f3a9c");
const QByteArray kPhraseMark = QByteArrayLiteral("PHRASEMARK-2b8e41");
// No row gives the tool this password: each password sent is empty or starts with kPasswordMark.
// The stored phrase therefore has no reason to appear on any output.
const QString kStoredPassword = QStringLiteral("the stored seed's password");
// Guards the test run itself: a tool that hangs is killed and reported, however slow the machine.
constexpr int kHangLimitMs = 120000;
// One round adds ten rows: six for packets, secrets and imports, three for random ids and one for
// locations. Sixteen rounds make 160 rows, each one a process start and two snapshots.
constexpr int kRandomCasesPerChannel = 16;
// Fixed so that a row draws the same kind and size on each run. A draw added or removed in
// anyInput_data shifts what the rows after it get.
constexpr quint32 kSeed = 0x51a7e;

// The defaults stand for a run that never started. When a pipe cannot be made, runRaw returns
// them, and anyInput fails on exited instead of taking the run for a success.
struct RawRun
{
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    bool hung = false;
    QByteArray out;
    QByteArray err;
};

// Runs quarvel-cli with argv bytes exactly as given (invalid UTF-8 included), input on standard input and, when given,
// fd3 readable on descriptor 3; both are fed while the outputs are read, so huge inputs cannot dead-lock.
RawRun runRaw(const QByteArrayList& args, const QByteArray& input, const std::optional<QByteArray>& fd3,
              const QString& cwd)
{
    int in[2], out[2], err[2], extra[2] = {-1, -1};
    // O_CLOEXEC makes the tool lose the test's own pipe ends at exec, while the copies made by
    // dup2 stay open. If the tool kept in[1], it would hold its own standard input open and never
    // see its end.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) || (fd3 && pipe2(extra, O_CLOEXEC))) {
        return {};
    }
    const QByteArray program = QFile::encodeName(qEnvironmentVariable("QUARVEL_CLI"));
    const QByteArray dir = QFile::encodeName(cwd);
    // Built before fork, so the child allocates nothing between fork and exec. The pointers borrow
    // from program and args, which must stay unchanged until execv, and a NUL inside an argument
    // would end it there.
    std::vector<const char*> argv{program.constData()};
    for (const QByteArray& a : args) {
        argv.push_back(a.constData());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid(); // never the terminal of whoever runs the tests
        // An ignored signal stays ignored across exec, and initTestCase ignores SIGPIPE in this
        // process. Without the reset the tool would start with a setting that its users do not
        // have.
        signal(SIGPIPE, SIG_DFL);
        if (chdir(dir.constData()) != 0) {
            // _exit skips the exit handlers and buffered output that the child copied from the
            // test process. Both 126 here and 127 after a failed execv lie above 2, so anyInput
            // reports them as bad exit codes.
            _exit(126);
        }
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (extra[0] >= 0) {
            // Must come after the copy to 0: pipes take the lowest free numbers, so in[0] may
            // itself be descriptor 3 and is overwritten here.
            dup2(extra[0], 3);
        }
        execv(program.constData(), const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    // The parent has to drop the child's ends. With out[1] or err[1] still open here, read would
    // never report the end of the output and the loop would run into the time limit; with in[0]
    // open, a write after the tool has gone would not fail with EPIPE.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (extra[0] >= 0) {
        close(extra[0]);
    }
    RawRun run;
    // One input on its way to the tool: at counts the bytes already written, and fd becomes -1
    // once the input is finished and closed.
    struct Feed
    {
        int fd;
        QByteArray bytes;
        qsizetype at = 0;
    };
    // Standard input is always feeds[0], and feeds[1] exists only when fd3 was given. The clean-up
    // after the loop relies on this order.
    std::vector<Feed> feeds{{in[1], input}};
    if (fd3) {
        feeds.push_back({extra[1], *fd3});
    }
    for (Feed& f : feeds) {
        // A blocking write of more than the pipe holds would stop this loop from reading, while
        // the tool could be stuck on a full output pipe. Non-blocking, write takes what fits and
        // the rest waits for the next POLLOUT.
        fcntl(f.fd, F_SETFL, O_NONBLOCK);
        // There is nothing to write, so closing now is what gives the tool its end of input.
        if (f.bytes.isEmpty()) {
            close(f.fd);
            f.fd = -1;
        }
    }
    int outFd = out[0];
    int errFd = err[0];
    const auto started = std::chrono::steady_clock::now();
    // Only the two outputs decide when the loop ends. A tool that exits without reading its input
    // closes them, and unfinished feeds are dropped below.
    while (outFd >= 0 || errFd >= 0) {
        if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(kHangLimitMs)) {
            // The break leads to the same waitpid as a normal end, so the killed process is still
            // collected. Its signal is then SIGKILL, which is why anyInput looks at hung first.
            kill(pid, SIGKILL);
            run.hung = true;
            break;
        }
        std::vector<pollfd> polls;
        for (int fd : {outFd, errFd}) {
            if (fd >= 0) {
                polls.push_back({fd, POLLIN, 0});
            }
        }
        for (const Feed& f : feeds) {
            if (f.fd >= 0) {
                polls.push_back({f.fd, POLLOUT, 0});
            }
        }
        // The one second timeout brings a silent tool back to the time check above. A timeout (0)
        // and an interrupted call (-1) are treated alike.
        if (poll(polls.data(), polls.size(), 1000) <= 0) {
            continue;
        }
        for (const pollfd& p : polls) {
            // Any event is acted on, not just the ones asked for: poll also reports POLLHUP and
            // POLLERR, and the read or write that follows turns them into end of file or EPIPE.
            if (p.revents == 0) {
                continue;
            }
            if (p.fd == outFd || p.fd == errFd) {
                char buffer[65536];
                const ssize_t n = read(p.fd, buffer, sizeof buffer);
                if (n <= 0) {
                    close(p.fd);
                    (p.fd == outFd ? outFd : errFd) = -1;
                } else {
                    (p.fd == outFd ? run.out : run.err).append(buffer, n);
                }
                continue;
            }
            // polls leaves out closed descriptors, so its positions do not match those in feeds
            // and the feed is found by its descriptor.
            for (Feed& f : feeds) {
                if (f.fd != p.fd) {
                    continue;
                }
                const ssize_t n = write(f.fd, f.bytes.constData() + f.at, size_t(f.bytes.size() - f.at));
                if (n > 0) {
                    f.at += n;
                }
                // Done, or the tool stopped reading (EPIPE): either way this input ends here.
                if (f.at == f.bytes.size() || (n < 0 && errno != EAGAIN)) {
                    close(f.fd);
                    f.fd = -1;
                }
            }
        }
    }
    // Closing the feeds before waitpid gives a tool that is still reading an end of input, so it
    // does not wait for bytes that will not come.
    for (int fd : {outFd, errFd, feeds[0].fd, feeds.size() > 1 ? feeds[1].fd : -1}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exited = WIFEXITED(status);
    // A process ended by a signal has no exit code, so -1 is kept, which is outside the accepted 0
    // to 2.
    run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

// What is remembered of one path, so that two snapshots can be compared by sameEntry.
struct Entry
{
    char type; // f file, d folder, l link, o other
    qint64 size;
    qint64 changed;
    QByteArray content; // small files only, to see a rewrite of the same size
};

// Everything under root (hidden entries included), by path relative to root.
QMap<QString, Entry> snapshot(const QString& root)
{
    QMap<QString, Entry> out;
    // QDir::System is needed to list broken links, sockets and the like. Links to folders are
    // listed but not entered, since FollowSymlinks is not set, so a link cannot lead the walk out
    // of root or into a loop.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // The link test comes first because isDir and isFile look at the target: a link to a
        // folder would otherwise be recorded as 'd', and sameEntry compares folders by type only.
        Entry e{info.isSymLink() ? 'l'
                : info.isDir()   ? 'd'
                : info.isFile()  ? 'f'
                                 : 'o',
                info.size(),
                info.lastModified().toMSecsSinceEpoch(),
                {}};
        // Files of 4096 bytes or more are compared by size and time alone, which keeps the two
        // snapshots taken for each row cheap.
        if (e.type == 'f' && e.size < 4096) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                e.content = file.readAll();
            }
        }
        out.insert(base.relativeFilePath(path), e);
    }
    return out;
}

bool sameEntry(const Entry& a, const Entry& b)
{
    // Size and time are ignored for folders, because creating or deleting a file inside changes
    // them. The file itself shows up as its own entry, and whether it is allowed is decided there.
    return a.type == b.type &&
           (a.type == 'd' || (a.size == b.size && a.changed == b.changed && a.content == b.content));
}

// Bytes of several kinds: anything, printable text, text with control characters and broken UTF-8, and a valid text
// with a few bytes changed (mutated).
QByteArray randomBytes(QRandomGenerator& rng, const QByteArray& valid)
{
    const int kind = int(rng.bounded(4));
    // Kinds 0 to 2 get a size of 0 to 599, so empty input can occur too. Kind 3 starts from valid
    // and does not use size.
    const int size = int(rng.bounded(kind == 3 ? 1 : 600));
    QByteArray bytes;
    switch (kind) {
    case 0:
        for (int i = 0; i < size; ++i) {
            bytes.append(char(rng.bounded(256)));
        }
        break;
    case 1:
        for (int i = 0; i < size; ++i) {
            // bounded(0x5f) gives 0 to 0x5e, so the characters run from 0x20 (space) to 0x7e (~).
            bytes.append(char(0x20 + rng.bounded(0x5f)));
        }
        break;
    case 2: {
        // "\xc3" and "\xa9" are broken UTF-8 alone but form one valid letter when drawn in that
        // order; "\xed\xa0\x80" is an encoded surrogate, "\x1b[2J" clears a terminal and
        // "\xe2\x80\xae" reverses text direction. The NUL needs the length constructor, as a plain
        // "\0" literal would become an empty piece.
        static const QByteArrayList pieces{
            "\xc3", "\xa9", "\xff", "\xed\xa0\x80", "\n",    "\r\n",    QByteArray(1, '\0'), "{",
            "}",    "\"",   ":",    "QVv1:",        "QVv2:", "\x1b[2J", "\xe2\x80\xae",      "a"};
        for (int i = 0; i < size / 4; ++i) {
            bytes += pieces[int(rng.bounded(pieces.size()))];
        }
        break;
    }
    default:
        bytes = valid;
        // Between one and four bytes are overwritten. The same position or the same value may be
        // drawn, so the result can equal valid, and an empty valid stays empty.
        for (int flips = 1 + int(rng.bounded(4)); flips > 0 && !bytes.isEmpty(); --flips) {
            bytes[int(rng.bounded(bytes.size()))] = char(rng.bounded(256));
        }
        break;
    }
    return bytes;
}

QByteArray secretBytes(QRandomGenerator& rng, const QByteArray& valid)
{
    // The mark goes in front so that a reader stopping at the first line end or NUL has still
    // taken it in.
    return kPasswordMark + randomBytes(rng, valid);
}

} // namespace

// Runs one table-driven test: initTestCase prepares the folders and one stored packet,
// anyInput_data builds the rows from that packet, and anyInput runs the tool once per row and
// compares the home folder before and after. Storage and preferences are not reset between rows,
// so what one row imports, deletes or selects is still there for the next.
class TestCliHostile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void anyInput_data();
    void anyInput();

private:
    // The root of both snapshots. The storage folder, the working folder and the victim file all
    // lie below it, so a change to any of them is seen.
    QString m_home;
    QString m_storage;
    QString m_work;
    QString m_victim;
    std::optional<SeedPacket> m_stored;
    QByteArray m_exportText;
};

void TestCliHostile::initTestCase()
{
    // The test writes into the tool's standard input after the tool may have gone.
    signal(SIGPIPE, SIG_IGN);
    // execv hands the tool this process's environment, so both work with the same home folder.
    m_home = QDir::homePath();
    m_storage = QDir(m_home).filePath(QStringLiteral("store"));
    m_work = QDir(m_home).filePath(QStringLiteral("work"));
    m_victim = QDir(m_home).filePath(QStringLiteral("outside/victim.json"));
    QVERIFY(QDir().mkpath(m_storage) && QDir().mkpath(m_work) && QDir().mkpath(QFileInfo(m_victim).path()));
    QFile victim(m_victim);
    QVERIFY(victim.open(QIODevice::WriteOnly));
    // Short enough for snapshot to keep its content, so even a rewrite with the same size and time
    // would be noticed.
    victim.write("{\"not\":\"yours\"}");
    victim.close();
    m_stored = CliSupport::fastPacket(QString::fromLatin1(kPhraseMark) + QStringLiteral(" abandon ability able"),
                                      kStoredPassword);
    SeedsStorage::writeToFiles(*m_stored, {m_storage});
    // The import rows mutate this one-element array, so that many of them stay close to a
    // well-formed export.
    m_exportText = "[" + m_stored->toJsonString().toUtf8() + "]";
}

void TestCliHostile::anyInput_data()
{
    QTest::addColumn<QByteArrayList>("args"); // "{S}" the storage folder, "{F}" the input file, "{ID}", "{V}"
    QTest::addColumn<QByteArray>("input");
    // Separates a descriptor 3 that is open but empty from one that was not given at all; an empty
    // fd3 column alone could not tell them apart.
    QTest::addColumn<bool>("hasFd3");
    QTest::addColumn<QByteArray>("fd3");
    QTest::addColumn<QByteArray>("file");

    const QByteArray packet = m_stored->toJsonString().toUtf8();
    const QByteArray none;
    QRandomGenerator rng(kSeed);
    for (int k = 0; k < kRandomCasesPerChannel; ++k) {
        // Used for both inspect rows, so the same bytes reach the tool once through standard input
        // and once through a file.
        const QByteArray r = randomBytes(rng, packet);
        QTest::addRow("inspect stdin %d", k) << QByteArrayList{"inspect"} << r << false << none << none;
        QTest::addRow("inspect file %d", k) << QByteArrayList{"inspect", "{F}"} << none << false << none << r;
        QTest::addRow("decrypt stdin packet %d", k)
            << QByteArrayList{"--dir", "{S}", "decrypt", "-", "--password-fd", "3"} << randomBytes(rng, packet) << true
            << secretBytes(rng, packet) << none;
        QTest::addRow("decrypt stored, password fd %d", k)
            << QByteArrayList{"--dir", "{S}", "decrypt", "{ID}", "--password-fd", "3"} << none << true
            << secretBytes(rng, packet) << none;
        QTest::addRow("decrypt file, password stdin %d", k)
            << QByteArrayList{"--dir", "{S}", "decrypt", "{F}"} << secretBytes(rng, packet) << false << none
            << randomBytes(rng, packet);
        QTest::addRow("import file %d", k) << QByteArrayList{"--dir", "{S}", "import", "{F}"} << none << false << none
                                           << randomBytes(rng, m_exportText);
        // A command-line argument ends at its first NUL, which would cut the id short, so NULs
        // become 'x'.
        const QByteArray id = randomBytes(rng, m_stored->id().toUtf8()).replace('\0', 'x');
        for (const char* command : {"show", "delete", "backup"}) {
            QByteArrayList args{"--dir", "{S}", command, id};
            if (qstrcmp(command, "backup") == 0) {
                args << "--html";
            }
            QTest::addRow("%s random id %d", command, k) << args << none << false << none << none;
        }
        QTest::addRow("locations random path %d", k)
            << QByteArrayList{"locations", k % 2 ? "select" : "add", id} << none << false << none << none;
    }
    // Sealing derives a real key: a few random phrases and passwords only.
    for (int k = 0; k < 6; ++k) {
        QTest::addRow("encrypt fd and stdin %d", k)
            << QByteArrayList{"--dir", "{S}", "encrypt", "--save", "--phrase-fd", "3"} << secretBytes(rng, packet)
            << true << kPhraseMark + randomBytes(rng, packet) << none;
    }

    // Ids and paths that try to leave the storage folder, or break the terminal.
    const QByteArrayList hostileIds{"../x",     "../../outside/victim.json",
                                    "{V}",      "/etc/passwd",
                                    "..",       ".",
                                    "a/b\\c",   "\xff\xfe\xfd",
                                    "x\ny\rz",  "\x1b]0;title\x07",
                                    "--help=x", QByteArray(100000, 'i'),
                                    ""};
    // Thirteen ids with four commands make 52 rows. The id of 100000 bytes stays below Linux's
    // limit of 128 KiB for one argument; a longer one would make execv fail, and the row would
    // report 127 without the tool having run.
    for (const QByteArray& id : hostileIds) {
        for (const char* command : {"show", "delete", "decrypt"}) {
            // Row names use the hex of the first 12 bytes, so "../x" becomes 2e2e2f78 and no
            // control characters reach the test report. The list has six arguments: decrypt keeps
            // all of them, while show and delete keep four and so lose --password-fd 3.
            QTest::addRow("%s id %s", command, id.left(12).toHex().constData())
                << QByteArrayList{"--dir", "{S}", command, id, "--password-fd", "3"}.mid(
                       0, qstrcmp(command, "decrypt") == 0 ? 6 : 4)
                << none << true << kPasswordMark << none;
        }
        QTest::addRow("backup id %s", id.left(12).toHex().constData())
            << QByteArrayList{"--dir", "{S}", "backup", id, "--pdf"} << none << false << none << none;
    }

    // Secret descriptors that are closed, empty, end early, or are not for reading.
    const QByteArrayList decryptStored{"--dir", "{S}", "decrypt", "{ID}", "--password-fd"};
    // runRaw closes an empty feed at once, so the tool's first read on descriptor 3 is already the
    // end.
    QTest::newRow("password fd empty") << (decryptStored + QByteArrayList{"3"}) << none << true << none << none;
    QTest::newRow("password fd not open") << (decryptStored + QByteArrayList{"99"}) << none << false << none << none;
    QTest::newRow("password fd negative") << (decryptStored + QByteArrayList{"-1"}) << none << false << none << none;
    // Descriptor 1 is the writing end of a pipe here, so it is open but a read from it fails.
    QTest::newRow("password fd is stdout") << (decryptStored + QByteArrayList{"1"}) << none << false << none << none;
    // 200013 bytes without a line end, more than a Linux pipe holds by default, so the password
    // cannot arrive in a single read.
    QTest::newRow("password fd huge line")
        << (decryptStored + QByteArrayList{"3"}) << none << true << kPasswordMark + QByteArray(200000, 'p') << none;
    // The length 4 is needed: without it the constructor would stop at the first NUL and the row
    // would add nothing to the mark.
    QTest::newRow("password with NUL") << (decryptStored + QByteArrayList{"3"}) << none << true
                                       << kPasswordMark + QByteArray("\0\0x\n", 4) << none;
    // "\xc3" must be followed by a byte from 0x80 to 0xbf, which 0x28 is not, and "\xff" does not
    // occur in UTF-8 at all.
    QTest::newRow("password not UTF-8") << (decryptStored + QByteArrayList{"3"}) << none << true
                                        << kPasswordMark + "\xc3\x28\xff\n"
                                        << none;
    // The password is supplied and only the phrase is missing; the next row is the reverse.
    QTest::newRow("encrypt phrase fd closes early")
        << QByteArrayList{"--dir", "{S}", "encrypt", "--save", "--phrase-fd", "3"} << kPasswordMark + "longenough\n"
        << true << none << none;
    QTest::newRow("encrypt password missing") << QByteArrayList{"--dir", "{S}", "encrypt", "--save", "--phrase-fd", "3"}
                                              << none << true << kPhraseMark + " abandon\n"
                                              << none;
    QTest::newRow("encrypt hostile label")
        << QByteArrayList{"--dir",       "{S}", "encrypt", "--save", "--label", "../../outside/x/../../../etc/pwn",
                          "--phrase-fd", "3"}
        << kPasswordMark + "-long-password\n"
        << true << kPhraseMark + " abandon ability\n"
        << none;
    // "{V}" is an existing file, so the storage folder cannot be created or entered under that
    // name, and the snapshots show whether the file was altered.
    QTest::newRow("encrypt into a file named as storage")
        << QByteArrayList{"--dir", "{V}", "encrypt", "--save", "--phrase-fd", "3"} << kPasswordMark + "-long\n"
        << true << kPhraseMark + " abandon\n"
        << none;

    // Whole inputs: huge, NUL bytes, a packet in a tagged form cut short, an import of packets with hostile fields.
    QTest::newRow("inspect huge stdin") << QByteArrayList{"inspect"} << QByteArray(17 * 1024 * 1024, '{') << false
                                        << none << none;
    QTest::newRow("inspect NUL bytes") << QByteArrayList{"inspect"} << QByteArray(packet).insert(10, '\0') << false
                                       << none << none;
    QTest::newRow("inspect tag only") << QByteArrayList{"inspect"} << QByteArray("QVv2:") << false << none << none;
    QTest::newRow("inspect a folder") << QByteArrayList{"inspect", "{S}"} << none << false << none << none;
    QTest::newRow("import a folder") << QByteArrayList{"--dir", "{S}", "import", "{S}"} << none << false << none
                                     << none;
    // A copy, since packet must stay intact. replace does nothing when it finds no match, so the
    // label and time below have to be the ones CliSupport::fastPacket puts in the packet;
    // otherwise the row silently loses those fields.
    QByteArray hostilePacket = packet;
    hostilePacket.replace(m_stored->id().toUtf8(), "../../outside/pwn");
    hostilePacket.replace("cli test", "../../../../tmp/pwn\\..\\x");
    hostilePacket.replace("2024-05-01T12:34:56.789Z", "2024/../../../../x/y/z/12:34");
    QTest::newRow("import hostile fields")
        << QByteArrayList{"--dir", "{S}", "import", "{F}"} << none << false << none << hostilePacket;
    // Depends on the row before it, which offers a packet with this id for import. Run alone, it
    // only asks for an id that was never offered.
    QTest::newRow("backup hostile fields")
        << QByteArrayList{"--dir", "{S}", "backup", "../../outside/pwn", "--html"} << none << false << none << none;
}

void TestCliHostile::anyInput()
{
    QFETCH(QByteArrayList, args);
    QFETCH(QByteArray, input);
    QFETCH(bool, hasFd3);
    QFETCH(QByteArray, fd3);
    QFETCH(QByteArray, file);

    const QString inputFile = QDir(m_work).filePath(QStringLiteral("input.bin"));
    {
        // The block closes and so flushes the file before the tool starts. It is written for every
        // row, even when empty, so "{F}" always exists, and before the first snapshot, so the
        // test's own write is not counted as a change.
        QFile f(inputFile);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(file);
    }
    for (QByteArray& a : args) {
        a.replace("{S}", QFile::encodeName(m_storage));
        a.replace("{F}", QFile::encodeName(inputFile));
        a.replace("{ID}", m_stored->id().toUtf8());
        a.replace("{V}", QFile::encodeName(m_victim));
    }

    const QMap<QString, Entry> before = snapshot(m_home);
    const RawRun run = runRaw(args, input, hasFd3 ? std::optional<QByteArray>(fd3) : std::nullopt, m_work);
    const QMap<QString, Entry> after = snapshot(m_home);

    // The order of these checks matters for the message: a hung tool was also ended by a signal,
    // and one ended by a signal also has the exit code -1.
    QVERIFY2(!run.hung, "the tool hung");
    QVERIFY2(run.exited, qPrintable(QStringLiteral("ended by signal %1").arg(run.signal)));
    QVERIFY2(run.exitCode >= 0 && run.exitCode <= 2, qPrintable(QStringLiteral("exit code %1").arg(run.exitCode)));
    for (const QByteArray& mark : {kPasswordMark, kPhraseMark}) {
        QVERIFY2(!run.out.contains(mark) && !run.err.contains(mark), "a secret was printed");
    }

    // Written only: the packet folder of the storage folder, the tool's preferences and secure store, and the input
    // file of this test (Qt's font cache may appear under the cache folder when a sheet is drawn).
    const QStringList allowed{
        QDir(m_home).relativeFilePath(SeedsStorage::packetDir(m_storage)) + QLatin1Char('/'),
        QDir(m_home).relativeFilePath(QFileInfo(Paths::preferencesFile()).path()) + QLatin1Char('/'),
        QDir(m_home).relativeFilePath(QFileInfo(Paths::secureStoreFile()).path()) + QLatin1Char('/'),
        QStringLiteral(".cache/")};
    // A folder on the way to one of them may be created too.
    const auto isAllowed = [&](const QString& path) {
        // The added slash lets a folder match its own prefix (".cache" becomes ".cache/") and
        // keeps a sibling whose name merely begins the same from matching.
        const QString folder = path + QLatin1Char('/');
        // Only folders that are new count. With an allowed prefix "a/b/", a new folder "a" passes
        // because the prefix starts with "a/", but a new file "a" does not. For a deleted path,
        // value gives an empty Entry whose type is not 'd'.
        const bool madeOnTheWay = after.value(path).type == 'd' && !before.contains(path);
        return std::any_of(allowed.begin(), allowed.end(), [&](const QString& prefix) {
            return folder.startsWith(prefix) || (madeOnTheWay && prefix.startsWith(folder));
        });
    };
    // Both key sets are needed: a deleted path is only in before, a created one only in after.
    QSet<QString> paths(before.keyBegin(), before.keyEnd());
    for (auto it = after.keyBegin(); it != after.keyEnd(); ++it) {
        paths.insert(*it);
    }
    for (const QString& path : std::as_const(paths)) {
        if (isAllowed(path) ||
            (before.contains(path) && after.contains(path) && sameEntry(before[path], after[path]))) {
            continue;
        }
        // QFAIL leaves the function, so only the first offending path is named, and which one that
        // is can vary because a QSet has no fixed order.
        QFAIL(qPrintable(QStringLiteral("changed outside the storage folders: %1").arg(path)));
    }
}

QUARVEL_TEST_MAIN(TestCliHostile)
#include "tst_cli_hostile.moc"
