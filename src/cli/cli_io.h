#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// Input that cannot be used: a file that cannot be read, text that is not UTF-8, a missing line, bad usage. The
// message never quotes the input. Commands report it and exit with CliExit::kUsage.
class CliInputError : public std::runtime_error
{
public:
    explicit CliInputError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Reading and writing for quarvel-cli commands: whole inputs, lines of secrets from file descriptors, standard input
// or the terminal (without echo), and atomic file writes.
namespace CliIo {

constexpr qsizetype kMaxInputBytes = 16 * 1024 * 1024;
constexpr qsizetype kMaxLineBytes = 64 * 1024;

// The whole content of a file, or of standard input when path is "-" or empty. Throws CliInputError.
QByteArray readInput(const QString& path);

// The bytes as UTF-8 text (strict). Throws CliInputError("<what> is not UTF-8 text").
QString decodeText(const QByteArray& bytes, const QString& what);

bool isTerminal(int fd);
bool stdinIsTerminal();

// A file descriptor number given on the command line; throws CliInputError when it is not a number or not open.
int parseFd(const QString& text, const QString& option);

// Reads one line from fd, byte by byte so that the rest stays unread for a later call; the line end ("\n", or
// "\r\n") is dropped. None when the input ends before any byte. Throws CliInputError for a line over kMaxLineBytes
// or a read error. The buffer is never reallocated, so no stray copy of a secret is left behind.
std::optional<QByteArray> readLine(int fd);

// Asks on the controlling terminal (/dev/tty) and reads one line with echo switched off; the terminal is restored
// afterwards, also when the process is interrupted. None when there is no terminal.
std::optional<QByteArray> readLineFromTerminal(const QString& prompt);

// A secret line as text from fd ("<what>" names it in errors). Throws CliInputError when the input has no line or
// the line is not UTF-8. The byte buffer is wiped.
QString readSecretFromFd(int fd, const QString& what);

// A secret line typed on the terminal without echo. Throws CliInputError when there is no terminal (with a hint to use
// hint instead) or the text is not UTF-8.
QString readSecretFromTerminal(const QString& prompt, const QString& what, const QString& hint);

// Writes the content to path atomically (AtomicFile). Throws CliInputError.
void writeFileAtomically(const QString& path, const QByteArray& content);

// Writes the secret and a line break to standard output, then wipes the UTF-8 copy.
void writeSecretLine(const QString& secret);

// Short status text on standard error, only when standard error is a terminal.
void note(const QString& text);

} // namespace CliIo

// A command's options: "--name VALUE", "--name=VALUE", flags, and positional arguments ("-" is positional; "--" ends
// the options).
struct CliArgs
{
    QMap<QString, QString> values;
    QStringList flags;
    QStringList positional;

    // Throws CliInputError for an unknown option, a missing value or a repeated option.
    static CliArgs parse(const QStringList& args, const QStringList& valueOptions, const QStringList& flagOptions = {});

    std::optional<QString> value(const QString& name) const;
    bool hasFlag(const QString& name) const { return flags.contains(name); }
};
