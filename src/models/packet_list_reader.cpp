#include "models/packet_list_reader.h"

#include <QStringDecoder>

#include <array>
#include <cstring>
#include <string_view>

namespace {

// The UTF-8 bytes of a string that holds an escape, decoded as the JSON reader decodes such a string: a U+FEFF is
// a character of the string wherever it stands (QString::fromUtf8 would drop one at the start of the bytes as a
// byte-order mark). In a string without an escape the JSON reader does drop a first U+FEFF, and so does
// QString::fromUtf8, which reads those.
QString decodeRun(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

// The members in their written order; a packet read here has every one of them exactly once.
enum Member {
    Version,
    Algorithm,
    Kdf,
    KdfIterations,
    Salt,
    Nonce,
    Tag,
    Ciphertext,
    CreatedUtc,
    Label,
    Id,
    MemberCount
};

constexpr std::array<std::string_view, MemberCount> kNames{
    "Version", "Algorithm", "Kdf", "KdfIterations", "Salt", "Nonce", "Tag", "Ciphertext", "CreatedUtc", "Label", "Id"};

constexpr bool isIntegerMember(int member)
{
    return member == Version || member == KdfIterations;
}

// Where the bytes of a Base64 member go; null for the other members.
QByteArray* base64Member(SeedPacket::Base64Members& base64, int member)
{
    switch (member) {
    case Salt:
        return &base64.salt;
    case Nonce:
        return &base64.nonce;
    case Tag:
        return &base64.tag;
    case Ciphertext:
        return &base64.ciphertext;
    default:
        return nullptr;
    }
}

// Integers are taken up to this many digits: every such value is held exactly by a double, so Qt's reader gives the
// same integer back. Longer ones are left to it.
constexpr int kMaxIntegerDigits = 15;

int memberOf(std::string_view name)
{
    for (int m = 0; m < MemberCount; ++m) {
        if (kNames[static_cast<size_t>(m)] == name) {
            return m;
        }
    }
    return -1;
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

// One pass over the bytes. Every read function answers false as soon as the text leaves the shape this reader
// takes; the whole read then gives none.
class Reader
{
public:
    explicit Reader(QByteArrayView bytes) : m_p(bytes.data()), m_end(bytes.data() + bytes.size()) {}

    std::optional<QList<SeedPacket>> readAll()
    {
        QList<SeedPacket> packets;
        skipSpace();
        if (m_p == m_end) {
            return std::nullopt;
        }
        if (*m_p == '{') {
            if (!readPacket(packets)) {
                return std::nullopt;
            }
        } else if (*m_p == '[') {
            ++m_p;
            skipSpace();
            // An empty array gives no packet; the general reader says so with its own result.
            if (m_p == m_end || *m_p == ']') {
                return std::nullopt;
            }
            // About one packet per 400 bytes in the readable export: one growth at most for most files.
            packets.reserve((m_end - m_p) / 400 + 1);
            for (;;) {
                if (!readPacket(packets)) {
                    return std::nullopt;
                }
                skipSpace();
                if (m_p == m_end) {
                    return std::nullopt;
                }
                const char c = *m_p++;
                if (c == ']') {
                    break;
                }
                if (c != ',') {
                    return std::nullopt;
                }
                skipSpace();
            }
        } else {
            return std::nullopt;
        }
        skipSpace();
        if (m_p != m_end) {
            return std::nullopt;
        }
        return packets;
    }

private:
    const char* m_p;
    const char* m_end;
    // The algorithm and key derivation names are the same in nearly every packet: one shared string each.
    QByteArrayView m_lastAlgorithmBytes;
    QString m_lastAlgorithm;
    QByteArrayView m_lastKdfBytes;
    QString m_lastKdf;

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) {
            ++m_p;
        }
    }

    bool expect(char c)
    {
        skipSpace();
        if (m_p == m_end || *m_p != c) {
            return false;
        }
        ++m_p;
        return true;
    }

    // A member name: plain ASCII between quotation marks, no escape.
    bool readName(std::string_view& name)
    {
        if (!expect('"')) {
            return false;
        }
        const char* start = m_p;
        while (m_p != m_end && *m_p != '"') {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '\\' || c < 0x20 || c >= 0x80) {
                return false;
            }
            ++m_p;
        }
        if (m_p == m_end) {
            return false;
        }
        name = std::string_view(start, static_cast<size_t>(m_p - start));
        ++m_p;
        return true;
    }

    bool readInteger(qint64& value)
    {
        skipSpace();
        const bool negative = m_p != m_end && *m_p == '-';
        if (negative) {
            ++m_p;
        }
        const char* start = m_p;
        qint64 v = 0;
        while (m_p != m_end && *m_p >= '0' && *m_p <= '9') {
            v = v * 10 + (*m_p - '0');
            ++m_p;
            if (m_p - start > kMaxIntegerDigits) {
                return false;
            }
        }
        const qsizetype digits = m_p - start;
        if (digits == 0 || (digits > 1 && *start == '0')) {
            return false;
        }
        // A fraction or an exponent: left to the general reader.
        if (m_p != m_end && (*m_p == '.' || *m_p == 'e' || *m_p == 'E')) {
            return false;
        }
        value = negative ? -v : v;
        return true;
    }

