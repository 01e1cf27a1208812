#pragma once

// Shared pieces of the libFuzzer targets: a property check that stops the run with a readable reason, the fuzzer's
// bytes as text, and a scratch folder on a memory file system for the readers that only take a file.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

// A broken property is a finding like a crash: libFuzzer keeps the input that caused it.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);                     \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

namespace FuzzSupport {

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Lossy UTF-8, as the readers receive text from files and the clipboard.
inline QString textOf(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// One application object for the whole run (Qt's file and settings classes expect one).
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "quarvel-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// A folder for the run's scratch files, on /dev/shm when there is one, so that reading and writing files stays
// cheap at hundreds of thousands of runs.
inline const QString& scratchFolder()
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        auto made = std::make_unique<QTemporaryDir>(base + QStringLiteral("/quarvel-fuzz-XXXXXX"));
        if (!made->isValid()) {
            std::fprintf(stderr, "no scratch folder\n");
            std::abort();
        }
        return made;
    }();
    static const QString path = dir->path();
    return path;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "scratch file not written\n");
        std::abort();
    }
}

} // namespace FuzzSupport
