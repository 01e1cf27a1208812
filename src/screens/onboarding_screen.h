#pragma once

#include <QList>
#include <QWidget>

#include <array>
#include <functional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QSpacerItem;
class QVBoxLayout;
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
    // Whether the window is too short for the regular spacing, and the page uses its compact one.
    bool isCompact() const { return m_compact; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void finish();
    void refresh();
    void applyDensity(bool compact);

    std::function<void()> m_onDone;
    bool m_compact = false;
    QWidget* m_page = nullptr;
    QHBoxLayout* m_centre = nullptr;
    QWidget* m_columnHost = nullptr;
    QVBoxLayout* m_column = nullptr;
    QSpacerItem* m_titleGap = nullptr;
    std::array<QSpacerItem*, 2> m_sectionGaps{};
    QList<QSpacerItem*> m_rowGaps;
    QSpacerItem* m_errorGap = nullptr;
    QList<QWidget*> m_cards;
    QWidget* m_loneCard = nullptr;
    WrappedLabel* m_subtitle = nullptr;
    QAbstractButton* m_start = nullptr;
    PinPad::FadeText* m_error = nullptr;
};
