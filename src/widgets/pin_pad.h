#pragma once

#include "widgets/control_kit.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;
class QVariantAnimation;

// The pieces of the PIN screens: the lock screen, the lock set-up screen and the PIN set-up dialog.
namespace PinPad {

// One key of the full-size keypad: highlighted while pressed (80 ms), acting on release inside the key, dimmed and
// deaf while disabled. The delete key shows a backspace icon instead of a digit.
class NumKey : public KitButton
{
    Q_OBJECT
public:
    NumKey(const QString& label, bool isDelete, QWidget* parent = nullptr);

    bool isDeleteKey() const { return m_isDelete; }
    // 72 x 64 normally, 56 x 48 compact.
    void setCompact(bool compact);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void animatePressed(bool pressed);

    bool m_isDelete = false;
    bool m_compact = false;
    qreal m_pressT = 0.0;
    QVariantAnimation* m_pressAnim = nullptr;
};

// The 4 x 3 keypad: "1" "2" "3" / "4" "5" "6" / "7" "8" "9" / blank, "0", delete. Keys are named "key_0" to
// "key_9" and "key_delete".
class Numpad : public QWidget
{
    Q_OBJECT
public:
    explicit Numpad(QWidget* parent = nullptr);

    void setKeysEnabled(bool enabled);
    bool keysEnabled() const { return m_enabled; }
    // Keyboard entry: the keys take the focus (Tab, arrows), the digit keys type digits, Backspace and Delete delete
    // one, and Enter or Space press the focused key. Off by default: the lock screen takes no keyboard entry.
    void setKeyboardEntry(bool on);
    bool keyboardEntry() const { return m_keyboardEntry; }
    // Compact: smaller keys, 4 instead of 8 pixels on each side of a key, rows compactRowGap instead of 12 apart.
    void setCompact(bool compact, int compactRowGap);
    NumKey* key(const QString& label) const;

Q_SIGNALS:
    void digitPressed(const QString& digit);
    void deletePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void relayout();

    QList<NumKey*> m_keys;
    bool m_enabled = true;
    bool m_keyboardEntry = false;
    bool m_compact = false;
    int m_compactRowGap = 4;
};

// The keypad of the PIN set-up dialog: circular keys in cells of 60 x 52, acting on a click, with no pressed look
// and no disabled state. It takes the keyboard as the set-up screen's keypad does (see Numpad::setKeyboardEntry).
class DialogNumpad : public QWidget
{
    Q_OBJECT
public:
    explicit DialogNumpad(QWidget* parent = nullptr);
    QAbstractButton* key(const QString& label) const;

Q_SIGNALS:
    void digitPressed(const QString& digit);
    void deletePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QList<QAbstractButton*> m_keys;
};

// One dot per PIN digit (four): dot i is filled (accent, with a glow when asked) while i is below the number of entered
// digits, else an outlined ring (red while the error flag is set). Changes animate; shake() plays the wrong-PIN shake.
class PinDots : public QWidget
{
    Q_OBJECT
public:
    struct Metrics
    {
        qreal filled = 16;
        qreal empty = 14;
        qreal gap = 20;
        int durationMs = 150;
        bool glow = true;
    };

    explicit PinDots(Metrics metrics, QWidget* parent = nullptr);

    // Also the dots' accessible name ("2 of 4 digits entered"), so a screen reader hears what the dots show.
    void setCount(int count);
    int count() const { return m_count; }
    void setError(bool error);
    bool error() const { return m_error; }

    // 400 ms through 0, -8, +8, -8, 0 pixels (legs of 1, 2, 2 and 1 sixths), eased in and out over the whole run;
    // restarts from its beginning.
    void shake();
    bool isShaking() const;
    qreal shakeOffset() const { return m_shakeOffset; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void nameCount();

    Metrics m_metrics;
    int m_count = 0;
    bool m_error = false;
    qreal m_shakeOffset = 0.0;
    QList<qreal> m_fill;
    QList<QVariantAnimation*> m_dotAnims;
    QVariantAnimation* m_shakeAnim = nullptr;
};

// A text in a colour on a tinted, bordered pill. Its text is its accessible name.
class StatusBadge : public QWidget
{
    Q_OBJECT
public:
    explicit StatusBadge(QWidget* parent = nullptr);

    void setContent(const QString& text, const QColor& colour);
    QString text() const { return m_text; }
    QColor colour() const { return m_colour; }
    void setFontSize(qreal size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_colour;
    qreal m_fontSize = 12;
};

// A one-line text that fades in (over fadeMs) when shown and out when hidden, keeping its place either way. Shown,
// its text is its accessible name and is announced to screen readers; hidden, it has no name.
class FadeText : public QWidget
{
    Q_OBJECT
public:
    explicit FadeText(int fadeMs, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setColour(const QColor& colour);
    void setTextFont(const QFont& font);
    // Shows (fades in) or hides (fades out) the text.
    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    qreal opacity() const { return m_opacity; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_colour;
    QFont m_font;
    bool m_shown = false;
    qreal m_opacity = 0.0;
    QVariantAnimation* m_anim = nullptr;
};

// The brand circle of the PIN screens: the accent gradient with a white icon (lock or shield) in its middle.
class BrandCircle : public QWidget
{
    Q_OBJECT
public:
    BrandCircle(bool shield, QWidget* parent = nullptr);
    void setDiameter(int diameter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_shield = false;
    int m_diameter = 72;
};

// The page of a full-window PIN screen (the lock screen, the lock set-up screen): a frameless, see-through scroll
// area filling host, holding one column centred both ways. From the top: the brand circle, the name "Quarvel", the
// screen's own widgets and the keypad last, with a gap before each. A gap has a normal and a compact height.
class ScreenColumn
{
public:
    // Builds the scroll area in host (which must have no layout yet) and the top of the column: the brand circle
    // (shield or lock) and the brand name, named "brandName".
    ScreenColumn(QWidget* host, bool shield);
    ScreenColumn(const ScreenColumn&) = delete;
    ScreenColumn& operator=(const ScreenColumn&) = delete;

    // The parent for the screen's own widgets.
    QWidget* page() const { return m_page; }

    // Adds a gap of height pixels (compactHeight in the compact layout), then widget, centred.
    void add(int height, int compactHeight, QWidget* widget);
    // Ends the column: a gap, then the keypad (named "numpad"; its rows compactRowGap apart when compact). The page
    // goes into the scroll area here.
    Numpad* finish(int height, int compactHeight, int compactRowGap);

    // Puts the normal or the compact layout in force: brand circle 72 or 48 wide, the gaps, the keypad, 24 or 8
    // pixels above and below the column. False when that layout is already in force (the first call always acts).
    bool setCompact(bool compact);
    bool isCompact() const { return m_compact; }

    // Styles the brand name for the layout in force: bold, 28 or 22 pixels, in the primary text colour.
    void refreshBrandName();

private:
    struct Gap
    {
        QSpacerItem* item = nullptr;
        int height = 0;
        int compactHeight = 0;
    };

    void addGap(int height, int compactHeight);

    QScrollArea* m_scroll = nullptr;
    QWidget* m_page = nullptr;
    QVBoxLayout* m_column = nullptr;
    BrandCircle* m_brand = nullptr;
    QLabel* m_name = nullptr;
    Numpad* m_numpad = nullptr;
    QList<Gap> m_gaps;
    int m_compactRowGap = 4;
    bool m_compact = false;
    bool m_compactApplied = false;
};

} // namespace PinPad
