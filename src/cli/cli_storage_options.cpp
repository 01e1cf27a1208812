/*
 * Takes the global --dir options out of the argument list before a command parses it, and makes
 * text fit for a terminal. Folders are collected first and handed to SeedsStorage in one call at
 * the end, so a failed parse changes neither the arguments nor the storage folders.
 */
#include "cli/cli_storage_options.h"

#include "l10n/app_strings.h"
#include "services/seeds_storage.h"

#include <QDir>
#include <QFileInfo>

bool cliTakeDirOptions(QStringList& args, QString* error)
{
    const QString option = QStringLiteral("--dir");
    const QString optionEq = QStringLiteral("--dir=");
    QStringList dirs;
    QStringList rest;
    bool literal = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (literal) {
            rest << arg;
            continue;
        }
        // The "--" itself is kept, because the command's own parser needs it to end its options
        // too.
        if (arg == QStringLiteral("--")) {
            literal = true;
            rest << arg;
            continue;
        }
        QString value;
        if (arg == option) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                *error = AppStrings::t(QStringLiteral("cli_dir_needs_folder"));
                return false;
            }
            value = args[++i];
        } else if (arg.startsWith(optionEq)) {
            value = arg.mid(optionEq.size());
            if (value.isEmpty()) {
                *error = AppStrings::t(QStringLiteral("cli_dir_needs_folder"));
                return false;
            }
        } else {
            rest << arg;
            continue;
        }
        // Relative folders are taken from the working directory, once, so every later step sees the same folder.
        const QString absolute = QDir::toNativeSeparators(QFileInfo(value).absoluteFilePath());
        // "--dir x --dir=x" yields one folder; the order of first mention is kept.
        if (!dirs.contains(absolute)) {
            dirs << absolute;
        }
    }
    args = rest;
    if (!dirs.isEmpty()) {
        SeedsStorage::setDirsOverride(dirs);
    }
    return true;
}

QString cliPrintable(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // C0 controls, DEL and C1 controls, line breaks and tabs included: ESC (0x1b) is replaced,
        // a space (0x20) stays.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0)) {
            c = QChar(0xfffd);
        }
    }
    return out;
}

QString cliPrintableLines(const QStringList& items, const QString& prefix)
{
    QString text;
    for (const QString& item : items) {
        // Only the item is filtered; the prefix goes out as given.
        text += prefix + cliPrintable(item) + QLatin1Char('\n');
    }
    return text;
}
