#pragma once

#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>

// A write to the preferences file failed (read-only folder, full disk, ...).
class PreferencesWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The key-value preferences store: booleans, integers, strings and string lists, in an INI file at the
// application's config location. The file is read and written by IniText, which reads every value as text.
//
// Keys are opaque text (seed ids are part of some keys). QSettings gives "/" and "\" a meaning of their own, so
// every character outside [A-Za-z0-9_.-] is written as "~" and its UTF-8 bytes in hexadecimal; keys() decodes them
// again. No key can therefore reach another group or another key's value.
//
// Each instance reads the file afresh; every write is flushed before it returns and throws PreferencesWriteError
// when the file could not be written.
class Preferences
{
public:
    // The application's preferences file.
    Preferences();
    // A preferences file at a path of the caller's choice (tests, tools).
    explicit Preferences(const QString& filePath);

    bool contains(const QString& key) const;
    QStringList keys() const;

    // A value of the wrong type reads as absent.
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    bool getBool(const QString& key, bool fallback) const { return getBool(key).value_or(fallback); }

    void setBool(const QString& key, bool value);
    void setInt(const QString& key, qint64 value);
    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);
    void remove(const QString& key);

    QString filePath() const;

    static QString encodeKey(const QString& key);
    static QString decodeKey(const QString& encoded);

private:
    void write(const QString& key, const QVariant& value);
    void sync();

    std::unique_ptr<QSettings> m_settings;
};
