#include "platform/ini_text.h"

#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <utility>

namespace IniText {

namespace {

// Values and keys are short: a hexadecimal or octal escape reads at most this many digits, so that a run of digits
// made up by hand cannot overflow the code it builds.
constexpr int kMaxEscapeDigits = 8;

bool isPlainKeyChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' ||
           c == u'.';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// UTF-8 to text, keeping a U+FEFF at the start (QString::fromUtf8 drops it as a byte order mark).
QString fromUtf8(const QByteArray& utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

// A code read from an escape: a UTF-16 unit, or U+FFFD when it is beyond one.
QChar codeUnit(quint32 code)
{
    return code <= 0xFFFF ? QChar(static_cast<char16_t>(code)) : QChar(QChar::ReplacementCharacter);
}

// One element of a value: its text and how many characters at its end are unquoted, unescaped white space, which
// the element does not keep.
class ElementBuilder
{
public:
    void appendPlain(const QByteArray& utf8)
    {
        for (const char c : utf8) {
            const bool space = c == ' ' || c == '\t';
            if (space && m_text.isEmpty() && m_pending.isEmpty()) {
                continue; // white space before the element
            }
            m_pending.append(c);
            m_trailingSpace = space ? m_trailingSpace + 1 : 0;
        }
    }

    void appendLiteral(QChar c)
    {
        flush();
        m_text.append(c);
        m_trailingSpace = 0;
    }

    void appendLiteralUtf8(const QByteArray& utf8)
    {
        if (utf8.isEmpty()) {
            return;
        }
        flush();
        m_text.append(fromUtf8(utf8));
        m_trailingSpace = 0;
    }

    QString take()
    {
        // Trailing white space is single bytes still pending: drop them before decoding.
        m_pending.chop(m_trailingSpace);
        flush();
        m_trailingSpace = 0;
        return std::exchange(m_text, QString());
    }

private:
    void flush()
    {
        if (!m_pending.isEmpty()) {
            m_text.append(fromUtf8(m_pending));
            m_pending.clear();
        }
    }

    QString m_text;
    QByteArray m_pending;
    qsizetype m_trailingSpace = 0;
};

// The text of one element as Qt marks it: "@@..." is a text starting with "@", "@String(...)" a text, "@Invalid()"
// no value. Any other "@Type(...)" stays the text it is.
QVariant elementValue(const QString& element)
{
    if (element.startsWith(QLatin1String("@@"))) {
        return element.mid(1);
    }
    if (element.startsWith(QLatin1String("@String(")) && element.endsWith(QLatin1Char(')'))) {
        return element.mid(8, element.size() - 9);
    }
    if (element == QLatin1String("@Invalid()")) {
        return QVariant();
    }
    return element;
}

// Half of a UTF-16 pair without its other half has no UTF-8 form: it is written as an escape.
bool isLoneSurrogate(const QString& text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate()) {
        return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
    }
    if (c.isLowSurrogate()) {
        return i == 0 || !text[i - 1].isHighSurrogate();
    }
    return false;
}

void appendHex(QByteArray& out, char16_t c)
{
    out += "\\x";
    out += QByteArray::number(c, 16);
}

QByteArray formatElement(const QString& text)
{
    const QString marked = text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    QByteArray out;
    QString run; // characters written as UTF-8
    bool needsQuotes = false;
    // After a numeric escape a following hexadecimal digit would read as part of it, so it is escaped too.
    bool escapeNextIfDigit = false;
    const auto flushRun = [&]() {
        out += run.toUtf8();
        run.clear();
    };
    for (qsizetype i = 0; i < marked.size(); ++i) {
        const QChar qc = marked[i];
        const char16_t c = qc.unicode();
        if (c == u';' || c == u',' || c == u'=') {
            needsQuotes = true;
        }
        if (escapeNextIfDigit && c < 0x80 && hexDigit(static_cast<char>(c)) >= 0) {
            flushRun();
            appendHex(out, c);
            continue;
        }
        escapeNextIfDigit = false;
        const char* named = nullptr;
        switch (c) {
        case u'\a':
            named = "\\a";
            break;
        case u'\b':
            named = "\\b";
            break;
        case u'\f':
            named = "\\f";
            break;
        case u'\n':
            named = "\\n";
            break;
        case u'\r':
            named = "\\r";
            break;
        case u'\t':
            named = "\\t";
            break;
        case u'\v':
            named = "\\v";
            break;
        case u'"':
            named = "\\\"";
            break;
        case u'\\':
            named = "\\\\";
            break;
        default:
            break;
        }
        if (named != nullptr) {
            flushRun();
            out += named;
        } else if (c < 0x20 || c == 0x7F || c == 0xFEFF || isLoneSurrogate(marked, i)) {
            // U+FEFF too: Qt's INI reader drops one that starts a run of plain text.
            flushRun();
            appendHex(out, c);
            escapeNextIfDigit = true;
        } else {
            run.append(qc);
        }
    }
    flushRun();
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' ')) {
        return '"' + out + '"';
    }
    return out;
}

