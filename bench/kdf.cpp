// Key derivation speed. Quarvel's PBKDF2-HMAC-SHA512 (600 000 iterations, 32-byte key) and the PIN's
// PBKDF2-HMAC-SHA256 (100 000 iterations) against their floors: as many bare compression calls as the derivation
// needs (each iteration is one HMAC, i.e. one inner and one outer compression once the padded keys are hashed), so
// 1 200 000 SHA-512 and 200 000 SHA-256 compressions. OpenSSL's one-shot PKCS5_PBKDF2_HMAC is shown for reference.
// Everything is measured in the same run; each ratio is printed with the two times it is made of, but only the ratio is
// judged: the machines are shared and absolute times mean little.

#include "crypto/pbkdf2.h"
#include "crypto/seed_crypto.h"
#include "services/pin_service.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

// The low-level compression functions are deprecated in OpenSSL 3 but are the honest floor here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr quint64 kIterations = Quarvelo::kIterations;
constexpr int kPinIterations = PinService::kIterations;
constexpr int kRepetitions = 9;
constexpr int kPinRepetitions = 25; // the PIN's derivation is short: more runs for the same confidence
constexpr double kTarget = 1.05;

// The CPU time of this thread, not the wall clock: on a machine shared with other builds, the time this thread spends
// waiting for a core is not the code's cost.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds(const std::function<void()>& work)
{
    const double start = threadCpuSeconds();
    work();
    return threadCpuSeconds() - start;
}

// The fastest run: on a shared machine other work only ever adds time, so the minimum is the closest to the cost of
// the code itself (a median still carries the neighbours' load).
double best(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

// Each call compresses the same block into the chained state, so each feeds on the previous result and none can be
// folded away. Nothing is written into the block between calls: a byte stored there just before the compression
// reads it in wider loads stalls their forwarding, which made the SHA-256 floor about 5 % slower than the bare
// compressions, and the ratios set against it looked better than they are.
template <typename Ctx, typename Init, typename Transform>
void compressionFloor(quint64 compressions, Init init, Transform transform)
{
    Ctx ctx;
    init(&ctx);
    const unsigned char block[sizeof ctx.h * 2] = {1, 2, 3};
    static_assert(sizeof block == SHA512_CBLOCK || sizeof block == SHA256_CBLOCK);
    for (quint64 i = 0; i < compressions; ++i) {
        transform(&ctx, block);
    }
    volatile unsigned char sink = static_cast<unsigned char>(ctx.h[1]);
    (void)sink;
}

void floor512()
{
    compressionFloor<SHA512_CTX>(2 * kIterations, SHA512_Init, SHA512_Transform);
}

void floor256()
{
    compressionFloor<SHA256_CTX>(2 * quint64(kPinIterations), SHA256_Init, SHA256_Transform);
}
#pragma GCC diagnostic pop

QByteArray opensslPbkdf2(const QByteArray& password, const QByteArray& salt, int iterations, const EVP_MD* digest,
                         int keyLength)
{
    QByteArray key(keyLength, '\0');
    PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                      iterations, digest, keyLength, reinterpret_cast<unsigned char*>(key.data()));
    return key;
}

// A ratio with the two thread CPU times it is made of (shown, never judged: only the ratio has a target).
void printTarget(const char* figure, double measured, double anchor)
{
    const double ratio = measured / anchor;
    std::printf("%-58s %8.1f ms / %8.1f ms = %.3f   target <= %.2f: %s\n", figure, measured * 1e3, anchor * 1e3, ratio,
                kTarget, ratio <= kTarget ? "target met" : "target NOT met");
}

void printReference(const char* figure, double measured, double anchor)
{
    std::printf("%-58s %8.1f ms / %8.1f ms = %.3f   (reference)\n", figure, measured * 1e3, anchor * 1e3,
                measured / anchor);
}

} // namespace

int main()
{
    const QByteArray password = QByteArrayLiteral("correct horse battery staple");
    const QByteArray pin = QByteArrayLiteral("4921");
    const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

    // Warm-up, and a check that both compute the same keys.
    if (Quarvelo::deriveKey(password, salt, 1000) != opensslPbkdf2(password, salt, 1000, EVP_sha512(), 32) ||
        Pbkdf2::hmacSha256(pin, salt, 1000, 32) != opensslPbkdf2(pin, salt, 1000, EVP_sha256(), 32)) {
        std::printf("MISMATCH: Quarvel and OpenSSL derive different keys\n");
        return 1;
    }

    std::vector<double> quarvel;
    std::vector<double> openssl;
    std::vector<double> floor;
    std::vector<double> pinQuarvel;
    std::vector<double> pinOpenssl;
    std::vector<double> pinFloor;
    QByteArray key;
    // Interleaved, so that a slow patch of the shared machine hits all of them alike.
    for (int r = 0; r < kRepetitions; ++r) {
        floor.push_back(seconds(floor512));
        quarvel.push_back(seconds([&] { key = Quarvelo::deriveKey(password, salt, kIterations); }));
        openssl.push_back(seconds([&] { key = opensslPbkdf2(password, salt, kIterations, EVP_sha512(), 32); }));
    }
    for (int r = 0; r < kPinRepetitions; ++r) {
        pinFloor.push_back(seconds(floor256));
        pinQuarvel.push_back(seconds([&] { key = Pbkdf2::hmacSha256(pin, salt, kPinIterations, 32); }));
        pinOpenssl.push_back(seconds([&] { key = opensslPbkdf2(pin, salt, kPinIterations, EVP_sha256(), 32); }));
    }
    OPENSSL_cleanse(key.data(), static_cast<size_t>(key.size()));

    const double q = best(quarvel);
    const double o = best(openssl);
    const double f = best(floor);
    const double pq = best(pinQuarvel);
    const double po = best(pinOpenssl);
    const double pf = best(pinFloor);
    std::printf("PBKDF2, thread CPU time, best of %d (PIN: %d) interleaved runs; floor = the bare compressions the "
                "derivation needs\n",
                kRepetitions, kPinRepetitions);
    printTarget("Quarvel / floor (600 000 it. = 1 200 000 SHA-512 blocks)", q, f);
    printReference("OpenSSL PKCS5_PBKDF2_HMAC / floor (SHA-512)", o, f);
    printReference("Quarvel / OpenSSL PKCS5_PBKDF2_HMAC (SHA-512)", q, o);
    printTarget("PIN Quarvel / floor-256 (100 000 it. = 200 000 blocks)", pq, pf);
    printReference("PIN OpenSSL PKCS5_PBKDF2_HMAC / floor-256", po, pf);
    return 0;
}
