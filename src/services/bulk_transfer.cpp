#include "services/bulk_transfer.h"

#include "l10n/app_strings.h"
#include "models/packet_codecs.h"
#include "models/packet_list_reader.h"
#include "platform/clock.h"
#include "services/seeds_notifier.h"
#include "services/seeds_storage.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <future>
#include <vector>

namespace {

QString jsonValueText(const QJsonValue& value)
{
    if (value.isString()) {
        return SeedPacket::jsonStringLiteral(value.toString());
    }
    return QString::number(value.toInteger());
}

bool startsWithTag(const QString& line)
{
    return line.startsWith(QStringLiteral("QVv1:")) || line.startsWith(QStringLiteral("QVv2:"));
}

// The whole text as one JSON value. Qt's reader takes only arrays and objects at the top level; a lone scalar
// (42, "x", true, null) is recognised by reading it as the only element of an array.
struct WholeJson
{
    std::optional<QJsonDocument> document; // an array or an object
    bool scalar = false;
    QString error;
};

WholeJson readWholeJson(const QString& text)
{
    WholeJson out;
    const QByteArray utf8 = text.toUtf8();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    if (error.error == QJsonParseError::NoError) {
        out.document = doc;
        return out;
    }
    QJsonParseError wrappedError;
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + utf8 + ']', &wrappedError);
    if (wrappedError.error == QJsonParseError::NoError && wrapped.isArray() && wrapped.array().size() == 1 &&
        !wrapped.array().at(0).isArray() && !wrapped.array().at(0).isObject()) {
        out.scalar = true;
        return out;
    }
    out.error = error.errorString();
    return out;
}

QByteArray withoutLineBreaks(QByteArrayView bytes)
{
    QByteArray out = bytes.toByteArray();
    out.removeIf([](char c) { return c == '\n' || c == '\r'; });
    return out;
}

void raiseRefreshOnInterfaceThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        raiseSeedsRefresh();
    } else {
        QMetaObject::invokeMethod(
            app, [] { raiseSeedsRefresh(); }, Qt::QueuedConnection);
    }
}

} // namespace

QString BulkTransfer::exportJsonText(const QList<SeedPacket>& packets)
{
    QString text = QStringLiteral("[\n");
    for (qsizetype i = 0; i < packets.size(); ++i) {
        text += QStringLiteral("  {\n");
        const SeedPacket::OrderedJson members = packets[i].toJson();
        for (qsizetype m = 0; m < members.size(); ++m) {
            text += QStringLiteral("    ") + SeedPacket::jsonStringLiteral(members[m].first) + QStringLiteral(": ") +
                    jsonValueText(members[m].second);
            text += m + 1 < members.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
        }
        text += i + 1 < packets.size() ? QStringLiteral("  },\n") : QStringLiteral("  }\n");
    }
    text += QLatin1Char(']');
    return text;
}

QString BulkTransfer::exportCompactText(const QList<SeedPacket>& packets)
{
    QStringList lines;
    lines.reserve(packets.size());
    for (const SeedPacket& packet : packets) {
        lines << packet.toJsonString();
    }
    return lines.join(QLatin1Char('\n'));
}

QString BulkTransfer::exportText(const QList<SeedPacket>& packets, Format format)
{
    return format == Format::Json ? exportJsonText(packets) : exportCompactText(packets);
}

QString BulkTransfer::exportFileName(Format format)
{
    const QString stamp = Clock::nowUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
    return QStringLiteral("quarvel_backup_") + stamp +
           (format == Format::Json ? QStringLiteral(".json") : QStringLiteral(".qvv1"));
}

int BulkTransfer::exportToLocations(const QByteArray& content, const QString& fileName, const QStringList& dirs)
{
    return SeedsStorage::writeToLocations(content, fileName, dirs).saved;
}

