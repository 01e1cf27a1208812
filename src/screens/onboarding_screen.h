#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class WrappedLabel;

namespace PinPad {
class FadeText;
}

// The first-run introduction: the program's name, a subtitle, five feature cards and "Get started", which records
// "onboarding_done" = true in the preferences and then calls onDone. If the preference cannot be written, onDone is
// not called and the screen stays (with an error line under the button); another click tries again.
class OnboardingScreen : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingScreen(std::function<void()> onDone, QWidget* parent = nullptr);

    QAbstractButton* startButton() const { return m_start; }

private:
    void finish();
    void refresh();

    std::function<void()> m_onDone;
    WrappedLabel* m_subtitle = nullptr;
    QAbstractButton* m_start = nullptr;
    PinPad::FadeText* m_error = nullptr;
};
