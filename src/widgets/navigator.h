#pragma once

#include "widgets/snapshot_image.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <vector>

class QStackedLayout;

// The window's page stack. The root page (the entry point) lies at the bottom; screens open further pages by
// pushing them, and a page's own back or close control pops it:
//
//     Navigator::of(this)->push(new SeedDetailScreen(packet));   // open a page above the current one
//     Navigator::popPage(this);                                   // back: remove this page (when on top)
//     Navigator::of(this)->replaceTop(new SeedDetailScreen(p));   // swap the top page for another one
//
// Only the top page is visible; the pages below keep their state (the shell keeps its tab). A popped page is
// deleted later, so a page may pop itself from one of its own slots. Pushing and popping animate with a short
// zoom-and-fade over snapshots of the two pages; the real pages take input at once.
class Navigator : public QWidget
{
    Q_OBJECT
public:
    explicit Navigator(QWidget* root, QWidget* parent = nullptr);

    // Gives the top page the keyboard focus: where it was on that page before, or the page itself (its focus
    // proxy), so that the window's shortcuts answer at once.
    void focusTop();

    // The navigator that shows widget (the nearest enclosing one), or null when there is none.
    static Navigator* of(const QWidget* widget);

    // Shows page above the current top; the navigator takes ownership and gives it the keyboard focus.
    void push(QWidget* page);
    // Removes the top page unless it is the root, and gives the focus back to where it was on the page below.
    // Returns false when only the root is left.
    bool pop();
    // A page's back or close control: removes page when it is the top page, and does nothing otherwise (a stale
    // click on a page already covered or removed). Works for any widget inside page, via Navigator::of.
    static bool popPage(QWidget* page);
    // Removes every page above the root.
    void popToRoot();
    // Replaces the top page by page; with only the root left, pushes page.
    void replaceTop(QWidget* page);

    QWidget* root() const;
    QWidget* top() const;
    // The number of pages, root included.
    int depth() const;

    // The running page transition, or null (tests drive it to its end).
    QVariantAnimation* transition() const { return m_transition; }
    // Paints a picture of the top page ahead of a change that is about to come (a page that leaves once its save is
    // done), over the next turns of the event loop, so that the change itself does not have to. The picture serves
    // the next change while the page is still on top, for a short while (the page may change its look meanwhile).
    void prepareLeaving();
    bool hasPreparedPicture() const;
    // How long a prepared picture stays usable (tests shorten it).
    void setPreparedPictureLifetime(int ms);

    // Switches the page transitions on or off for the whole process (on by default).
    static void setTransitionsEnabled(bool enabled);

Q_SIGNALS:
    // The top page changed (push, pop, replace).
    void topChanged(QWidget* top);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Entry
    {
        QPointer<QWidget> page;
        QPointer<QWidget> focus; // where the focus was on this page when a page was pushed above it
        bool fresh = false;      // not focused yet since it was pushed
    };

    void present(QWidget* page, bool forward, const QImage& outgoing);
    QImage snapshot(QWidget* page);
    void dropPreparedPicture();
    void finishTransition();

    QStackedLayout* m_layout = nullptr;
    std::vector<Entry> m_entries;
    QPointer<QVariantAnimation> m_transition;
    QPointer<QWidget> m_cover;

    PictureBuffers m_buffers; // lends the page pictures their memory, so declared before any picture
    struct PreparedPicture
    {
        QPointer<QWidget> page;
        QImage picture;
    };
    PreparedPicture m_prepared;
    QPointer<QObject> m_preparing;
    QTimer m_preparedExpiry;
    int m_preparedLifetimeMs;
};