BulkTransfer::ParsedImport BulkTransfer::parseImportBytes(const QByteArray& bytes)
{
    ParsedImport out;
    if (bytes.size() > kMaxImportBytes) {
        out.error = tooLargeText();
        return out;
    }
    QByteArrayView content(bytes);
    if (content.startsWith("\xEF\xBB\xBF")) {
        content = content.sliced(3);
    }

    // Every packet reader takes the same text the same way: strict UTF-8 (a file that is not is refused, as the
    // listing and the command-line tool refuse it, instead of storing U+FFFD in a label), and line breaks that are
    // no part of a packet (a packet wrapped over lines keeps some inside its strings; SeedPacket::fromQrPayload
    // drops them all).
    const bool utf8 = content.isValidUtf8();
    // The common case, an export file: valid UTF-8 whose trimmed text is an array or an object. The trimming would
    // give back these very bytes, so they are read as they are, without the two copies (text and UTF-8 again) that
    // would triple the memory a large file takes.
    const QByteArrayView trimmed = content.trimmed();
    const bool bracketed = !trimmed.isEmpty() && (trimmed.front() == '[' || trimmed.front() == '{') &&
                           (trimmed.back() == ']' || trimmed.back() == '}');
    WholeJson whole;
    if (!utf8) {
        whole.error = AppStrings::t("packet_not_utf8");
    } else if (bracketed) {
        // An export file as Quarvel writes it is read straight into packets; anything else in it goes through the
        // JSON reader below, which then decides the result.
        if (std::optional<QList<SeedPacket>> packets = PacketListReader::read(trimmed)) {
            out.packets = std::move(*packets);
            return out;
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(withoutLineBreaks(trimmed), &error);
        if (error.error == QJsonParseError::NoError) {
            whole.document = doc;
        } else {
            whole.error = error.errorString();
        }
    } else {
        whole = readWholeJson(QString::fromUtf8(withoutLineBreaks(content)).trimmed());
    }
    if (whole.scalar) {
        return out;
    }
    if (whole.document) {
        try {
            if (whole.document->isArray()) {
                const QJsonArray array = whole.document->array();
                out.packets.reserve(array.size());
                for (const QJsonValue& element : array) {
                    if (!element.isObject()) {
                        throw PacketTypeError("array element is not a JSON object");
                    }
                    out.packets << SeedPacket::fromJson(element.toObject());
                }
            } else {
                out.packets << SeedPacket::fromJson(whole.document->object());
            }
            return out;
        } catch (const std::exception& e) {
            out.error = QString::fromUtf8(e.what());
        }
    } else {
        out.error = whole.error;
    }

    // Line by line: one packet per line, tagged or JSON; anything else is a note and is skipped. A line feed never
    // sits inside a UTF-8 sequence, so decoding each line alone gives the lines of the decoded text, without holding
    // the whole text decoded.
    qsizetype start = 0;
    while (start <= content.size()) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0) {
            end = content.size();
        }
        // A line that is not UTF-8 is refused whole, whatever it holds.
        const std::optional<QString> decoded =
            PacketCodecs::decodeUtf8(content.sliced(start, end - start).toByteArray());
        start = end + 1;
        const QString line = decoded.value_or(QString()).trimmed();
        if (line.isEmpty()) {
            continue;
        }
        try {
            if (startsWithTag(line)) {
                out.packets << SeedPacket::fromQrPayload(line);
            } else if (line.startsWith(QLatin1Char('{'))) {
                out.packets << SeedPacket::fromQrPayload(line);
            }
        } catch (const std::exception&) {
            // This line only.
        }
    }
    return out;
}

QString BulkTransfer::tooLargeText()
{
    return AppStrings::t(QStringLiteral("storage_import_too_large"),
                         {{QStringLiteral("max"), QString::number(kMaxImportBytes / (1024 * 1024))}});
}

