#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QStackedWidget;
class QVariantAnimation;

// The main window's frame once the first-run screens are done: a sidebar on the left (logo, version, the four
// tabs, the encrypt and decrypt quick actions) and the current page on the right. The four pages stay alive side
// by side; switching tabs only changes which one is visible. The sidebar is 220 wide on windows wider than 1200
// and collapses to a 72-wide strip of icons otherwise, widening again while the pointer is over it.
//
// The pages can also be given as factories: the first tab's page is made at once, the others right after the
// shell's first frame (one per turn of the event loop), or earlier when a tab or page() asks for one. The first frame
// then waits only for what it shows.
//
// Keys, while the focus is inside the shell: Control+1 to Control+4 show the tabs, Control+E and Control+D push
// the encrypt and decrypt pages on the window's navigator (the sidebar's quick actions do the same).
class DesktopShell : public QWidget
{
    Q_OBJECT
public:
    // Makes the page opened by a quick action or its key; the navigator takes ownership.
    using PageFactory = std::function<QWidget*()>;
    // Makes a tab's page; the shell takes ownership. It is handed the shell, to wire the page to it.
    using TabFactory = std::function<QWidget*(DesktopShell& shell)>;

    static constexpr int kExpandedWidth = 220;
    static constexpr int kCollapsedWidth = 72;
    static constexpr int kCollapseAtOrBelow = 1200;
    static constexpr int kTabCount = 4;

    // pages: home, seeds list, storage, settings, in tab order (the shell takes ownership; a null entry shows an
    // empty page). openEncrypt / openDecrypt make the pages of the two quick actions; when empty, a placeholder
    // page titled "Encrypt" / "Decrypt" is opened instead.
    explicit DesktopShell(const std::array<QWidget*, kTabCount>& pages, PageFactory openEncrypt = {},
                          PageFactory openDecrypt = {}, QWidget* parent = nullptr);
    // tabs: the factories of the four pages, in tab order (an empty one gives an empty page).
    DesktopShell(std::array<TabFactory, kTabCount> tabs, PageFactory openEncrypt, PageFactory openDecrypt,
                 QWidget* parent = nullptr);
    ~DesktopShell() override;

    // The tab shown, 0 to 3.
    int currentIndex() const { return m_index; }
    void setCurrentIndex(int index);
    // The tab's page, made now when it has not been yet.
    QWidget* page(int index) const;
    // Whether the tab's page has been made.
    bool isPageBuilt(int index) const;

    // Whether the sidebar shows its expanded form (wide window, or pointer over it).
    bool isExpanded() const;
    // The width the sidebar is heading for, and the width it has now (they differ while it animates).
    int sidebarTargetWidth() const;
    int sidebarWidth() const;
    QWidget* sidebar() const;
    // The sidebar's width animation (tests drive it to its end).
    QVariantAnimation* sidebarAnimation() const { return m_widthAnimation; }

    // The two quick actions: push the encrypt / decrypt page on the navigator above the shell.
    void openEncrypt();
    void openDecrypt();

Q_SIGNALS:
    void currentIndexChanged(int index);
    // Once, just after the first frame showing the shell: what that frame need not wait for starts here.
    void firstFramePainted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Sidebar;
    class SidebarLogo;
    class SidebarItem;
    class SidebarQuickAction;
    friend class Sidebar;

    void setHovered(bool hovered);
    void updateSidebar(bool animate);
    void relabel();
    // Runs the key binding of event (a Control key combination), true when it had one.
    bool handleBinding(const QKeyEvent& event);
    void openPage(const PageFactory& factory, const QString& placeholderTitle);
    void buildChrome();
    // Makes the tab's page when it has not been made yet, in place of its stand-in.
    void buildPage(int index);
    // After the first frame: makes the next page still missing, then comes back for the one after it.
    void buildNextPageLater();
    void onFirstFrame();

    int m_index = 0;
    bool m_hovered = false;
    bool m_focusTaken = false;
    QString m_version;
    PageFactory m_openEncrypt;
    PageFactory m_openDecrypt;

    Sidebar* m_sidebar = nullptr;
    QWidget* m_sidebarContent = nullptr;
    QStackedWidget* m_pages = nullptr;
    std::array<TabFactory, kTabCount> m_tabFactories;
    std::array<bool, kTabCount> m_built{};
    bool m_firstFrameSeen = false;
    QVariantAnimation* m_widthAnimation = nullptr;
    int m_targetWidth = 0;

    SidebarLogo* m_logo = nullptr;
    QLabel* m_versionLabel = nullptr;
    QLabel* m_navHeading = nullptr;
    QLabel* m_actionsHeading = nullptr;
    std::array<SidebarItem*, kTabCount> m_items{};
    SidebarQuickAction* m_encryptAction = nullptr;
    SidebarQuickAction* m_decryptAction = nullptr;
};
