#pragma once

#include <QObject>

#include <functional>

// Counts pointer activity for the auto-lock: watches every event of the application and calls onActivity for a
// mouse button press, a movement with a button held (drag), a wheel turn, and touch or pen contact. Keys and mouse
// movement without a pressed button are not activity.
class PointerActivityListener : public QObject
{
    Q_OBJECT
public:
    // Installs itself as an event filter of the application for as long as it lives.
    explicit PointerActivityListener(std::function<void()> onActivity, QObject* parent = nullptr);
    ~PointerActivityListener() override;

    // Whether event is pointer activity.
    static bool isActivity(const QEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_onActivity;
};
