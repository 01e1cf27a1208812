#include "platform/preferences.h"

#include "platform/ini_text.h"
#include "platform/paths.h"
#include "platform/private_files.h"

#include <QFileInfo>

namespace {

bool isPlainKeyChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
}

// Values are stored with a type tag so that a string "true" is never read back as a boolean, nor "12" as an integer.
constexpr char kBoolTag[] = "b:";
constexpr char kIntTag[] = "i:";
constexpr char kStringTag[] = "s:";
constexpr char kListTag[] = "l:";

} // namespace

Preferences::Preferences() : Preferences(Paths::preferencesFile()) {}

Preferences::Preferences(const QString& filePath) : m_settings(std::make_unique<QSettings>(filePath, IniText::format()))
{
}

QString Preferences::encodeKey(const QString& key)
{
    QString out;
    const QByteArray utf8 = key.toUtf8();
    for (const char c : utf8) {
        if (isPlainKeyChar(c)) {
            out += QLatin1Char(c);
        } else {
            out += QLatin1Char('~');
            out += QString::number(static_cast<unsigned char>(c), 16).rightJustified(2, QLatin1Char('0'));
        }
    }
    // QSettings keeps keys of the INI "General" section apart; a key named like it must not collide.
    return QStringLiteral("k_") + out;
}

QString Preferences::decodeKey(const QString& encoded)
{
    if (!encoded.startsWith(QStringLiteral("k_"))) {
        return QString();
    }
    QByteArray utf8;
    const QString body = encoded.mid(2);
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] == QLatin1Char('~') && i + 2 < body.size()) {
            bool ok = false;
            const int byte = body.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                utf8.append(static_cast<char>(byte));
                i += 2;
                continue;
            }
        }
        utf8.append(body[i].toLatin1());
    }
    return QString::fromUtf8(utf8);
}

bool Preferences::contains(const QString& key) const
{
    return m_settings->contains(encodeKey(key));
}

QStringList Preferences::keys() const
{
    QStringList out;
    const QStringList raw = m_settings->allKeys();
    for (const QString& k : raw) {
        if (!k.startsWith(QStringLiteral("k_"))) {
            continue;
        }
        // A line this class did not write (a hand edit, a damaged file: "~2F", "~zz", a stray "~") may decode to a
        // key whose encoding is another line; listed, it would name an entry that contains(), the getters and
        // remove() never reach, and a caller clearing keys by prefix would count a removal that did not happen.
        const QString key = decodeKey(k);
        if (encodeKey(key) == k) {
            out << key;
        }
    }
    return out;
}

std::optional<bool> Preferences::getBool(const QString& key) const
{
    const QString raw = m_settings->value(encodeKey(key)).toString();
    if (raw == QLatin1String(kBoolTag) + QStringLiteral("true")) {
        return true;
    }
    if (raw == QLatin1String(kBoolTag) + QStringLiteral("false")) {
        return false;
    }
    return std::nullopt;
}

std::optional<qint64> Preferences::getInt(const QString& key) const
{
    const QString raw = m_settings->value(encodeKey(key)).toString();
    if (!raw.startsWith(QLatin1String(kIntTag))) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 v = raw.mid(2).toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<QString> Preferences::getString(const QString& key) const
{
    const QString raw = m_settings->value(encodeKey(key)).toString();
    if (!raw.startsWith(QLatin1String(kStringTag))) {
        return std::nullopt;
    }
    return raw.mid(2);
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const
{
    const QVariant raw = m_settings->value(encodeKey(key));
    if (!raw.isValid()) {
        return std::nullopt;
    }
    QStringList list = raw.toStringList();
    if (list.isEmpty() || list.first() != QLatin1String(kListTag)) {
        return std::nullopt;
    }
    list.removeFirst();
    return list;
}

void Preferences::setBool(const QString& key, bool value)
{
    write(key, QLatin1String(kBoolTag) + (value ? QStringLiteral("true") : QStringLiteral("false")));
}

void Preferences::setInt(const QString& key, qint64 value)
{
    write(key, QLatin1String(kIntTag) + QString::number(value));
}

void Preferences::setString(const QString& key, const QString& value)
{
    write(key, QString(QLatin1String(kStringTag) + value));
}

void Preferences::setStringList(const QString& key, const QStringList& value)
{
    // The tag as first element also keeps an empty list apart from an absent key.
    QStringList tagged{QLatin1String(kListTag)};
    tagged += value;
    write(key, tagged);
}

void Preferences::remove(const QString& key)
{
    m_settings->remove(encodeKey(key));
    sync();
}

QString Preferences::filePath() const
{
    return m_settings->fileName();
}

void Preferences::write(const QString& key, const QVariant& value)
{
    m_settings->setValue(encodeKey(key), value);
    sync();
}

void Preferences::sync()
{
    // QSettings replaces the file through a temporary that takes the existing file's mode, and creates a missing
    // folder with the umask's: both are made private first, so that the preferences are never readable by others,
    // not even for the moment a first write takes.
    const QString path = m_settings->fileName();
    PrivateFiles::makeFolder(QFileInfo(path).absolutePath());
    PrivateFiles::prepareFile(path);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        throw PreferencesWriteError("The preferences could not be written to " + m_settings->fileName().toStdString());
    }
}