    // A string value. The raw bytes are handed back too when the string holds no escape, so that repeated values
    // can share one string; without makeText, such a string is handed back as those bytes only.
    bool readString(QString& value, QByteArrayView& raw, bool makeText = true)
    {
        if (!expect('"')) {
            return false;
        }
        const char* start = m_p;
        quint64 highBits = skipPlainText();
        while (m_p != m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                raw = QByteArrayView(start, m_p - start);
                if (makeText) {
                    value = highBits == 0 ? QString::fromLatin1(raw) : QString::fromUtf8(raw);
                }
                ++m_p;
                return true;
            }
            if (c == '\\') {
                raw = QByteArrayView();
                return readEscapedString(start, value);
            }
            if (c < 0x20) {
                return false;
            }
            highBits |= c & 0x80;
            ++m_p;
        }
        return false;
    }

    // Moves over the bytes of a string that need no attention, eight at a time: everything up to the first word
    // holding a quotation mark, a backslash or a control character. Answers the high bits met (non-zero when a
    // byte above ASCII was passed).
    quint64 skipPlainText()
    {
        constexpr quint64 kOnes = 0x0101010101010101ULL;
        constexpr quint64 kHigh = 0x8080808080808080ULL;
        const auto hasZeroByte = [](quint64 w) { return (w - kOnes) & ~w & kHigh; };
        quint64 highBits = 0;
        while (m_end - m_p >= 8) {
            quint64 w;
            std::memcpy(&w, m_p, sizeof w);
            // A byte below 0x20 is one whose top three bits are clear; then '"' and '\\'.
            const quint64 stop = hasZeroByte(w & 0xE0E0E0E0E0E0E0E0ULL) | hasZeroByte(w ^ (kOnes * '"')) |
                                 hasZeroByte(w ^ (kOnes * '\\'));
            if (stop != 0) {
                break;
            }
            highBits |= w & kHigh;
            m_p += 8;
        }
        return highBits;
    }

    // The rest of a string from its first escape on; start is its first character.
    bool readEscapedString(const char* start, QString& value)
    {
        QString out;
        out.reserve(m_end - start < 256 ? m_end - start : 256);
        const char* run = start;
        while (m_p != m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                out += decodeRun(QByteArrayView(run, m_p - run));
                ++m_p;
                value = std::move(out);
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c != '\\') {
                ++m_p;
                continue;
            }
            out += decodeRun(QByteArrayView(run, m_p - run));
            ++m_p;
            if (m_p == m_end) {
                return false;
            }
            const char e = *m_p++;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += QLatin1Char(e);
                break;
            case 'b':
                out += QLatin1Char('\b');
                break;
            case 'f':
                out += QLatin1Char('\f');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'u': {
                if (m_end - m_p < 4) {
                    return false;
                }
                int unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int d = hexDigit(m_p[i]);
                    if (d < 0) {
                        return false;
                    }
                    unit = unit * 16 + d;
                }
                // Surrogates, paired or not, are left to the general reader.
                if (unit >= 0xD800 && unit <= 0xDFFF) {
                    return false;
                }
                out += QChar(static_cast<char16_t>(unit));
                m_p += 4;
                break;
            }
            default:
                return false;
            }
            run = m_p;
        }
        return false;
    }

    // The same string as last time shares its storage.
    static void share(QString& value, QByteArrayView raw, QByteArrayView& lastRaw, QString& last)
    {
        if (raw.isNull()) {
            return;
        }
        if (!lastRaw.isNull() && raw.size() == lastRaw.size() &&
            std::memcmp(raw.data(), lastRaw.data(), static_cast<size_t>(raw.size())) == 0) {
            value = last;
            return;
        }
        lastRaw = raw;
        last = value;
    }

    bool readPacket(QList<SeedPacket>& packets)
    {
        if (!expect('{')) {
            return false;
        }
        std::array<QString, MemberCount> text;
        SeedPacket::Base64Members base64;
        qint64 version = 0;
        qint64 iterations = 0;
        unsigned seen = 0;
        for (;;) {
            std::string_view name;
            if (!readName(name) || !expect(':')) {
                return false;
            }
            const int member = memberOf(name);
            // Another spelling, an unknown member or a repeated one: the general reader decides which value counts.
            if (member < 0 || (seen & (1u << member)) != 0) {
                return false;
            }
            seen |= 1u << member;
            if (isIntegerMember(member)) {
                if (!readInteger(member == Version ? version : iterations)) {
                    return false;
                }
            } else if (QByteArray* bytes = base64Member(base64, member)) {
                // Kept as the bytes of the text, which is what the packet holds.
                QString escaped;
                QByteArrayView raw;
                if (!readString(escaped, raw, false)) {
                    return false;
                }
                *bytes = raw.isNull() ? escaped.toUtf8() : raw.toByteArray();
            } else {
                QByteArrayView raw;
                if (!readString(text[static_cast<size_t>(member)], raw)) {
                    return false;
                }
                if (member == Algorithm) {
                    share(text[Algorithm], raw, m_lastAlgorithmBytes, m_lastAlgorithm);
                } else if (member == Kdf) {
                    share(text[Kdf], raw, m_lastKdfBytes, m_lastKdf);
                }
            }
            skipSpace();
            if (m_p == m_end) {
                return false;
            }
            const char c = *m_p++;
            if (c == '}') {
                break;
            }
            if (c != ',') {
                return false;
            }
        }
        // A missing member takes a default (some of them from the clock) in SeedPacket::fromJson: left to it.
        if (seen != (1u << MemberCount) - 1) {
            return false;
        }
        SeedPacket packet(version, std::move(text[Algorithm]), std::move(text[Kdf]), iterations, base64,
                          std::move(text[CreatedUtc]), std::move(text[Label]), std::move(text[Id]));
        // An empty "Id" is replaced, and a packet no reader takes is refused, by SeedPacket::fromJson, whose error
        // text is the one the caller shows: both are left to it.
        if (packet.id().isEmpty() || SeedPacket::refusal(packet)) {
            return false;
        }
        packets.push_back(std::move(packet));
        return true;
    }
};

} // namespace

std::optional<QList<SeedPacket>> PacketListReader::read(QByteArrayView utf8)
{
    return Reader(utf8).readAll();
}
