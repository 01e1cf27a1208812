#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Exit codes of quarvel-cli.
namespace CliExit {
constexpr int kOk = 0;
constexpr int kRefused = 1; // wrong password, locked seed, refused or failed operation
constexpr int kUsage = 2;   // bad usage or unreadable input
} // namespace CliExit

// One subcommand of quarvel-cli. Each command lives in its own cmd_<name>.cpp and registers itself with a
// CliRegistrar at file scope, so adding a command touches no shared file.
struct CliCommand
{
    QString name;
    QString summary;                                 // one line, for `quarvel-cli --help`
    QString usage;                                   // the whole help text, for `quarvel-cli <name> --help`
    std::function<int(const QStringList& args)> run; // args: everything after the command name
};

namespace CliRegistry {
void add(CliCommand command);
// Sorted by name.
QList<CliCommand> all();
const CliCommand* find(const QString& name);
} // namespace CliRegistry

struct CliRegistrar
{
    explicit CliRegistrar(CliCommand command) { CliRegistry::add(std::move(command)); }
};

// Output helpers: UTF-8, no buffering surprises between the two streams.
void cliOut(const QString& text); // standard output, text as is
void cliErr(const QString& text); // standard error, text as is
// Prints "quarvel-cli: <message>" and a line break on standard error.
void cliError(const QString& message);
