#pragma once

#include <QObject>
#include <QPointer>

class QColor;
class QDialog;
class QPainter;
class QWidget;

// The window of one of Quarvel's own dialogs, on any X server.
//
// A rounded dialog is a frameless window whose corners lie outside its face. Where a compositing manager runs (and on
// platforms that always composite), those corners are see-through. Without one, an X server shows the unpainted
// corners of a translucent window as black squares; there the dialog is an opaque window cut to its rounded shape
// instead (a window mask), so its corners show what lies behind it.
//
// While the dialog is shown, a veil dims the window behind it (inside the lock overlay's content, so the veil never
// covers the lock screen). The frame belongs to the dialog.
class DialogFrame : public QObject
{
    Q_OBJECT
public:
    // Sets the dialog up before it is first shown. radius 0 keeps the dialog's own window frame (it is only dimmed
    // behind); otherwise the dialog is frameless with corners of that radius.
    static DialogFrame* install(QDialog* dialog, qreal radius);
    // The frame installed on dialog, or null.
    static DialogFrame* of(const QDialog* dialog);
    // A dialog destroyed while shown takes its veil with it.
    ~DialogFrame() override;

    // Whether a compositing manager can show translucent windows: on X11, whether the _NET_WM_CM_S<screen>
    // selection of the display's screen has an owner; on every other platform (Wayland, Windows, macOS) true.
    static bool compositorRunning();

    // See-through corners (a compositor runs) rather than a window mask.
    bool isTranslucent() const { return m_translucent; }
    // Chooses between the two ways, before the dialog's window is made (tests choose; install() asks the display).
    void setTranslucent(bool translucent);

    // Paints the dialog's face: the rounded shape, filled and outlined. Without translucency the whole window is
    // filled with the outline's colour first, so every pixel the mask lets through is opaque (never a
    // half-transparent dark) and the corners keep their outline.
    void paintFace(QPainter& p, const QColor& fill, const QColor& border) const;

    // The veil while the dialog is shown, else null.
    QWidget* veil() const { return m_veil; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DialogFrame(QDialog* dialog, qreal radius);
    void updateMask();
    void showVeil();
    void hideVeil();

    QDialog* m_dialog;
    qreal m_radius;
    bool m_translucent = true;
    QPointer<QWidget> m_veil;
};
