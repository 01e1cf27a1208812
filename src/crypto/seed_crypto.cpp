/*
 * Turns a recovery phrase and a password into an authenticated packet, and back. The asynchronous
 * pair moves its arguments into a job object run by a dedicated thread, and the job calls the
 * matching blocking function. That function derives a 32-byte key with PBKDF2 and hands it to the
 * AES-256-GCM helpers. Sealing and opening keep one order: context, associated data, payload, then
 * the tag. The only mutable state shared between calls is an atomic count of derivations.
 */
#include "crypto/seed_crypto.h"

#include "crypto/pbkdf2.h"
#include "models/packet_codecs.h"
#include "platform/dedicated_thread.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>

namespace {

// Atomic because derivations may run on several threads at once. deriveKey adds to it and
// derivationCount reads it.
std::atomic<quint64> g_derivations{0};

// The name of every encrypt and decrypt thread, as shown in /proc and debuggers.
constexpr char kDerivationThreadName[] = "quarvel-kdf";

// OpenSSL's GCM keeps at most 128 bytes of nonce.
constexpr qsizetype kMaxNonceBytes = 128;
// EVP update calls take an int length; longer inputs go in pieces.
constexpr qsizetype kChunk = 1 << 30;

// Lets a unique_ptr own the OpenSSL context, so that each throw or early return in the GCM
// functions also releases it.
struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char* bytesOf(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// Picked for a non-const array. data() detaches first, so a write through this pointer cannot
// reach another QByteArray that shared the buffer.
unsigned char* bytesOf(QByteArray& b)
{
    return reinterpret_cast<unsigned char*>(b.data());
}

[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string("cryptography failure: ") + what);
}

// The caller must have checked the sizes: OpenSSL reads 32 key bytes from the bare pointer and
// cannot see how long the array is.
CipherCtx newGcmContext(bool encrypting, const QByteArray& key, const QByteArray& nonce)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        fail("no cipher context");
    }
    const int enc = encrypting ? 1 : 0;
    // The cipher is chosen first without key or nonce, because the nonce length has to be set
    // before the nonce itself is read. Otherwise the default of 12 bytes would apply.
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce), enc) != 1) {
        fail("cannot set up AES-256-GCM");
    }
    return ctx;
}

// Must run before the payload goes in. The null output pointer tells EVP to authenticate these
// bytes without producing output; empty data makes no call at all.
void feedAssociatedData(EVP_CIPHER_CTX* ctx, const QByteArray& aad)
{
    for (qsizetype at = 0; at < aad.size(); at += kChunk) {
        const int n = static_cast<int>(std::min(kChunk, aad.size() - at));
        int outLen = 0;
        if (EVP_CipherUpdate(ctx, nullptr, &outLen, bytesOf(aad) + at, n) != 1) {
            fail("GCM associated data");
        }
    }
}

// Runs the whole input through the cipher; GCM output is as long as its input.
bool transform(EVP_CIPHER_CTX* ctx, const QByteArray& in, QByteArray& out)
{
    // Sized once up front, so each piece lands at the offset it was read from. Empty input skips
    // the loop and succeeds, since GCM still yields a tag for it.
    out.resize(in.size());
    for (qsizetype at = 0; at < in.size(); at += kChunk) {
        // The minimum keeps the cast within int: an input of 1.5 GiB goes through as 1 GiB and
        // then 0.5 GiB.
        const int n = static_cast<int>(std::min(kChunk, in.size() - at));
        int outLen = 0;
        if (EVP_CipherUpdate(ctx, bytesOf(out) + at, &outLen, bytesOf(in) + at, n) != 1 || outLen != n) {
            return false;
        }
    }
    return true;
}

// The workers own their copies of the secrets and overwrite them when done (when no other copy shares the buffer).
// The job object lives until its thread ends, so the copies are wiped in place rather than moved out first.
struct DecryptJob
{
    SeedPacket packet;
    QString password;
    CancelToken cancel;

    QString operator()()
    {
        // Declared before the call, so the password is also wiped when the derivation is cancelled
        // or the packet is refused.
        ScopedStringWipe wipePassword(password);
        return Quarvelo::decryptBlocking(packet, password, cancel);
    }
};

struct EncryptJob
{
    QString phrase;
    QString password;
    QString label;
    CancelToken cancel;

    SeedPacket operator()()
    {
        ScopedStringWipe wipePhrase(phrase);
        ScopedStringWipe wipePassword(password);
        return Quarvelo::encryptBlocking(phrase, password, label, cancel);
    }
};

} // namespace

