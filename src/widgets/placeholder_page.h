#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// A plain page that shows only its title, standing in for a screen that is not part of the program yet. With a
// back control it can be pushed on the navigator and closes itself.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    // title is asked again on every language change.
    explicit PlaceholderPage(std::function<QString()> title, bool closable = false, QWidget* parent = nullptr);

    QString title() const;
    // The back control, null when the page is not closable.
    QPushButton* backButton() const { return m_back; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QString()> m_title;
    QLabel* m_label = nullptr;
    QPushButton* m_back = nullptr;
};
