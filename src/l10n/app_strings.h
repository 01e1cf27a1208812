#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// One row of the text table: a key and its text in each language, as UTF-8. A null text means the row has no text
// in that language.
struct AppStringRow
{
    const char* key;
    const char* fr;
    const char* en;
    const char* es;
};

// Every text the interface shows, in French, English and Spanish, and the current language of the lookups.
// French is the default language and the fallback. The table is built into the program.
class AppStrings
{
public:
    // Placeholder name (without braces) and its replacement, applied in the order given.
    using Params = QList<QPair<QString, QString>>;

    // The text of key in the current language with params filled in. A key missing from the table is returned as
    // it is, with params not applied. Never fails.
    static QString t(const QString& key, const Params& params = {});
    // The same for a key written as a literal in the code (keys are plain ASCII).
    static QString t(const char* key, const Params& params = {}) { return t(QString::fromLatin1(key), params); }

    // "fr", "en" or "es"; "fr" until setLocale() is given another one.
    static QString currentLocale();
    // Makes code the current language when it is one of supportedLocales(); any other code is ignored.
    static void setLocale(const QString& code);

    // "fr", "en", "es", in that order.
    static QStringList supportedLocales();
    // Every key of the table, in table order.
    static QStringList keys();

    // The row of key, or null when the table has none.
    static const AppStringRow* find(const QString& key);

    // The lookup steps after the row search, for any row: row null gives key itself; a row without a text in locale
    // falls back to its "fr" text, then to key; then each (name, value) of params replaces every "{name}" in turn,
    // each on the result of the previous one.
    static QString resolve(const AppStringRow* row, const QString& key, const QString& locale, const Params& params);
};
