/*
 * Reports which kinds of network connection the machine has and signals when that may have
 * changed. systemSource() prefers the network information backend and falls back to reading the
 * interfaces, with a kernel event socket as the trigger. On the fallback path a readable socket
 * wakes the notifier, drain() empties it, and changed() passes through the watcher to the source.
 * The signal carries no state, so a listener calls query() again, which filters the interfaces
 * into kinds on a worker thread. The descriptor has one owner at a time, handed along by moves.
 */
#include "platform/connectivity.h"

#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <utility>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>
#elif defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

// Negative values are ignored, so a default-constructed or moved-from UniqueFd can be destroyed
// without effect.
void closeFd(int fd)
{
#ifdef Q_OS_UNIX
    if (fd >= 0) {
        ::close(fd);
    }
#else
    Q_UNUSED(fd);
#endif
}

ConnectionKind kindOf(QNetworkInterface::InterfaceType type)
{
    switch (type) {
    case QNetworkInterface::Ethernet:
        return ConnectionKind::Ethernet;
    case QNetworkInterface::Wifi:
        return ConnectionKind::Wifi;
    case QNetworkInterface::Phonet:
    case QNetworkInterface::Ppp:
        return ConnectionKind::Mobile;
    // Types without a case here, such as virtual interfaces, become Other, which still counts as
    // online.
    default:
        return ConnectionKind::Other;
    }
}

} // namespace

namespace Connectivity {

bool countsAsConnection(const InterfaceInfo& info)
{
    // Up alone is not enough: an Ethernet port that is enabled but has no cable is typically up
    // without running, and is left out.
    return info.up && info.running && !info.loopback && info.hasAddress;
}

QList<ConnectionKind> activeKinds(const QList<InterfaceInfo>& interfaces)
{
    QList<ConnectionKind> kinds;
    for (const InterfaceInfo& info : interfaces) {
        if (countsAsConnection(info)) {
            kinds << info.kind;
        }
    }
    // None is added only to an otherwise empty list, so it never stands beside a real kind. Kinds
    // are not merged: two active Ethernet interfaces give [Ethernet, Ethernet].
    if (kinds.isEmpty()) {
        kinds << ConnectionKind::None;
    }
    return kinds;
}

bool isOnline(const QList<ConnectionKind>& kinds)
{
    // An empty list gives the same answer as [None]: offline.
    for (const ConnectionKind kind : kinds) {
        if (kind != ConnectionKind::None) {
            return true;
        }
    }
    return false;
}

QList<InterfaceInfo> readInterfaces()
{
    QList<InterfaceInfo> out;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : all) {
        const QNetworkInterface::InterfaceFlags flags = iface.flags();
        InterfaceInfo info;
        info.name = iface.name();
        info.up = flags.testFlag(QNetworkInterface::IsUp);
        info.running = flags.testFlag(QNetworkInterface::IsRunning);
        info.loopback = flags.testFlag(QNetworkInterface::IsLoopBack) || iface.type() == QNetworkInterface::Loopback;
        info.hasAddress = !iface.addressEntries().isEmpty();
        info.kind = kindOf(iface.type());
        out << info;
    }
    return out;
}

} // namespace Connectivity

// --- UniqueFd --------------------------------------------------------------------------------------------------------

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // Without this check a self-move would close the descriptor and then keep its number as if it
    // were still open.
    if (this != &other) {
        closeFd(m_fd);
        m_fd = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    closeFd(m_fd);
}

int UniqueFd::release()
{
    // Leaves -1 behind, so this object's destructor closes nothing and the caller must close the
    // returned descriptor.
    return std::exchange(m_fd, -1);
}

// --- FdChangeWatcher -------------------------------------------------------------------------------------------------

FdChangeWatcher::FdChangeWatcher(UniqueFd fd, QObject* parent) : QObject(parent), m_fd(std::move(fd))
{
    // Without a valid descriptor there is no notifier: isWatching() stays false and changed() is
    // never emitted.
    if (!m_fd.isValid()) {
        return;
    }
    // Uses the member because the parameter fd has already been moved from.
    m_notifier = new QSocketNotifier(m_fd.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { drain(); });
}

// The QObject parent link would delete the notifier too late: m_fd is destroyed before the base
// class removes its children.
FdChangeWatcher::~FdChangeWatcher()
{
    // The notifier must stop watching before its descriptor is closed.
    delete m_notifier;
    m_notifier = nullptr;
}

bool FdChangeWatcher::isWatching() const
{
    return m_notifier != nullptr && m_notifier->isEnabled();
}

void FdChangeWatcher::drain()
{
#ifdef Q_OS_UNIX
    // A burst of messages (an interface going down drops its addresses and routes too) is one change.
    char buffer[8192];
    // Reads until nothing is waiting, ignoring the contents. On a blocking descriptor the read
    // after the last message would hang this thread.
    for (;;) {
        const ssize_t n = ::read(m_fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // ENOBUFS means the kernel dropped messages because the queue overflowed. The socket still
        // works and changed() is still emitted below, so watching goes on.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS)) {
            // The other end has gone or the socket failed: stop watching rather than spin on a dead descriptor.
            m_notifier->setEnabled(false);
        }
        break;
    }
#endif
    // Emitted after a failure too, so listeners query once more before the events end.
    Q_EMIT changed();
}