// Group names and keys as they follow one another in the file.
struct Line
{
    QString group;
    QString key;
    QVariant value;
};

} // namespace

QSettings::Format format()
{
    static const QSettings::Format registered = QSettings::registerFormat(QStringLiteral("ini"), read, write);
    return registered;
}

QString parseKey(const QByteArray& text)
{
    QString out;
    QByteArray pending;
    const auto flush = [&]() {
        out += fromUtf8(pending);
        pending.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size()) {
            const bool wide = text[i + 1] == 'U';
            const qsizetype first = wide ? i + 2 : i + 1;
            const int digits = wide ? 4 : 2;
            quint32 code = 0;
            bool ok = first + digits <= text.size();
            for (int d = 0; ok && d < digits; ++d) {
                const int value = hexDigit(text[first + d]);
                ok = value >= 0;
                code = code * 16 + quint32(value);
            }
            if (ok) {
                flush();
                out += codeUnit(code);
                i = first + digits - 1;
                continue;
            }
        }
        pending.append(c);
    }
    flush();
    return out;
}

QByteArray formatKey(const QString& key)
{
    QByteArray out;
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (isPlainKeyChar(c)) {
            out += static_cast<char>(c);
        } else if (c < 0x100) {
            out += '%';
            out += QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        } else {
            out += "%U";
            out += QByteArray::number(c, 16).toUpper().rightJustified(4, '0');
        }
    }
    return out;
}

QVariant parseValue(const QByteArray& text)
{
    QList<QVariant> elements;
    ElementBuilder element;
    QByteArray plain;
    bool quoted = false;
    const auto flushPlain = [&]() {
        if (quoted) {
            element.appendLiteralUtf8(plain);
        } else {
            element.appendPlain(plain);
        }
        plain.clear();
    };
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            flushPlain();
            quoted = !quoted;
            continue;
        }
        if (!quoted && (c == ',' || c == ';')) {
            flushPlain();
            if (c == ';') {
                break; // the rest of the line is a comment
            }
            elements.append(elementValue(element.take()));
            continue;
        }
        if (c != '\\') {
            plain.append(c);
            continue;
        }
        flushPlain();
        if (++i >= text.size()) {
            break;
        }
        const char e = text[i];
        switch (e) {
        case 'a':
            element.appendLiteral(QChar(u'\a'));
            break;
        case 'b':
            element.appendLiteral(QChar(u'\b'));
            break;
        case 'f':
            element.appendLiteral(QChar(u'\f'));
            break;
        case 'n':
            element.appendLiteral(QChar(u'\n'));
            break;
        case 'r':
            element.appendLiteral(QChar(u'\r'));
            break;
        case 't':
            element.appendLiteral(QChar(u'\t'));
            break;
        case 'v':
            element.appendLiteral(QChar(u'\v'));
            break;
        case 'x': {
            quint32 code = 0;
            int digits = 0;
            while (i + 1 < text.size() && digits < kMaxEscapeDigits && hexDigit(text[i + 1]) >= 0) {
                code = code * 16 + quint32(hexDigit(text[++i]));
                ++digits;
            }
            element.appendLiteral(codeUnit(code));
            break;
        }
        default:
            if (isOctalDigit(e)) {
                quint32 code = quint32(e - '0');
                int digits = 1;
                while (i + 1 < text.size() && digits < kMaxEscapeDigits && isOctalDigit(text[i + 1])) {
                    code = code * 8 + quint32(text[++i] - '0');
                    ++digits;
                }
                element.appendLiteral(codeUnit(code));
            } else {
                // "\"", "\\" and any other escaped character stand for themselves.
                qsizetype end = i + 1;
                while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
                    ++end; // the rest of a UTF-8 sequence
                }
                element.appendLiteralUtf8(text.mid(i, end - i));
                i = end - 1;
            }
            break;
        }
    }
    flushPlain();
    const QVariant last = elementValue(element.take());
    if (elements.isEmpty()) {
        return last;
    }
    elements.append(last);
    QStringList list;
    list.reserve(elements.size());
    for (const QVariant& v : std::as_const(elements)) {
        list.append(v.toString());
    }
    return list;
}