BulkTransfer::ImportFile BulkTransfer::readImportFile(const QString& path)
{
    ImportFile out;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        out.error = file.errorString();
        return out;
    }
    const qint64 size = file.size();
    if (size > kMaxImportBytes) {
        out.error = tooLargeText();
        return out;
    }
    // A buffer the size of the file and one byte more, which tells a file that grew while it was read: a buffer of
    // the largest size taken would be reserved whole (and wiped whole when freed) for the smallest file. Never more
    // than one byte beyond the limit, however much the file grows.
    out.bytes = file.read(size + 1);
    if (out.bytes.size() > size && file.error() == QFileDevice::NoError) {
        out.bytes += file.read(kMaxImportBytes + 1 - out.bytes.size());
    }
    if (file.error() != QFileDevice::NoError) {
        out.bytes.clear();
        out.error = file.errorString();
    } else if (out.bytes.size() > kMaxImportBytes) {
        out.bytes.clear();
        out.error = tooLargeText();
    }
    return out;
}

BulkTransfer::ImportResult BulkTransfer::processImportBytes(const QByteArray& bytes)
{
    ImportResult result;
    if (bytes.size() > kMaxImportBytes) {
        result.error = ImportError::TooLarge;
        result.errorText = tooLargeText();
        return result;
    }
    // The stored packets are listed while the file is read: the two are independent, and with thousands of packets
    // on each side both take a while. Nothing is saved before both are done.
    std::future<QList<SeedPacket>> stored =
        std::async(std::launch::async | std::launch::deferred, [] { return SeedsStorage::loadAll(); });
    const ParsedImport parsed = parseImportBytes(bytes);
    result.found = static_cast<int>(parsed.packets.size());
    if (parsed.packets.isEmpty()) {
        result.error = ImportError::NoPackets;
        result.errorText = parsed.error.value_or(QString());
        return result;
    }

    // The stored identifiers, hashed once; each packet of the file is looked up once and saved from where it lies.
    QSet<QString> existing;
    {
        const QList<SeedPacket> storedPackets = stored.get();
        existing.reserve(storedPackets.size());
        for (const SeedPacket& packet : storedPackets) {
            existing.insert(packet.id());
        }
    }
    std::vector<const SeedPacket*> fresh;
    fresh.reserve(static_cast<size_t>(parsed.packets.size()));
    for (const SeedPacket& packet : parsed.packets) {
        if (!existing.contains(packet.id())) {
            fresh.push_back(&packet);
        }
    }
    result.duplicates = static_cast<int>(parsed.packets.size() - static_cast<qsizetype>(fresh.size()));

    SeedsStorage::SaveBatch batch;
    for (const SeedPacket* packet : fresh) {
        try {
            SeedsStorage::save(*packet, &batch);
            ++result.imported;
        } catch (const PartialStorageWriteException&) {
            result.partial = true;
            ++result.imported;
        } catch (const std::exception& e) {
            result.error = ImportError::SaveFailed;
            result.errorText = QString::fromUtf8(e.what());
            break;
        }
    }
    // The packets saved before a failure are on disk: the lists reload on that path too.
    if (result.ok() || result.imported > 0) {
        raiseRefreshOnInterfaceThread();
    }
    return result;
}

QFuture<BulkTransfer::ImportResult> BulkTransfer::processImportBytesAsync(const QByteArray& bytes)
{
    return QtConcurrent::run([bytes] { return processImportBytes(bytes); });
}

QString BulkTransfer::importSummaryText(const ImportResult& result)
{
    switch (result.error) {
    case ImportError::NoPackets:
        return result.errorText.isEmpty()
                   ? AppStrings::t(QStringLiteral("storage_import_error"))
                   : AppStrings::t(QStringLiteral("storage_import_error")) + QLatin1Char('\n') + result.errorText;
    case ImportError::SaveFailed:
    case ImportError::TooLarge:
        return AppStrings::t(QStringLiteral("storage_import_error")) + QStringLiteral(": ") + result.errorText;
    case ImportError::None:
        break;
    }
    QString text =
        AppStrings::t(QStringLiteral("storage_imported_ok"), {{QStringLiteral("n"), QString::number(result.imported)}});
    if (result.duplicates > 0) {
        text += QLatin1Char('\n') + AppStrings::t(QStringLiteral("storage_duplicate"),
                                                  {{QStringLiteral("n"), QString::number(result.duplicates)}});
    }
    if (result.partial) {
        text += QLatin1Char('\n') + AppStrings::t(QStringLiteral("encrypt_save_partial"));
    }
    return text;
}
