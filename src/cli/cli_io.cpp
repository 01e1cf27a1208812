/*
 * Reads command input, asks for secrets, writes results and splits command lines into options and
 * positional arguments. A secret travels as bytes from readLine through decodeText into a QString,
 * and the byte buffer is wiped on the way out. Unusable input surfaces as CliInputError with a
 * translated text, which names the source but not its content. While echo is off, the terminal
 * prompt shares its state with a signal handler through globals, so the order in which they are
 * set and cleared matters.
 */
#include "cli/cli_io.h"

#include "l10n/app_strings.h"

#include "crypto/seed_crypto.h"
#include "models/packet_codecs.h"
#include "platform/atomic_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal state to put back if a signal ends the process while echo is off.
volatile sig_atomic_t g_ttyFd = -1;
// Read by the handler only while g_ttyFd is not negative, so it has to be filled before g_ttyFd is
// set.
termios g_savedTermios{};
constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Slot i holds the earlier action of kRestoreSignals[i]; both loops in readLineFromTerminal rely
// on the shared index.
struct sigaction g_previousActions[std::size(kRestoreSignals)];

// Puts the terminal back, then lets the process die of the same signal, so that its parent sees
// the true cause. The signal is blocked while its handler runs, so the raised one takes effect on
// return, by then with the default action.
extern "C" void restoreTerminalAndReraise(int sig)
{
    if (g_ttyFd >= 0) {
        // TCSAFLUSH also drops unread input; otherwise a half-typed secret would land in the shell
        // that reads next.
        tcsetattr(g_ttyFd, TCSAFLUSH, &g_savedTermios);
        const char newline = '\n';
        [[maybe_unused]] const ssize_t n = write(g_ttyFd, &newline, 1);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// write may accept only part of the data. If it takes 4 of 10 bytes, at becomes 4 and the next
// round offers the remaining 6.
void writeAll(int fd, const QByteArray& bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = write(fd, bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        at += n;
    }
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

namespace CliIo {

QByteArray readInput(const QString& path)
{
    // A file really named "-" can still be reached as "./-".
    const bool fromStdin = path.isEmpty() || path == QStringLiteral("-");
    QFile file;
    if (fromStdin) {
        if (!file.open(stdin, QIODevice::ReadOnly)) {
            throw CliInputError(AppStrings::t(QStringLiteral("cli_cannot_read_stdin")));
        }
    } else {
        file.setFileName(path);
        if (QFileInfo(path).isDir()) {
            throw CliInputError(AppStrings::t(QStringLiteral("cli_read_folder"), {{QStringLiteral("path"), path}}));
        }
        if (!file.open(QIODevice::ReadOnly)) {
            throw CliInputError(
                AppStrings::t(QStringLiteral("cli_cannot_read"),
                              {{QStringLiteral("path"), path}, {QStringLiteral("error"), file.errorString()}}));
        }
    }
    // Read in pieces up to the limit: the size of a pipe or a device is not known in advance.
    QByteArray content;
    while (true) {
        const QByteArray piece = file.read(64 * 1024);
        if (piece.isEmpty()) {
            break;
        }
        content += piece;
        // Checked after each piece, so content exceeds the limit by at most one piece before the
        // throw. Exactly kMaxInputBytes is accepted.
        if (content.size() > kMaxInputBytes) {
            throw CliInputError(AppStrings::t(QStringLiteral("cli_input_too_large")));
        }
    }
    // read gives an empty array at the end and on failure alike. Without this check, input cut
    // short by an error would pass as complete.
    if (file.error() != QFileDevice::NoError) {
        throw CliInputError(
            AppStrings::t(QStringLiteral("cli_cannot_read"),
                          {{QStringLiteral("path"), fromStdin ? AppStrings::t(QStringLiteral("cli_stdin_name")) : path},
                           {QStringLiteral("error"), file.errorString()}}));
    }
    return content;
}

QString decodeText(const QByteArray& bytes, const QString& what)
{
    std::optional<QString> text = PacketCodecs::decodeUtf8(bytes);
    if (!text) {
        throw CliInputError(AppStrings::t(QStringLiteral("cli_not_utf8"), {{QStringLiteral("what"), what}}));
    }
    return std::move(*text);
}

bool isTerminal(int fd)
{
    return isatty(fd) == 1;
}

bool stdinIsTerminal()
{
    return isTerminal(STDIN_FILENO);
}

int parseFd(const QString& text, const QString& option)
{
    bool ok = false;
    const int fd = text.toInt(&ok);
    if (!ok || fd < 0) {
        throw CliInputError(AppStrings::t(QStringLiteral("cli_fd_needs_number"), {{QStringLiteral("option"), option}}));
    }
    // F_GETFD only queries the descriptor, so nothing is consumed from it. A descriptor open just
    // for writing passes here and fails later, in readLine.
    if (fcntl(fd, F_GETFD) < 0) {
        throw CliInputError(
            AppStrings::t(QStringLiteral("cli_fd_not_open"),
                          {{QStringLiteral("n"), QString::number(fd)}, {QStringLiteral("option"), option}}));
    }
    return fd;
}

std::optional<QByteArray> readLine(int fd)
{
    QByteArray line;
    line.reserve(kMaxLineBytes + 1);
    // Tells an empty line from no line: a lone "\n" gives an empty array, immediate end of input
    // gives nullopt. A last line without a line break still counts.
    bool readAny = false;
    while (true) {
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            wipeBytes(line);
            throw CliInputError(
                AppStrings::t(QStringLiteral("cli_fd_read_error"),
                              {{QStringLiteral("n"), QString::number(fd)}, {QStringLiteral("error"), errnoText()}}));
        }
        if (n == 0) {
            break;
        }
        readAny = true;
        if (c == '\n') {
            break;
        }
        // Tested before the append, so the line never outgrows the space reserved above. 65536
        // bytes fit; one more that is not a line break throws. A trailing "\r" counts too.
        if (line.size() >= kMaxLineBytes) {
            wipeBytes(line);
            throw CliInputError(
                AppStrings::t(QStringLiteral("cli_fd_line_too_long"), {{QStringLiteral("n"), QString::number(fd)}}));
        }
        line.append(c);
    }
    if (!readAny) {
        return std::nullopt;
    }
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return line;
}

// Talks to /dev/tty rather than standard input, so the prompt works while standard input is a
// pipe.
std::optional<QByteArray> readLineFromTerminal(const QString& prompt)
{
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    writeAll(fd, prompt.toUtf8());

    termios saved{};
    const bool haveTermios = tcgetattr(fd, &saved) == 0;
    if (haveTermios) {
        // The order matters: settings, descriptor, handlers, and only then echo off. A signal at
        // any point then finds either the old handler with echo still on, or complete data to
        // restore.
        g_savedTermios = saved;
        g_ttyFd = fd;
        struct sigaction action
        {
        };
        action.sa_handler = restoreTerminalAndReraise;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kRestoreSignals); ++i) {
            sigaction(kRestoreSignals[i], &action, &g_previousActions[i]);
        }
        termios quiet = saved;
        // ECHONL is cleared as well, since it would echo the line break even without ECHO. ICANON
        // lets the terminal deliver whole lines and handle the erase key itself.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        quiet.c_lflag |= ICANON;
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }

    std::optional<QByteArray> line;
    // An exception from readLine is held back so that the terminal, the signal actions and the
    // descriptor are put in order first; it is rethrown after close.
    std::exception_ptr failure;
    try {
        line = readLine(fd);
    } catch (...) {
        failure = std::current_exception();
    }

    if (haveTermios) {
        tcsetattr(fd, TCSAFLUSH, &saved);
        // Cleared before close, so that the handler can't touch a descriptor number that is no
        // longer this terminal.
        g_ttyFd = -1;
        for (size_t i = 0; i < std::size(kRestoreSignals); ++i) {
            sigaction(kRestoreSignals[i], &g_previousActions[i], nullptr);
        }
    }
    // The user's Enter was not echoed, so the cursor still stands behind the prompt.
    writeAll(fd, QByteArrayLiteral("\n"));
    close(fd);
    if (failure) {
        std::rethrow_exception(failure);
    }
    // End of input on the terminal (Ctrl+D) gives an empty answer rather than none: there was a terminal.
    return line ? std::move(line) : std::optional<QByteArray>(QByteArray());
}

// Repeated calls with the same fd take successive lines, so one descriptor can supply several
// secrets.
QString readSecretFromFd(int fd, const QString& what)
{
    std::optional<QByteArray> line = readLine(fd);
    if (!line) {
        throw CliInputError(
            fd == STDIN_FILENO
                ? AppStrings::t(QStringLiteral("cli_no_line_stdin"), {{QStringLiteral("what"), what}})
                : AppStrings::t(QStringLiteral("cli_no_line_fd"),
                                {{QStringLiteral("what"), what}, {QStringLiteral("n"), QString::number(fd)}}));
    }
    // Declared after line and therefore destroyed before it, while the buffer still exists; this
    // holds when decodeText throws, too.
    ScopedWipe wipe(*line);
    return decodeText(*line, what);
}

// Only a missing terminal throws for want of a line. Ctrl+D at the prompt comes back as an empty
// secret, which the caller has to judge.
QString readSecretFromTerminal(const QString& prompt, const QString& what, const QString& hint)
{
    std::optional<QByteArray> line = readLineFromTerminal(prompt);
    if (!line) {
        throw CliInputError(AppStrings::t(QStringLiteral("cli_no_terminal"),
                                          {{QStringLiteral("what"), what}, {QStringLiteral("hint"), hint}}));
    }
    ScopedWipe wipe(*line);
    return decodeText(*line, what);
}

void writeFileAtomically(const QString& path, const QByteArray& content)
{
    try {
        AtomicFile::write(path, content);
    } catch (const AtomicFileReadBackError&) {
        throw CliInputError(
            AppStrings::t(QStringLiteral("storage_read_back_mismatch"), {{QStringLiteral("path"), path}}));
    } catch (const AtomicFileError& e) {
        throw CliInputError(
            AppStrings::t(QStringLiteral("cli_cannot_write"),
                          {{QStringLiteral("path"), path}, {QStringLiteral("error"), QString::fromUtf8(e.what())}}));
    }
}

void writeSecretLine(const QString& secret)
{
    QByteArray bytes = secret.toUtf8();
    ScopedWipe wipe(bytes);
    bytes.append('\n');
    // writeAll bypasses the stdio buffer, so text already waiting there has to go out first to
    // keep its place. The secret itself never enters that buffer.
    std::fflush(stdout);
    writeAll(STDOUT_FILENO, bytes);
}

void note(const QString& text)
{
    if (isTerminal(STDERR_FILENO)) {
        std::fflush(stderr);
        writeAll(STDERR_FILENO, (text + QLatin1Char('\n')).toUtf8());
    }
}

} // namespace CliIo

