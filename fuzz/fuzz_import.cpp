// The import reader: BulkTransfer::parseImportBytes, the whole processing of an import file up to the packet list
// (byte-order mark, strict UTF-8, whole-file JSON, then line by line).
//
// Properties:
// - every packet read writes the same compact line twice, and that line reads back to itself;
// - every packet read is one every reader takes (SeedPacket::refusal gives none);
// - the remembered error text is one of the readers' own messages and never quotes the file;
// - what the reader found survives an export: the compact and the JSON export files of the packets read back to
//   the same packets, in the same order.

#include "fuzz_support.h"

#include "l10n/app_strings.h"
#include "services/bulk_transfer.h"

#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

QStringList linesOf(const QList<SeedPacket>& packets)
{
    QStringList lines;
    for (const SeedPacket& packet : packets) {
        lines << packet.toJsonString();
    }
    return lines;
}

// The texts a failed whole-file reading may leave: the JSON reader's messages and the packet readers' errors.
bool isNamedError(const QString& error)
{
    static const QSet<QString> jsonMessages = [] {
        QSet<QString> out;
        for (int e = QJsonParseError::NoError; e <= QJsonParseError::GarbageAtEnd; ++e) {
            QJsonParseError parseError{};
            parseError.error = static_cast<QJsonParseError::ParseError>(e);
            out.insert(parseError.errorString());
        }
        return out;
    }();
    if (jsonMessages.contains(error)) {
        return true;
    }
    for (const char* key : {"Salt", "Nonce", "Tag", "Ciphertext"}) {
        if (error == SeedPacket::missingFieldMessage(QString::fromLatin1(key))) {
            return true;
        }
    }
    // The refusals of packets that no reader takes, and a file that is not UTF-8, in the current language.
    static const QList<QRegularExpression> refusals = [] {
        QList<QRegularExpression> out;
        for (const char* key : {"packet_iterations_refused", "packet_bad_base64", "packet_id_too_long",
                                "packet_id_control", "packet_not_utf8"}) {
            QString pattern = QRegularExpression::escape(AppStrings::t(key));
            pattern.replace(QRegularExpression(QStringLiteral(R"(\\\{\w+\\\})")), QStringLiteral(".*"));
            out << QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'));
        }
        return out;
    }();
    for (const QRegularExpression& refusal : refusals) {
        if (refusal.match(error).hasMatch()) {
            return true;
        }
    }
    return error.startsWith(QLatin1String("Invalid type for \"")) ||
           error == QLatin1String("array element is not a JSON object");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const BulkTransfer::ParsedImport parsed = BulkTransfer::parseImportBytes(FuzzSupport::bytesOf(data, size));

    const QStringList lines = linesOf(parsed.packets);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK(parsed.packets[i].toJsonString() == lines[i]);
        FUZZ_CHECK(!lines[i].contains(QLatin1Char('\n')));
        FUZZ_CHECK(SeedPacket::fromJsonString(lines[i]).toJsonString() == lines[i]);
        FUZZ_CHECK(!SeedPacket::refusal(parsed.packets[i]));
    }
    if (parsed.error) {
        FUZZ_CHECK(isNamedError(*parsed.error));
    }

    const QByteArray compact = BulkTransfer::exportCompactText(parsed.packets).toUtf8();
    FUZZ_CHECK(linesOf(BulkTransfer::parseImportBytes(compact).packets) == lines);
    const QByteArray json = BulkTransfer::exportJsonText(parsed.packets).toUtf8();
    FUZZ_CHECK(linesOf(BulkTransfer::parseImportBytes(json).packets) == lines);
    return 0;
}