QFuture<SeedPacket> Quarvelo::encrypt(QString phrase, QString password, QString label, CancelToken cancel)
{
    // A thread of its own, not the global pool: the PIN check and the listing run there and must never queue behind a
    // derivation.
    return DedicatedThread::run(EncryptJob{std::move(phrase), std::move(password), std::move(label), cancel}, cancel,
                                kDerivationThreadName);
}

QFuture<QString> Quarvelo::decrypt(SeedPacket packet, QString password, CancelToken cancel)
{
    return DedicatedThread::run(DecryptJob{std::move(packet), std::move(password), cancel}, cancel,
                                kDerivationThreadName);
}

SeedPacket Quarvelo::encryptBlocking(const QString& phrase, const QString& password, const QString& label,
                                     const CancelToken& cancel)
{
    QByteArray passwordBytes = password.toUtf8();
    ScopedWipe wipePassword(passwordBytes);
    QByteArray plaintext = phrase.toUtf8();
    ScopedWipe wipePlaintext(plaintext);

    // GCM must not see the same nonce twice under one key. A fresh salt gives each packet its own
    // key, and the nonce is drawn anew as well.
    const QByteArray salt = randomBytes(kSaltBytes);
    const QByteArray nonce = randomBytes(kNonceBytes);
    QByteArray key = deriveKey(passwordBytes, salt, kIterations, kKeyBytes, cancel);
    ScopedWipe wipeKey(key);
    const Sealed sealed = gcmSeal(key, nonce, plaintext);

    // The salt, nonce, tag and iteration count travel with the ciphertext, because decryptBlocking
    // needs all of them to derive the same key and check the tag.
    return SeedPacket(2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"),
                      static_cast<qint64>(kIterations), PacketCodecs::encodeBase64(salt),
                      PacketCodecs::encodeBase64(nonce), PacketCodecs::encodeBase64(sealed.tag),
                      PacketCodecs::encodeBase64(sealed.ciphertext), PacketCodecs::createdUtcNow(), label, newUuidV4());
}

QString Quarvelo::decryptBlocking(const SeedPacket& packet, const QString& password, const CancelToken& cancel)
{
    // Every format check comes before the slow derivation.
    const QByteArray salt = PacketCodecs::decodeBase64OrThrow(packet.saltBytes(), QStringLiteral("\"Salt\""));
    const QByteArray nonce = PacketCodecs::decodeBase64OrThrow(packet.nonceBytes(), QStringLiteral("\"Nonce\""));
    const QByteArray tag = PacketCodecs::decodeBase64OrThrow(packet.tagBytes(), QStringLiteral("\"Tag\""));
    const QByteArray ciphertext =
        PacketCodecs::decodeBase64OrThrow(packet.ciphertextBytes(), QStringLiteral("\"Ciphertext\""));
    // Checked while the count is still signed: cast to quint64, -1 would become
    // 18446744073709551615 iterations.
    if (packet.kdfIterations() < 1) {
        throw PacketFormatError(QStringLiteral("Invalid \"KdfIterations\": %1 (must be at least 1)")
                                    .arg(packet.kdfIterations())
                                    .toStdString());
    }

    QByteArray passwordBytes = password.toUtf8();
    ScopedWipe wipePassword(passwordBytes);
    QByteArray key = deriveKey(passwordBytes, salt, static_cast<quint64>(packet.kdfIterations()), kKeyBytes, cancel);
    ScopedWipe wipeKey(key);
    std::optional<QByteArray> plaintext = gcmOpen(key, nonce, ciphertext, tag);
    // An empty result also covers a tag or nonce of unusable length, so these end in the same
    // error as a wrong password.
    if (!plaintext) {
        throw DecryptionError();
    }
    // The guard is set only once a value is known to exist. It wipes the bytes even if the UTF-8
    // decoding below throws; the returned string is the caller's to wipe.
    ScopedWipe wipePlaintext(*plaintext);
    return PacketCodecs::decodeUtf8OrThrow(*plaintext, QStringLiteral("the decrypted phrase"));
}

int Quarvelo::passwordStrength(const QString& password)
{
    if (password.isEmpty()) {
        return 0;
    }
    static const QString kSymbols = QStringLiteral("!@#$%^&*(),.?\":{}|<>");
    bool upper = false;
    bool lower = false;
    bool digit = false;
    bool symbol = false;
    for (const QChar c : password) {
        const char16_t u = c.unicode();
        upper = upper || (u >= u'A' && u <= u'Z');
        lower = lower || (u >= u'a' && u <= u'z');
        digit = digit || (u >= u'0' && u <= u'9');
        symbol = symbol || kSymbols.contains(c);
    }
    int score = 0;
    // The two length points add up, so 20 characters earn both. "Abcdefgh1234" scores 3: one for
    // its 12 characters, one for mixed case and one for digits.
    score += password.size() >= 12 ? 1 : 0;
    score += password.size() >= 20 ? 1 : 0;
    score += (upper && lower) ? 1 : 0;
    score += digit ? 1 : 0;
    score += symbol ? 1 : 0;
    // Five points can be earned, but the scale ends at 4.
    return std::min(score, 4);
}

