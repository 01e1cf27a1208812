#include "services/sheet_content.h"

#include "l10n/app_strings.h"
#include "models/label_display.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

namespace {

constexpr int kPrintLineLength = 64;

// The version never changes while the process runs; sheets are made on worker threads, hence the lock.
QMutex g_versionMutex;
QString g_version;

} // namespace

SheetTexts SheetContent::currentTexts()
{
    SheetTexts t;
    t.locale = AppStrings::currentLocale();
    t.noLabel = AppStrings::t(QStringLiteral("export_no_label"));
    t.datePrefix = AppStrings::t(QStringLiteral("export_date_prefix"));
    t.pwWarn = AppStrings::t(QStringLiteral("export_pw_warn"));
    t.algorithm = AppStrings::t(QStringLiteral("export_algorithm"));
    t.iterations = AppStrings::t(QStringLiteral("export_iterations"));
    t.fieldHint = AppStrings::t(QStringLiteral("export_field_hint"));
    t.fieldPlace = AppStrings::t(QStringLiteral("export_field_place"));
    t.howto = AppStrings::t(QStringLiteral("export_howto"));
    t.stepApp = AppStrings::t(QStringLiteral("export_step_app"));
    t.scanHint = AppStrings::t(QStringLiteral("export_scan_hint"));
    t.stepPwd = AppStrings::t(QStringLiteral("export_step_pwd"));
    t.footer = AppStrings::t(QStringLiteral("export_footer"));
    // One clock read for the sheet and its file name, so that both show the same minute.
    const QDateTime now = Clock::nowUtc();
    t.stamp = now.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    t.fileTs = now.toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
    t.version = appVersion();
    return t;
}

QString SheetContent::wrapPayloadForPrint(const QString& text)
{
    const qsizetype n = text.size();
    QString out;
    qsizetype p = 0;
    while (p < n) {
        if (p + kPrintLineLength >= n) {
            out += text.mid(p);
            break;
        }
        qsizetype q = p + kPrintLineLength;
        // Never next to a space (a reader cannot see it at a line's end or start), never between the two halves of
        // a surrogate pair (each half alone is no character and would not survive being written as UTF-8).
        while (q < n && (text.at(q) == QLatin1Char(' ') || text.at(q - 1) == QLatin1Char(' ') ||
                         (text.at(q - 1).isHighSurrogate() && text.at(q).isLowSurrogate()))) {
            ++q;
        }
        out += text.mid(p, q - p);
        out += QLatin1Char('\n');
        p = q;
    }
    return out;
}

QString SheetContent::printedText(const SeedPacket& packet)
{
    return LabelDisplay::escapedInJson(packet.toJsonString());
}

QString SheetContent::label(const SeedPacket& packet, const SheetTexts& texts)
{
    return packet.label().isEmpty() ? texts.noLabel : LabelDisplay::shown(packet.label());
}

QString SheetContent::safeLabel(const SeedPacket& packet, const SheetTexts& texts)
{
    QString out = label(packet, texts);
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const bool keep =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!keep) {
            c = QLatin1Char('_');
        }
    }
    return out.toLower();
}

QString SheetContent::fileName(const SeedPacket& packet, const SheetTexts& texts, const QString& extension)
{
    return QStringLiteral("quarvel_") + safeLabel(packet, texts) + QLatin1Char('_') + texts.fileTs + extension;
}

QString SheetContent::appVersion()
{
    QMutexLocker lock(&g_versionMutex);
    if (g_version.isEmpty()) {
        g_version = QCoreApplication::applicationVersion();
    }
    return g_version;
}
