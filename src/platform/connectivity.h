#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

class QSocketNotifier;

// Whether the machine is connected to a network, and when that changes. The home page warns while a connection
// exists. Nothing here sends anything: the system is only asked about its own interfaces.

// The kind of one active connection; None alone stands for "no connection".
enum class ConnectionKind { None, Ethernet, Wifi, Mobile, Other };

// A connectivity query that could not be answered.
class ConnectivityError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One network interface as the system describes it.
struct InterfaceInfo
{
    QString name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool hasAddress = false;
    ConnectionKind kind = ConnectionKind::Other;
};

namespace Connectivity {

// An interface counts as a connection when it is up, running, not loopback and has an address.
bool countsAsConnection(const InterfaceInfo& info);

// The kinds of the interfaces that count as connections; [None] when none does.
QList<ConnectionKind> activeKinds(const QList<InterfaceInfo>& interfaces);

// Online when any kind is other than None.
bool isOnline(const QList<ConnectionKind>& kinds);

// The machine's interfaces as the system reports them now.
QList<InterfaceInfo> readInterfaces();

} // namespace Connectivity

// Where the connection state comes from: a query and a stream of change events (changed() carries nothing; a
// listener queries again).
class ConnectivitySource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The active connection kinds. A failure reaches the future as ConnectivityError.
    virtual QFuture<QList<ConnectionKind>> query() = 0;

Q_SIGNALS:
    void changed();
};

// A file descriptor that is closed when this goes.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    int release();

private:
    int m_fd = -1;
};

// Watches a file descriptor on which the system writes change messages: each time it becomes readable, everything
// waiting is read and thrown away and changed() is emitted once. The descriptor should be non-blocking.
class FdChangeWatcher : public QObject
{
    Q_OBJECT
public:
    explicit FdChangeWatcher(UniqueFd fd, QObject* parent = nullptr);
    ~FdChangeWatcher() override;

    bool isWatching() const;

Q_SIGNALS:
    void changed();

private:
    void drain();

    UniqueFd m_fd;
    QSocketNotifier* m_notifier = nullptr;
};

// A socket that receives the kernel's link and address change messages (a netlink route socket on Linux),
// non-blocking. Invalid where the platform has none or it cannot be opened.
UniqueFd openInterfaceEventSocket();

// The state read from the interfaces themselves, for systems where no connectivity backend loads. Changes follow the
// system's events; nothing polls. Without an event socket the state is still read at each query.
class InterfaceConnectivitySource : public ConnectivitySource
{
    Q_OBJECT
public:
    using Reader = std::function<QList<InterfaceInfo>()>;

    // reader lists the interfaces (on a worker thread); events, when valid, is watched for changes.
    explicit InterfaceConnectivitySource(Reader reader, UniqueFd events, QObject* parent = nullptr);

    QFuture<QList<ConnectionKind>> query() override;
    bool followsEvents() const;

private:
    Reader m_reader;
    FdChangeWatcher* m_watcher = nullptr;
};

// QNetworkInformation (on Linux its NetworkManager backend); its change signals are the change events. When the
// backend cannot tell, the interfaces are read instead.
class NetworkInformationSource : public ConnectivitySource
{
    Q_OBJECT
public:
    // Loads the platform's backend; false when none can be loaded.
    static bool loadBackend();

    explicit NetworkInformationSource(QObject* parent = nullptr);
    QFuture<QList<ConnectionKind>> query() override;
};

namespace Connectivity {

// The source for this machine: the network information backend when one loads, else the interfaces and the
// system's change events.
std::unique_ptr<ConnectivitySource> systemSource();

} // namespace Connectivity