QByteArray Quarvelo::deriveKey(const QByteArray& passwordUtf8, const QByteArray& salt, quint64 iterations,
                               int keyLength, const CancelToken& cancel)
{
    if (iterations < 1) {
        throw std::invalid_argument("PBKDF2 needs at least one iteration");
    }
    if (keyLength < 1) {
        throw std::invalid_argument("PBKDF2 key length must be positive");
    }
    // Counted after the argument checks and before the work: a refused call leaves the count
    // alone, a cancelled one is included.
    g_derivations.fetch_add(1);
    return Pbkdf2::hmacSha512(passwordUtf8, salt, iterations, keyLength, cancel);
}

quint64 Quarvelo::derivationCount()
{
    return g_derivations.load();
}

Quarvelo::Sealed Quarvelo::gcmSeal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext,
                                   const QByteArray& associatedData)
{
    if (key.size() != kKeyBytes) {
        throw std::invalid_argument("AES-256-GCM needs a 32-byte key");
    }
    if (nonce.isEmpty() || nonce.size() > kMaxNonceBytes) {
        throw std::invalid_argument("AES-GCM nonce must be 1 to 128 bytes long");
    }
    const CipherCtx ctx = newGcmContext(true, key, nonce);
    feedAssociatedData(ctx.get(), associatedData);
    Sealed sealed;
    if (!transform(ctx.get(), plaintext, sealed.ciphertext)) {
        fail("GCM encryption");
    }
    int finalLen = 0;
    unsigned char scratch[16];
    sealed.tag.resize(kTagBytes);
    // The final step writes no bytes for GCM, so scratch only supplies a valid pointer. The tag
    // can be read only after this step has run.
    if (EVP_EncryptFinal_ex(ctx.get(), scratch, &finalLen) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, bytesOf(sealed.tag)) != 1) {
        fail("GCM tag");
    }
    return sealed;
}

std::optional<QByteArray> Quarvelo::gcmOpen(const QByteArray& key, const QByteArray& nonce,
                                            const QByteArray& ciphertext, const QByteArray& tag,
                                            const QByteArray& associatedData)
{
    // A wrong key size is a caller's mistake and throws, while a bad tag or nonce may come from
    // the packet and counts as failed authentication.
    if (key.size() != kKeyBytes) {
        throw std::invalid_argument("AES-256-GCM needs a 32-byte key");
    }
    // OpenSSL would accept a shorter tag and compare only its bytes; a packet's tag is 16 bytes or it fails.
    if (tag.size() != kTagBytes || nonce.isEmpty() || nonce.size() > kMaxNonceBytes) {
        return std::nullopt;
    }
    const CipherCtx ctx = newGcmContext(false, key, nonce);
    feedAssociatedData(ctx.get(), associatedData);
    QByteArray plaintext;
    if (!transform(ctx.get(), ciphertext, plaintext)) {
        wipeBytes(plaintext);
        fail("GCM decryption");
    }
    QByteArray expected = tag; // the control takes a non-const pointer
    // The expected tag has to be in place before the final step, which does the comparison. Until
    // that succeeds the plaintext is unauthenticated, so each failure path wipes it.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, bytesOf(expected)) != 1) {
        wipeBytes(plaintext);
        fail("GCM tag");
    }
    int finalLen = 0;
    unsigned char scratch[16];
    // The final step compares the tags in constant time.
    if (EVP_DecryptFinal_ex(ctx.get(), scratch, &finalLen) != 1) {
        wipeBytes(plaintext);
        return std::nullopt;
    }
    return plaintext;
}

QByteArray Quarvelo::randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // The array starts uninitialized, so a failed fill must throw rather than return. A count of
    // zero skips the generator and gives an empty array.
    if (count > 0 && RAND_bytes(bytesOf(bytes), count) != 1) {
        fail("the random generator");
    }
    return bytes;
}

QString Quarvelo::newUuidV4()
{
    QByteArray b = randomBytes(16);
    // Sets the version and variant bits and keeps the other random bits: 0xff becomes 0x4f in byte
    // 6 and 0xbf in byte 8. The third group thus starts with 4, and the fourth with 8, 9, a or b.
    b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0f) | 0x40);
    b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3f) | 0x80);
    const QString hex = QString::fromLatin1(b.toHex());
    // The 32 hex digits are cut at offsets 0, 8, 12, 16 and 20.
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') +
           hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}