// Names are matched whole, dashes included, so "-ab" is not split into "-a" and "-b". Only the
// first "=" separates: "--out=a=b" gives "--out" the value "a=b". After "--", even "-x" is
// positional.
CliArgs CliArgs::parse(const QStringList& args, const QStringList& valueOptions, const QStringList& flagOptions)
{
    CliArgs parsed;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (optionsEnded || arg == QStringLiteral("-") || !arg.startsWith(QLatin1Char('-'))) {
            parsed.positional << arg;
            continue;
        }
        if (arg == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        const QString name = eq >= 0 ? arg.left(eq) : arg;
        if (valueOptions.contains(name)) {
            if (parsed.values.contains(name)) {
                throw CliInputError(
                    AppStrings::t(QStringLiteral("cli_option_twice"), {{QStringLiteral("option"), name}}));
            }
            if (eq >= 0) {
                parsed.values.insert(name, arg.mid(eq + 1));
            } else if (i + 1 < args.size()) {
                // Takes the next argument whatever it looks like: in "--out --force", "--force"
                // becomes the value and is not seen as a flag.
                parsed.values.insert(name, args.at(++i));
            } else {
                throw CliInputError(
                    AppStrings::t(QStringLiteral("cli_option_needs_value"), {{QStringLiteral("option"), name}}));
            }
        } else if (eq < 0 && flagOptions.contains(name)) {
            parsed.flags << name;
        } else {
            // A flag written with a value, such as "--force=1", ends here as well. The message
            // carries the name only, not what followed "=".
            throw CliInputError(
                AppStrings::t(QStringLiteral("cli_unknown_option"), {{QStringLiteral("option"), name}}));
        }
    }
    return parsed;
}

// nullopt means the option was not given; "--out=" yields an empty string instead.
std::optional<QString> CliArgs::value(const QString& name) const
{
    const auto it = values.constFind(name);
    if (it == values.constEnd()) {
        return std::nullopt;
    }
    return *it;
}
