#include "crypto/pbkdf2.h"

#include <QtEndian>

#include <openssl/crypto.h>

// The low-level SHA-2 functions are deprecated in OpenSSL 3 in favour of EVP, but they are still exported, and only
// they give the bare compression function (SHA512_Transform / SHA256_Transform) on a state we hold ourselves. Going
// through EVP would cost a generic digest call, a context copy and padding work on every iteration. The warning is
// silenced for this file only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct Sha512
{
    using Ctx = SHA512_CTX;
    static constexpr int kBlockBytes = SHA512_CBLOCK;         // 128
    static constexpr int kDigestBytes = SHA512_DIGEST_LENGTH; // 64
    static void init(Ctx* c) { SHA512_Init(c); }
    static void update(Ctx* c, const void* data, size_t n) { SHA512_Update(c, data, n); }
    static void final(unsigned char* md, Ctx* c) { SHA512_Final(md, c); }
    static void compress(Ctx* c, const unsigned char* block) { SHA512_Transform(c, block); }
};

struct Sha256
{
    using Ctx = SHA256_CTX;
    static constexpr int kBlockBytes = SHA256_CBLOCK;         // 64
    static constexpr int kDigestBytes = SHA256_DIGEST_LENGTH; // 32
    static void init(Ctx* c) { SHA256_Init(c); }
    static void update(Ctx* c, const void* data, size_t n) { SHA256_Update(c, data, n); }
    static void final(unsigned char* md, Ctx* c) { SHA256_Final(md, c); }
    static void compress(Ctx* c, const unsigned char* block) { SHA256_Transform(c, block); }
};

// Everything derived from the password during one derivation, in one place so that one wipe reaches all of it,
// whether the derivation returns, is cancelled or fails.
template <typename H> struct DerivationState
{
    using Ctx = typename H::Ctx;
    using Word = std::remove_all_extents_t<decltype(Ctx::h)>;
    static constexpr int kWords = H::kDigestBytes / static_cast<int>(sizeof(Word));

    Ctx innerCtx;                             // after the inner padded key block: the HMAC inner state
    Ctx outerCtx;                             // after the outer padded key block
    Ctx work;                                 // the state the compressions run on
    Word innerStart[kWords];                  // innerCtx.h, the chaining value every inner compression starts from
    Word outerStart[kWords];                  // outerCtx.h
    Word t[kWords];                           // T = U1 xor U2 xor ...
    unsigned char key[H::kBlockBytes];        // the HMAC key, padded with zeros (or its hash, when it is longer)
    unsigned char pad[H::kBlockBytes];        // the key xor ipad / opad
    unsigned char innerBlock[H::kBlockBytes]; // U(j-1), then the fixed padding of a key block plus one digest
    unsigned char outerBlock[H::kBlockBytes]; // the inner hash, then the same fixed padding

    DerivationState() = default;
    DerivationState(const DerivationState&) = delete;
    DerivationState& operator=(const DerivationState&) = delete;
    ~DerivationState() { OPENSSL_cleanse(this, sizeof *this); }
};

// Writes the chaining value as the digest bytes: big-endian words. On x86-64 it works in 16-byte pieces: the
// compression function reads its block in 16-byte loads, and a block written in 4- or 8-byte pieces just before
// would stall each of those loads (no store forwarding), which costs a fifth of a SHA-256 iteration.
template <typename Word, int N> inline void storeBigEndian(unsigned char* out, const Word (&words)[N])
{
    static_assert(sizeof(Word) == 4 || sizeof(Word) == 8);
#if defined(__SSE2__)
    static_assert((N * sizeof(Word)) % 16 == 0);
    for (size_t at = 0; at < N * sizeof(Word); at += 16) {
        __m128i x =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const unsigned char*>(words) + at));
        x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)); // bytes swapped in each 16-bit lane
        if constexpr (sizeof(Word) == 8) {
            x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(0, 1, 2, 3)); // 16-bit lanes reversed in each 64-bit word
            x = _mm_shufflehi_epi16(x, _MM_SHUFFLE(0, 1, 2, 3));
        } else {
            x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)); // 16-bit lanes swapped in each 32-bit word
            x = _mm_shufflehi_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), x);
    }
#else
    for (int k = 0; k < N; ++k) {
        const Word be = qToBigEndian(words[k]);
        std::memcpy(out + k * sizeof(Word), &be, sizeof(Word));
    }
#endif
}

// Both HMAC messages of an iteration are one key block followed by one digest, so both fit into a single block after
// the key block's state: the digest, the 0x80 marker, zeros, and the message length in bits at the end.
template <typename H> void padAfterDigest(unsigned char* block)
{
    std::memset(block + H::kDigestBytes, 0, H::kBlockBytes - H::kDigestBytes);
    block[H::kDigestBytes] = 0x80;
    constexpr unsigned bits = (H::kBlockBytes + H::kDigestBytes) * 8;
    static_assert(bits < 0x10000);
    block[H::kBlockBytes - 2] = static_cast<unsigned char>(bits >> 8);
    block[H::kBlockBytes - 1] = static_cast<unsigned char>(bits & 0xff);
}

