#pragma once

#include <QString>
#include <QWidget>

#include <chrono>

// The look of a floating message: AppTheme::success with a check mark, AppTheme::error, AppTheme::amber for a partial
// failure.
enum class FloatingMessageKind { Success, Error, Partial };

// Shows a short rounded message near the bottom of the page that holds anchor, for a few seconds. Messages that
// arrive while others are shown stack above them. They are announced to screen readers as alerts and never paint
// over the lock screen.
void showFloatingMessage(QWidget* anchor, const QString& text, FloatingMessageKind kind);

// One floating message: white text on a rounded face in the colour of its kind, a check mark before a success.
// Screen readers see it as an alert whose name is its text.
class FloatingMessage : public QWidget
{
    Q_OBJECT
public:
    FloatingMessage(const QString& text, FloatingMessageKind kind, QWidget* parent);

    QString text() const { return m_text; }
    FloatingMessageKind kind() const { return m_kind; }
    QColor faceColor() const;

    // The height the message takes at width (its text wraps).
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    // The width the message prefers, at most maxWidth.
    int preferredWidth(int maxWidth) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect(int width) const;

    QString m_text;
    FloatingMessageKind m_kind;
};

// The one place where the pages' floating messages appear: a layer at the bottom of the application's content, made
// on first use. The content is what the lock overlay shows under its lock screen, so a message never paints over
// the lock screen. Messages stack from the bottom up, the newest on top, each removed after its display time.
// The layer takes no pointer input: the page under it stays usable.
class FloatingMessageHost : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultDuration{4000};

    // The host of anchor's page: on the lock overlay's content when anchor lies in it, else on anchor's window.
    static FloatingMessageHost* of(QWidget* anchor);

    void post(const QString& text, FloatingMessageKind kind);
    // The messages shown now, oldest first.
    QList<FloatingMessage*> messages() const;
    // How long each message stays (tests shorten it).
    void setDuration(std::chrono::milliseconds duration) { m_duration = duration; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FloatingMessageHost(QWidget* content);
    void relayout();

    QWidget* m_content;
    QList<FloatingMessage*> m_messages;
    std::chrono::milliseconds m_duration = kDefaultDuration;
};
