#pragma once

#include <QObject>

// The signal half of a process-wide observable value. Listeners connect to changed() and read the value again.
class NotifierBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void changed();
};

// A process-wide observable value: setValue() tells listeners only when the value really changes.
template <typename T> class ValueNotifier : public NotifierBase
{
public:
    explicit ValueNotifier(T initial) : m_value(std::move(initial)) {}

    const T& value() const { return m_value; }

    void setValue(const T& value)
    {
        if (value == m_value) {
            return;
        }
        m_value = value;
        Q_EMIT changed();
    }

private:
    T m_value;
};
