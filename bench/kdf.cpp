// Key derivation speed: Quarvel's PBKDF2-HMAC-SHA512 (600 000 iterations, 32-byte key) against OpenSSL's one-shot
// PKCS5_PBKDF2_HMAC, and against a floor of 1 200 000 SHA-512 compression calls (each iteration is one HMAC, i.e. one
// inner and one outer compression once the padded keys are hashed). Everything is measured in the same run and only
// ratios are printed: the machines are shared and absolute times mean little.

#include "crypto/seed_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

// The low-level compression function is deprecated in OpenSSL 3 but is the honest floor here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr quint64 kIterations = 600000;
constexpr int kRepetitions = 5;

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void compressionFloor()
{
    SHA512_CTX ctx;
    SHA512_Init(&ctx);
    unsigned char block[SHA512_CBLOCK] = {1, 2, 3};
    for (quint64 i = 0; i < 2 * kIterations; ++i) {
        SHA512_Transform(&ctx, block);
        block[0] = static_cast<unsigned char>(ctx.h[0]); // keeps the calls from being folded away
    }
    volatile unsigned char sink = static_cast<unsigned char>(ctx.h[1]);
    (void)sink;
}
#pragma GCC diagnostic pop

} // namespace

int main()
{
    const QByteArray password = QByteArrayLiteral("correct horse battery staple");
    const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

    QByteArray quarvelKey;
    unsigned char opensslKey[32];
    // Warm-up, and a check that both compute the same key.
    quarvelKey = Quarvelo::deriveKey(password, salt, 1000);
    PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()), 1000,
                      EVP_sha512(), sizeof opensslKey, opensslKey);
    if (quarvelKey != QByteArray(reinterpret_cast<const char*>(opensslKey), sizeof opensslKey)) {
        std::printf("MISMATCH: Quarvel and OpenSSL derive different keys\n");
        return 1;
    }

    std::vector<double> quarvel;
    std::vector<double> openssl;
    std::vector<double> floor;
    // Interleaved, so that a slow patch of the shared machine hits all three alike.
    for (int r = 0; r < kRepetitions; ++r) {
        quarvel.push_back(seconds([&] { quarvelKey = Quarvelo::deriveKey(password, salt, kIterations); }));
        openssl.push_back(seconds([&] {
            PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                              reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                              static_cast<int>(kIterations), EVP_sha512(), sizeof opensslKey, opensslKey);
        }));
        floor.push_back(seconds(compressionFloor));
    }
    OPENSSL_cleanse(opensslKey, sizeof opensslKey);

    const double q = median(quarvel);
    const double o = median(openssl);
    const double f = median(floor);
    const double ratio = q / o;
    std::printf("PBKDF2-HMAC-SHA512, %llu iterations, 32-byte key, median of %d runs\n",
                static_cast<unsigned long long>(kIterations), kRepetitions);
    std::printf("Quarvel / OpenSSL PKCS5_PBKDF2_HMAC:          %.3f\n", ratio);
    std::printf("Quarvel / floor (1 200 000 SHA-512 blocks):   %.3f\n", q / f);
    std::printf("OpenSSL / floor (1 200 000 SHA-512 blocks):   %.3f\n", o / f);
    std::printf("target Quarvel / OpenSSL <= 1.05: %s\n", ratio <= 1.05 ? "target met" : "target NOT met");
    return 0;
}