template <typename H> void startHmac(DerivationState<H>& s, const QByteArray& password)
{
    std::memset(s.key, 0, sizeof s.key);
    if (password.size() > H::kBlockBytes) {
        // HMAC hashes a key longer than the block first.
        H::init(&s.work);
        H::update(&s.work, password.constData(), static_cast<size_t>(password.size()));
        H::final(s.key, &s.work);
    } else if (!password.isEmpty()) {
        std::memcpy(s.key, password.constData(), static_cast<size_t>(password.size()));
    }
    for (int i = 0; i < H::kBlockBytes; ++i) {
        s.pad[i] = s.key[i] ^ 0x36;
    }
    H::init(&s.innerCtx);
    H::update(&s.innerCtx, s.pad, sizeof s.pad);
    for (int i = 0; i < H::kBlockBytes; ++i) {
        s.pad[i] = s.key[i] ^ 0x5c;
    }
    H::init(&s.outerCtx);
    H::update(&s.outerCtx, s.pad, sizeof s.pad);
    std::memcpy(s.innerStart, s.innerCtx.h, sizeof s.innerStart);
    std::memcpy(s.outerStart, s.outerCtx.h, sizeof s.outerStart);
    padAfterDigest<H>(s.innerBlock);
    padAfterDigest<H>(s.outerBlock);
}

// T_i = U1 xor ... xor Uc, left in s.t as words.
template <typename H>
void deriveBlock(DerivationState<H>& s, const QByteArray& salt, quint32 index, quint64 iterations,
                 const CancelToken& cancel)
{
    using Word = typename DerivationState<H>::Word;
    constexpr int kWords = DerivationState<H>::kWords;

    // U1 = HMAC(P, S || INT(i)): the salt has any length, so this one goes through the ordinary update path.
    s.work = s.innerCtx;
    if (!salt.isEmpty()) {
        H::update(&s.work, salt.constData(), static_cast<size_t>(salt.size()));
    }
    const quint32 indexBe = qToBigEndian(index);
    H::update(&s.work, &indexBe, sizeof indexBe);
    H::final(s.outerBlock, &s.work); // the inner hash, into the outer message (its padding stays in place)
    std::memcpy(s.work.h, s.outerStart, sizeof s.outerStart);
    H::compress(&s.work, s.outerBlock);
    std::memcpy(s.t, s.work.h, sizeof s.t);
    storeBigEndian(s.innerBlock, s.work.h);

    // U2 .. Uc: two compressions each, nothing else but byte order and the xor.
    for (quint64 done = 1; done < iterations;) {
        if (cancel.isCancelled()) {
            throw DerivationCancelled();
        }
        const quint64 chunk = std::min(Pbkdf2::kCancelCheckInterval, iterations - done);
        for (quint64 j = 0; j < chunk; ++j) {
            std::memcpy(s.work.h, s.innerStart, sizeof s.innerStart);
            H::compress(&s.work, s.innerBlock);
            storeBigEndian(s.outerBlock, s.work.h);
            std::memcpy(s.work.h, s.outerStart, sizeof s.outerStart);
            H::compress(&s.work, s.outerBlock);
            storeBigEndian(s.innerBlock, s.work.h);
            for (int k = 0; k < kWords; ++k) {
                s.t[k] ^= static_cast<Word>(s.work.h[k]);
            }
        }
        done += chunk;
    }
}

template <typename H>
QByteArray derive(const QByteArray& password, const QByteArray& salt, quint64 iterations, int keyLength,
                  const CancelToken& cancel)
{
    if (iterations < 1) {
        throw std::invalid_argument("PBKDF2 needs at least one iteration");
    }
    if (keyLength < 1) {
        throw std::invalid_argument("PBKDF2 key length must be positive");
    }
    if (cancel.isCancelled()) {
        throw DerivationCancelled();
    }
    DerivationState<H> s;
    startHmac<H>(s, password);

    QByteArray key(keyLength, Qt::Uninitialized);
    try {
        quint32 index = 1;
        for (int at = 0; at < keyLength; at += H::kDigestBytes, ++index) {
            deriveBlock<H>(s, salt, index, iterations, cancel);
            // The last block is cut to the key length; storeBigEndian writes a whole digest, so it goes through the
            // (wiped) pad buffer.
            storeBigEndian(s.pad, s.t);
            std::memcpy(key.data() + at, s.pad, static_cast<size_t>(std::min(H::kDigestBytes, keyLength - at)));
        }
    } catch (...) {
        OPENSSL_cleanse(key.data(), static_cast<size_t>(key.size()));
        throw;
    }
    return key;
}

} // namespace

#pragma GCC diagnostic pop

namespace Pbkdf2 {

QByteArray hmacSha512(const QByteArray& password, const QByteArray& salt, quint64 iterations, int keyLength,
                      const CancelToken& cancel)
{
    return derive<Sha512>(password, salt, iterations, keyLength, cancel);
}

QByteArray hmacSha256(const QByteArray& password, const QByteArray& salt, quint64 iterations, int keyLength,
                      const CancelToken& cancel)
{
    return derive<Sha256>(password, salt, iterations, keyLength, cancel);
}

} // namespace Pbkdf2