UniqueFd openInterfaceEventSocket()
{
#ifdef Q_OS_LINUX
    // drain() relies on the non-blocking flag, and close-on-exec keeps started programs from
    // inheriting the socket.
    UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd.isValid()) {
        return {};
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // These groups cover what countsAsConnection() depends on: link state, and IPv4 and IPv6
    // addresses being added or removed.
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return {};
    }
    return fd;
#else
    return {};
#endif
}

// --- InterfaceConnectivitySource -------------------------------------------------------------------------------------

InterfaceConnectivitySource::InterfaceConnectivitySource(Reader reader, UniqueFd events, QObject* parent)
    : ConnectivitySource(parent), m_reader(std::move(reader))
{
    // With an invalid descriptor m_watcher stays null; query() works the same, but no change is
    // announced.
    if (events.isValid()) {
        m_watcher = new FdChangeWatcher(std::move(events), this);
        connect(m_watcher, &FdChangeWatcher::changed, this, &ConnectivitySource::changed);
    }
}

QFuture<QList<ConnectionKind>> InterfaceConnectivitySource::query()
{
    // The worker gets its own copy of the reader, so it doesn't touch this object, which may be
    // destroyed while the query runs.
    const Reader reader = m_reader;
    return QtConcurrent::run([reader] { return Connectivity::activeKinds(reader()); });
}

bool InterfaceConnectivitySource::followsEvents() const
{
    return m_watcher != nullptr && m_watcher->isWatching();
}

// --- NetworkInformationSource ----------------------------------------------------------------------------------------

bool NetworkInformationSource::loadBackend()
{
    // An instance that is already loaded is kept, so repeated calls are harmless.
    if (QNetworkInformation::instance() != nullptr) {
        return true;
    }
#ifdef Q_OS_LINUX
    // Only NetworkManager is accepted on Linux. If it does not load, systemSource() uses the
    // interfaces and netlink events.
    return QNetworkInformation::loadBackendByName(u"networkmanager");
#else
    return QNetworkInformation::loadDefaultBackend();
#endif
}

NetworkInformationSource::NetworkInformationSource(QObject* parent) : ConnectivitySource(parent)
{
    // loadBackend() has to succeed before construction. Otherwise no signals are connected here,
    // and a later load does not connect them.
    QNetworkInformation* info = QNetworkInformation::instance();
    if (info == nullptr) {
        return;
    }
    // Both signals are needed: a move from Wi-Fi to cable can change the medium while reachability
    // stays the same. One move may therefore emit changed() twice.
    connect(info, &QNetworkInformation::reachabilityChanged, this, &ConnectivitySource::changed);
    connect(info, &QNetworkInformation::transportMediumChanged, this, &ConnectivitySource::changed);
}

QFuture<QList<ConnectionKind>> NetworkInformationSource::query()
{
    QNetworkInformation* info = QNetworkInformation::instance();
    if (info == nullptr) {
        // The error travels in the future, so callers handle it where they handle results instead
        // of around the call.
        return QtFuture::makeExceptionalFuture<QList<ConnectionKind>>(
            std::make_exception_ptr(ConnectivityError("no network information backend")));
    }
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return QtFuture::makeReadyFuture(QList<ConnectionKind>{ConnectionKind::None});
    // Local and Site count as connected even though the internet may be out of reach. The answer
    // holds a single kind, unlike the interface reading, which can list several.
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online: {
        switch (info->transportMedium()) {
        case QNetworkInformation::TransportMedium::Ethernet:
            return QtFuture::makeReadyFuture(QList<ConnectionKind>{ConnectionKind::Ethernet});
        case QNetworkInformation::TransportMedium::WiFi:
            return QtFuture::makeReadyFuture(QList<ConnectionKind>{ConnectionKind::Wifi});
        case QNetworkInformation::TransportMedium::Cellular:
            return QtFuture::makeReadyFuture(QList<ConnectionKind>{ConnectionKind::Mobile});
        default:
            return QtFuture::makeReadyFuture(QList<ConnectionKind>{ConnectionKind::Other});
        }
    }
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    // The backend cannot tell (it is still starting, or the service does not know): ask the interfaces.
    return QtConcurrent::run([] { return Connectivity::activeKinds(Connectivity::readInterfaces()); });
}

namespace Connectivity {

std::unique_ptr<ConnectivitySource> systemSource()
{
    if (NetworkInformationSource::loadBackend()) {
        return std::make_unique<NetworkInformationSource>();
    }
    // The socket may be invalid here; the source accepts that and simply has no change events.
    return std::make_unique<InterfaceConnectivitySource>(&Connectivity::readInterfaces, openInterfaceEventSocket());
}

} // namespace Connectivity