QByteArray formatValue(const QVariant& value)
{
    if (!value.isValid()) {
        return QByteArrayLiteral("@Invalid()");
    }
    if (value.metaType() == QMetaType::fromType<QStringList>()) {
        const QStringList list = value.toStringList();
        if (list.isEmpty()) {
            return QByteArrayLiteral("@Invalid()");
        }
        QByteArray out = formatElement(list.first());
        for (qsizetype i = 1; i < list.size(); ++i) {
            out += ", " + formatElement(list[i]);
        }
        return out;
    }
    return formatElement(value.toString());
}

bool read(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray data = device.readAll();
    QString group;
    qsizetype pos = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < data.size()) {
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0) {
            end = data.size();
        }
        const QByteArray line = data.mid(pos, end - pos).trimmed();
        pos = end + 1;
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) {
            continue;
        }
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            const QByteArray name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            // "[General]" holds the keys outside any group; a group really named so is written "[%General]".
            if (name == "General") {
                group.clear();
            } else if (name == "%General") {
                group = QStringLiteral("General");
            } else {
                group = parseKey(name);
            }
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0) {
            continue;
        }
        const QString key = parseKey(line.left(equals).trimmed());
        if (key.isEmpty()) {
            continue;
        }
        map.insert(group.isEmpty() ? key : group + QLatin1Char('/') + key, parseValue(line.mid(equals + 1)));
    }
    return true;
}

bool write(QIODevice& device, const QSettings::SettingsMap& map)
{
    QList<Line> lines;
    lines.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // A key stands in a group when it has a name on both sides of its first "/"; any other "/" is escaped.
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        if (slash <= 0 || slash == it.key().size() - 1) {
            lines.append({QString(), it.key(), it.value()});
        } else {
            lines.append({it.key().left(slash), it.key().mid(slash + 1), it.value()});
        }
    }
    // Keys outside a group come first, under "[General]"; the groups follow in key order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.group.isEmpty() && !b.group.isEmpty(); });
    QByteArray out;
    bool first = true;
    std::optional<QString> current;
    for (const Line& line : std::as_const(lines)) {
        if (current != line.group) {
            current = line.group;
            if (!first) {
                out += '\n';
            }
            if (line.group.isEmpty()) {
                out += "[General]\n";
            } else if (line.group == QLatin1String("General")) {
                out += "[%General]\n";
            } else {
                out += '[' + formatKey(line.group) + "]\n";
            }
        }
        first = false;
        out += formatKey(line.key) + '=' + formatValue(line.value) + '\n';
    }
    return device.write(out) == out.size();
}

} // namespace IniText
