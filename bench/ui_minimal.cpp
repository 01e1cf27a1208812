// The anchor of bench_ui's start-up and memory figures: the smallest Qt Widgets window (one QLabel, the size of
// Quarvel's window), in a program of its own linked with Qt Widgets and nothing of Quarvel's. bench_ui starts it as it
// starts Quarvel and reads the same two lines: "frame <ns>" once the first frame has been painted (the machine's
// monotonic clock, which the parent reads too), then, unless EXIT_AT_FRAME is set, "rss <KiB>" 3 s later.
//
// Usage: bench_ui_minimal   (started by bench_ui; it also shows the window when run by hand)

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kIdleMs = 3000;

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The frame ends when the paint that began it returns to the event loop, as bench_ui's Quarvel child notes it.
class FirstFrameReporter : public QObject
{
public:
    explicit FirstFrameReporter(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_seen || event->type() != QEvent::Paint || !watched->isWidgetType() ||
            static_cast<QWidget*>(watched)->window() != m_window) {
            return false;
        }
        m_seen = true;
        QTimer::singleShot(0, this, [] {
            std::printf("frame %lld\n", static_cast<long long>(monotonicNs()));
            std::fflush(stdout);
            if (qEnvironmentVariableIsSet("EXIT_AT_FRAME"))
                ::_exit(0);
            QTimer::singleShot(kIdleMs, [] {
                std::printf("rss %ld\n", residentKb());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        });
        return false;
    }

private:
    QWidget* m_window;
    bool m_seen = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Hello"));
    label.resize(1300, 860);
    FirstFrameReporter reporter(&label);
    label.show();
    return app.exec();
}
