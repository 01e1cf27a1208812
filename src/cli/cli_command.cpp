// The command registry and the output helpers of quarvel-cli, shared by the commands and by readers that report.

#include "cli/cli_command.h"

#include <cstdio>
#include <map>

namespace {

// Built on first use, because CliRegistrar objects at file scope run during static initialization,
// in no fixed order across source files; a plain global map might not exist yet when the first
// command arrives.
std::map<QString, CliCommand>& registry()
{
    static std::map<QString, CliCommand> commands;
    return commands;
}

} // namespace

namespace CliRegistry {
void add(CliCommand command)
{
    // Copied first, so the key does not come from an object being moved away. A name added twice
    // keeps the later command.
    const QString name = command.name;
    registry().insert_or_assign(name, std::move(command));
}

QList<CliCommand> all()
{
    QList<CliCommand> out;
    for (const auto& entry : registry()) {
        out << entry.second;
    }
    return out;
}

// Null for an unknown name. Adding other commands leaves the pointer valid, since map nodes stay
// put.
const CliCommand* find(const QString& name)
{
    const auto it = registry().find(name);
    return it == registry().end() ? nullptr : &it->second;
}
} // namespace CliRegistry

void cliOut(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void cliErr(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void cliError(const QString& message)
{
    cliErr(QStringLiteral("quarvel-cli: ") + message + QLatin1Char('\n'));
}
