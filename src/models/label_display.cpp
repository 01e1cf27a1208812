#include "models/label_display.h"

#include <QChar>

namespace LabelDisplay {

bool isHidden(char32_t cp)
{
    if (cp == U'\n' || cp == U'\r' || cp == U'\t') {
        return false;
    }
    switch (QChar::category(cp)) {
    case QChar::Other_Control:   // C0 and C1 controls
    case QChar::Other_Format:    // bidirectional controls, zero-width characters, soft hyphen, U+FEFF, tags
    case QChar::Other_Surrogate: // a lone half of a pair, which no font draws
        return true;
    default:
        break;
    }
    // Letters and marks that draw nothing: the combining grapheme joiner, the Hangul fillers, the Khmer inherent
    // vowels and the Mongolian variation selectors.
    switch (cp) {
    case 0x034F:
    case 0x115F:
    case 0x1160:
    case 0x17B4:
    case 0x17B5:
    case 0x180B:
    case 0x180C:
    case 0x180D:
    case 0x180F:
    case 0x3164:
    case 0xFFA0:
        return true;
    default:
        return false;
    }
}

QString escapedInJson(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const auto escape = [&out](QChar unit) {
        out += QStringLiteral("\\u%1").arg(static_cast<uint>(unit.unicode()), 4, 16, QLatin1Char('0'));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t cp = pair ? QChar::surrogateToUcs4(c, text.at(i + 1)) : c.unicode();
        if (!isHidden(cp)) {
            out += c;
            if (pair) {
                out += text.at(++i);
            }
            continue;
        }
        escape(c);
        if (pair) {
            escape(text.at(++i));
        }
    }
    return out;
}

QString shown(const QString& label)
{
    QString out;
    out.reserve(label.size());
    const qsizetype n = label.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = label.at(i).unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(cp) && i + 1 < n && label.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(label.at(i), label.at(i + 1));
            units = 2;
        }
        if (isHidden(cp)) {
            out += QStringLiteral("[U+%1]").arg(static_cast<uint>(cp), 4, 16, QLatin1Char('0')).toUpper();
        } else {
            out += QStringView(label).mid(i, units);
        }
        i += units - 1;
    }
    return out;
}

} // namespace LabelDisplay
