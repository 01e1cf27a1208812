#pragma once

// Shared set-up for every test executable: each test process runs with a HOME and XDG folders of its own, so it
// never reads or writes the real user's preferences, secure store or Documents folder.

#include "platform/clock.h"
#include "platform/paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace TestSupport {

// Points HOME and the XDG folders at a fresh temporary folder. Must run before the QApplication exists.
inline void isolateHome(const QTemporaryDir& home)
{
    const QString root = home.path();
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_STATE_HOME", (root + QStringLiteral("/.local/state")).toUtf8());
    qunsetenv("XDG_DOCUMENTS_DIR");
    qunsetenv("XDG_DOWNLOAD_DIR");
    // No test reaches the user's own desktop keyring: the session bus points nowhere (so the secure store uses its
    // file), except under scripts/with-keyring.sh and scripts/with-prompting-keyring.sh, which set QUARVEL_TEST_KEYRING
    // or QUARVEL_TEST_PROMPTER and a private bus and keyring.
    if (!qEnvironmentVariableIsSet("QUARVEL_TEST_KEYRING") && !qEnvironmentVariableIsSet("QUARVEL_TEST_PROMPTER")) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + QFile::encodeName(root) + "/no-session-bus");
    }
    QDir().mkpath(root + QStringLiteral("/Documents"));
    QDir().mkpath(root + QStringLiteral("/Downloads"));
}

// What every test process does before its application object exists: a home of its own and, unless the run chose
// one, the offscreen platform. False when the temporary home could not be made.
inline bool prepareProcess(const QTemporaryDir& home)
{
    if (!home.isValid()) {
        return false;
    }
    isolateHome(home);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return true;
}

} // namespace TestSupport

// Like QTEST_MAIN, with the isolated home and the application identity the code expects.
#define QUARVEL_TEST_MAIN(TestObject)                                                                                  \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QTemporaryDir home;                                                                                            \
        if (!TestSupport::prepareProcess(home)) {                                                                      \
            return 1;                                                                                                  \
        }                                                                                                              \
        QApplication app(argc, argv);                                                                                  \
        Paths::initApplicationIdentity();                                                                              \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
