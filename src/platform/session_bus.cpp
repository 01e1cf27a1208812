#include "platform/session_bus.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace SessionBus {
namespace {

// The address that tells libdbus (and, as an unknown transport, GLib) that there is no session bus.
constexpr char kDisabledAddress[] = "disabled:";

QString missingBusReason()
{
    return QStringLiteral("No session bus: DBUS_SESSION_BUS_ADDRESS is not set and there is no user bus in "
                          "XDG_RUNTIME_DIR (a bus started by dbus-launch would not be the desktop's)");
}

QString disabledBusReason()
{
    return QStringLiteral("No session bus: DBUS_SESSION_BUS_ADDRESS is \"disabled:\" (Quarvel sets it so where the "
                          "environment names no bus and there is no user bus)");
}

} // namespace

QString unreachableReason()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == kDisabledAddress) {
        // Set by stopHopelessAutolaunch(), or by whoever started the program for the same end.
        return disabledBusReason();
    }
    if (!address.isEmpty()) {
        return {};
    }
    // The user bus, which the D-Bus libraries look for next (GLib in the cache folder when XDG_RUNTIME_DIR is unset).
    const QString runtimeDir = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
                                   ? QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                                   : qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus"))) {
        return {};
    }
    // Last, the D-Bus libraries would start a bus of their own with dbus-launch: never the person's.
    return missingBusReason();
#else
    return {};
#endif
}

void stopAutolaunch()
{
    if (!unreachableReason().isEmpty()) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", kDisabledAddress);
    }
}

} // namespace SessionBus
