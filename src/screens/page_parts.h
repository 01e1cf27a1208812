#pragma once

#include "widgets/control_kit.h"
#include "widgets/flat_buttons.h"
#include "widgets/icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;

// Small display parts shared by the encrypt and decrypt pages.
namespace PageParts {

// Tells screen readers about widget's text now (a warning or error that has just appeared or changed).
void announce(QWidget* widget);

// The kit's icon button in the secondary text colour, side pixels square.
class IconButton : public ::IconButton
{
    Q_OBJECT
public:
    IconButton(Icons::Icon icon, int side, QWidget* parent = nullptr);
};

// The page's app bar: a back button (tooltip "Back") that pops the page, and the title.
class TopBar : public QWidget
{
    Q_OBJECT
public:
    TopBar(std::function<QString()> title, QWidget* parent = nullptr);
    QAbstractButton* backButton() const { return m_back; }
    QString title() const;

private:
    std::function<QString()> m_title;
    IconButton* m_back = nullptr;
    QLabel* m_label = nullptr;
};

// A rounded box with an icon and a wrapped text in one colour over a faint fill of it: warnings (AppTheme::warning),
// errors (AppTheme::error), success (AppTheme::success). Its accessible name is its text (with a prefix when given),
// announced whenever the text changes while it is shown.
class NoticeBox : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { Warning, Error, Success };

    NoticeBox(Kind kind, Icons::Icon icon, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    // Put before the text in the accessible name ("Warning: ").
    void setAccessiblePrefix(const QString& prefix);
    void setBold(bool bold);
    // A box whose text changes often (a countdown) is announced when it appears, not on every change.
    void setAnnounceChanges(bool announce) { m_announceChanges = announce; }
    QColor colour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyAppearance();

    Kind m_kind;
    Icons::Icon m_icon;
    QString m_prefix;
    bool m_bold = false;
    bool m_announceChanges = true;
    QLabel* m_label = nullptr;
};

// A small heading in a card: an icon in a colour, then a bold title.
QWidget* cardHeading(Icons::Icon icon, std::function<QColor()> colour, std::function<QString()> title, QWidget* parent);

} // namespace PageParts
