#pragma once

// Running the real quarvel-cli binary from tests (its path comes from the QUARVEL_CLI environment variable).

#include "crypto/seed_crypto.h"
#include "models/packet_codecs.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace CliSupport {

struct CliRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs quarvel-cli with the input on standard input and, when given, extraFd's content readable on file
// descriptor 3. The child runs in a session of its own, so it never reaches the terminal of whoever runs the tests.
inline CliRun runCli(const QStringList& args, const QByteArray& input = {},
                     const std::optional<QByteArray>& extraFd = {})
{
    int pipeFds[2] = {-1, -1};
    if (extraFd) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            return {};
        }
        // Small enough for the pipe's buffer: written whole before the child starts.
        if (write(pipeFds[1], extraFd->constData(), static_cast<size_t>(extraFd->size())) != extraFd->size()) {
            return {};
        }
        close(pipeFds[1]);
    }
    const int readEnd = pipeFds[0];
    QProcess process;
    process.setChildProcessModifier([readEnd] {
        setsid();
        if (readEnd >= 0) {
            if (readEnd == 3) {
                fcntl(3, F_SETFD, 0);
            } else {
                dup2(readEnd, 3);
            }
        }
    });
    process.start(qEnvironmentVariable("QUARVEL_CLI"), args);
    process.write(input);
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(60000);
    if (readEnd >= 0) {
        close(readEnd);
    }
    CliRun run;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.exitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// A packet made like encryption makes one, with a low iteration count so decryption through the tool is quick.
inline SeedPacket fastPacket(const QString& phrase, const QString& password)
{
    const QByteArray salt = Quarvelo::randomBytes(16);
    const QByteArray nonce = Quarvelo::randomBytes(12);
    const QByteArray key = Quarvelo::deriveKey(password.toUtf8(), salt, 1000);
    const Quarvelo::Sealed sealed = Quarvelo::gcmSeal(key, nonce, phrase.toUtf8());
    return SeedPacket(2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), 1000,
                      PacketCodecs::encodeBase64(salt), PacketCodecs::encodeBase64(nonce),
                      PacketCodecs::encodeBase64(sealed.tag), PacketCodecs::encodeBase64(sealed.ciphertext),
                      QStringLiteral("2024-05-01T12:34:56.789Z"), QStringLiteral("cli test"), Quarvelo::newUuidV4());
}

inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return {};
    }
    return path;
}

} // namespace CliSupport
