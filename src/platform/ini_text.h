#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

// The preferences file's reader and writer, registered with QSettings as a format of its own.
//
// The text is the INI text QSettings writes for strings and lists of strings: "[General]" for keys outside a
// group, keys with "%XX" and "%UXXXX" escapes, values with backslash escapes, quoted runs and comma-separated
// lists, "@@" for a text starting with "@", and "@String(...)" and "@Invalid()" as Qt writes them. Files written
// by Qt's own INI format therefore read the same, and Qt reads these files the same.
//
// The difference is that every other "@Type(...)" value stays text. Qt's INI reader decodes "@Variant(...)" and
// "@DateTime(...)" through QDataStream while it parses the file, and a length made up by hand there makes it try
// to allocate gigabytes before any value reaches the program. Quarvel only ever stores text and lists of text, so
// such a value can only come from a hand-made file; read as text it is a value of no known type, and the other
// preferences of that file stay as they are.
namespace IniText {

// The QSettings format using the two functions below; registered once per process.
QSettings::Format format();

// The whole file into `map`; never fails: lines it cannot read are passed over.
bool read(QIODevice& device, QSettings::SettingsMap& map);
bool write(QIODevice& device, const QSettings::SettingsMap& map);

// One value as it stands after "=", and back.
QVariant parseValue(const QByteArray& text);
QByteArray formatValue(const QVariant& value);

// A key or group name as it stands in the file, and back.
QString parseKey(const QByteArray& text);
QByteArray formatKey(const QString& key);

} // namespace IniText
