/*
 * Presents the program's features as a grid of cards above a start button, on a scrollable page.
 * The constructor builds the widgets once and keeps the spacers, cards and layouts as members;
 * applyDensity() then changes only their sizes, and resizeEvent() picks the density by measuring
 * the regular one first. Texts are filled in by callbacks bound to the appearance, one per card
 * and one for the screen. A click on the button leads to finish(), which records the step before
 * it hands over to onDone.
 */
#include "screens/onboarding_screen.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "platform/preferences.h"
#include "widgets/appearance.h"
#include "widgets/control_kit.h"
#include "widgets/gradient_background.h"
#include "widgets/icons.h"
#include "widgets/paint_helpers.h"
#include "widgets/pin_pad.h"
#include "widgets/wrapped_label.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

using PaintHelpers::setLabelStyle;
using PaintHelpers::uiFont;
using PaintHelpers::withOpacity;

namespace {

constexpr int kCardGap = 20;

// The page's spacing. Regular is the page's own look; a window too short for it (the smallest window is 680 high)
// takes the compact one, with tighter gaps and a column as wide as the window, whose wider cards need fewer lines:
// the page does not scroll, and "Get started" must stay in view.
struct Density
{
    int marginX;
    int marginY;
    int titleGap;
    int sectionGap;
    // The gap between rows only; the two cards of a pair stay kCardGap apart in either density.
    int rowGap;
    int cardPadding;
    int errorGap;
    int columnMaxWidth; // 0: as wide as the window
    int loneCardWidth;  // 0: as wide as the cards of a pair
};
constexpr Density kRegular{24, 48, 12, 44, kCardGap, 24, 8, 800, 370};
constexpr Density kCompact{24, 16, 6, 22, 12, 16, 2, 0, 0};

// One feature to present: its icon and the keys of its two texts.
struct FeatureData
{
    Icons::Icon icon;
    const char* titleKey;
    const char* subtitleKey;
};

// Five entries give two pairs and a lone card. Keep the number odd: applyDensity() uses m_loneCard
// without a null check, and only an unpaired last entry sets it.
const QList<FeatureData>& features()
{
    static const QList<FeatureData> list = {
        {Icons::Icon::Shield, "onboard_title_1", "onboard_sub_1"},
        {Icons::Icon::Lock, "onboard_title_2", "onboard_sub_2"},
        {Icons::Icon::WifiOff, "onboard_title_3", "onboard_sub_3"},
        {Icons::Icon::FilePdf, "onboard_title_4", "onboard_sub_4"},
        {Icons::Icon::SwapHorizontal, "onboard_title_5", "onboard_sub_5"},
    };
    return list;
}

// The 52-pixel circle with the feature's icon.
class FeatureIcon : public QWidget
{
public:
    FeatureIcon(const FeatureData& feature, QWidget* parent) : QWidget(parent), m_feature(feature)
    {
        setFixedSize(52, 52);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(withOpacity(AppTheme::accent(), 0.3), 1.5));
        p.setBrush(AppTheme::accentSoft());
        // Half the 1.5 pen width on each side, so the stroke stays inside the widget.
        p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        Icons::paint(p, QRectF(14, 14, 24, 24), m_feature.icon, AppTheme::accent(), Icons::Style::Outlined);
    }

private:
    FeatureData m_feature;
};

// A rounded panel with the icon on the left and the title over the subtitle on the right. It keeps
// the text keys rather than the texts, and apply() looks them up again whenever the appearance
// binding runs.
class FeatureCard : public QWidget
{
public:
    FeatureCard(const FeatureData& feature, QWidget* parent) : QWidget(parent), m_feature(feature)
    {
        setObjectName(QStringLiteral("featureCard"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(24, 24, 24, 24);
        row->setSpacing(16);
        m_row = row;
        row->addWidget(new FeatureIcon(feature, this), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(6);
        // The title keeps its own line breaks; 15 at line height 1.3.
        m_title = new WrappedLabel(this);
        m_title->setObjectName(QStringLiteral("featureTitle"));
        m_title->setWordWrap(false);
        m_title->setLineHeight(20);
        m_subtitle = new WrappedLabel(this);
        m_subtitle->setLineHeight(20);
        texts->addWidget(m_title);
        texts->addWidget(m_subtitle);
        // The cards of a pair share the row's height; the stretch takes the surplus of the shorter
        // one, so its texts stay at the top.
        texts->addStretch(1);
        row->addLayout(texts, 1);
        bindAppearance(this, [this] { apply(); });
    }

    void setPadding(int padding) { m_row->setContentsMargins(padding, padding, padding, padding); }

    // The title as the user reads it, line breaks included.
    QString titleText() const { return AppStrings::t(QString::fromLatin1(m_feature.titleKey)); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        // The half-pixel inset puts the 1-pixel border on whole pixels; without it half the line
        // would fall outside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        p.fillPath(path, AppTheme::surface());
        p.setPen(QPen(AppTheme::border(), 1.0));
        p.drawPath(path);
    }

private:
    void apply()
    {
        setLabelStyle(m_title, uiFont(15, QFont::Bold), AppTheme::textPrimary());
        m_title->setText(titleText());
        setLabelStyle(m_subtitle, uiFont(13), AppTheme::textSecondary());
        m_subtitle->setText(AppStrings::t(QString::fromLatin1(m_feature.subtitleKey)));
        update();
    }

    FeatureData m_feature;
    QHBoxLayout* m_row = nullptr;
    WrappedLabel* m_title = nullptr;
    WrappedLabel* m_subtitle = nullptr;
};

// "Get started": 260 x 52, filled with the accent colour, radius 14, no elevation.
class StartButton : public KitButton
{
public:
    explicit StartButton(QWidget* parent) : KitButton(KitButton::Role::Button, parent)
    {
        setObjectName(QStringLiteral("startButton"));
        setFixedSize(260, 52);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves, which the underMouse()
        // test in paintEvent() relies on.
        setAttribute(Qt::WA_Hover, true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 14, 14);
        p.fillPath(path, AppTheme::accent());
        // Pressed wins over hovered: a white veil of 14% against 8%.
        if (isDown() || underMouse()) {
            p.fillPath(path, withOpacity(Qt::white, isDown() ? 0.14 : 0.08));
        }
        if (hasFocus()) {
            // The focus ring lies 3 pixels inside, so its radius is 14 - 3 = 11 to run parallel to
            // the edge.
            p.setPen(QPen(withOpacity(Qt::white, 0.8), 2));
            p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 11, 11);
        }
        p.setFont(uiFont(15, QFont::DemiBold));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

OnboardingScreen::OnboardingScreen(std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), m_onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("onboardingScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // The column is as tall as its content; in a window shorter than that it scrolls rather than cutting it.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The page grows to the viewport when there is room to spare; the stretches at both ends of
    // the column then centre the content vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* background = new GradientBackground(scroll, true, 1.0, this);
    outer->addWidget(background);

    auto* page = new QWidget;
    m_page = page;
    auto* centre = new QHBoxLayout(page);
    m_centre = centre;
    auto* columnHost = new QWidget(page);
    m_columnHost = columnHost;
    centre->addWidget(columnHost);
    auto* column = new QVBoxLayout(columnHost);
    m_column = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    // Each gap starts at zero height and gets its size from applyDensity(). The layout owns the
    // spacer; the members only point to it.
    const auto gap = [column] {
        auto* spacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        column->addSpacerItem(spacer);
        return spacer;
    };

    QFont titleFont = uiFont(40, QFont::Bold);
    auto* title = new GradientText(QStringLiteral("Quarvel"), titleFont, Qt::AlignHCenter, columnHost);
    title->setLineHeight(1.2);
    column->addWidget(title);
    m_titleGap = gap();
    m_subtitle = new WrappedLabel(columnHost);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setLineHeight(24);
    column->addWidget(m_subtitle);
    m_sectionGaps[0] = gap();

    // The feature grid: pairs side by side, a last lone feature centred at 370 wide.
    const QList<FeatureData>& list = features();
    // With five features, i = 0 and i = 2 make pairs, and i = 4 finds no partner and takes the
    // lone branch. Every row but the first has a gap before it, so m_rowGaps ends up with two.
    for (int i = 0; i < list.size(); i += 2) {
        if (i > 0) {
            m_rowGaps << gap();
        }
        auto* row = new QHBoxLayout;
        row->setSpacing(kCardGap);
        if (i + 1 < list.size()) {
            auto* first = new FeatureCard(list[i], columnHost);
            auto* second = new FeatureCard(list[i + 1], columnHost);
            m_cards << first << second;
            row->addWidget(first, 1);
            row->addWidget(second, 1);
        } else {
            auto* lone = new FeatureCard(list[i], columnHost);
            m_cards << lone;
            m_loneCard = lone;
            row->addStretch(1);
            row->addWidget(lone);
            row->addStretch(1);
        }
        column->addLayout(row);
    }
    m_sectionGaps[1] = gap();

    auto* start = new StartButton(columnHost);
    m_start = start;
    column->addWidget(start, 0, Qt::AlignHCenter);
    m_error = new PinPad::FadeText(200, columnHost);
    m_error->setObjectName(QStringLiteral("errorText"));
    m_errorGap = gap();
    column->addWidget(m_error);
    column->addStretch(1);
    // Every spacer, the cards and m_loneCard must exist by now.
    applyDensity(false);

    scroll->setWidget(page);
    // Has to follow setWidget(), because that call turns autoFillBackground on.
    page->setAutoFillBackground(false); // the gradient background shows through

    connect(start, &QAbstractButton::clicked, this, [this] { finish(); });
    bindAppearance(this, [this] { refresh(); });
}

void OnboardingScreen::applyDensity(bool compact)
{
    m_compact = compact;
    const Density& d = compact ? kCompact : kRegular;
    m_centre->setContentsMargins(d.marginX, d.marginY, d.marginX, d.marginY);
    m_columnHost->setMaximumWidth(d.columnMaxWidth > 0 ? d.columnMaxWidth : QWIDGETSIZE_MAX);
    m_titleGap->changeSize(0, d.titleGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    for (QSpacerItem* gap : m_sectionGaps) {
        gap->changeSize(0, d.sectionGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
    for (QSpacerItem* gap : std::as_const(m_rowGaps)) {
        gap->changeSize(0, d.rowGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
    m_errorGap->changeSize(0, d.errorGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    for (QWidget* card : std::as_const(m_cards)) {
        // The cast holds because the constructor puts nothing but FeatureCards into m_cards; the
        // header cannot name that class, which is local to this source.
        static_cast<FeatureCard*>(card)->setPadding(d.cardPadding);
    }
    // Matters for the compact density, where the lone card has to match the cards of a pair. In a
    // window 900 wide the column is 900 - 48 = 852 and a card (852 - 20) / 2 = 416; qMax guards
    // against a width too small to split.
    const int column = qMin(d.columnMaxWidth > 0 ? d.columnMaxWidth : QWIDGETSIZE_MAX, width() - 2 * d.marginX);
    m_loneCard->setFixedWidth(d.loneCardWidth > 0 ? d.loneCardWidth : qMax(1, (column - kCardGap) / 2));
    // changeSize() does not tell the layout; without these calls the cached sizes would still be
    // used, also by totalHeightForWidth() in resizeEvent().
    m_column->invalidate();
    m_centre->invalidate();
}

void OnboardingScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // How much room the page needs depends on the width alone, so the choice cannot flip back and forth.
    applyDensity(false);
    // Measured with the regular spacing just applied: with the compact one still in place the page
    // would seem to need less, and the answer would depend on the previous state.
    if (m_centre->totalHeightForWidth(width()) > height()) {
        applyDensity(true);
    }
}

void OnboardingScreen::finish()
{
    try {
        Preferences().setBool(QStringLiteral("onboarding_done"), true);
    } catch (const PreferencesWriteError&) {
        m_error->setShown(true);
        return;
    }
    m_error->setShown(false);
    // A copy, so that the callable outlives this object; nothing after done() may touch a member.
    const auto done = m_onDone; // the entry flow replaces this screen
    if (done) {
        done();
    }
}

// Covers only the screen's own texts; the cards follow the appearance through their own bindings,
// and the title is fixed.
void OnboardingScreen::refresh()
{
    setLabelStyle(m_subtitle, uiFont(16), AppTheme::textSecondary());
    m_subtitle->setText(AppStrings::t(QStringLiteral("onboard_desktop_subtitle")));
    m_start->setText(AppStrings::t(QStringLiteral("onboard_start")));
    m_error->setTextFont(uiFont(13, QFont::DemiBold));
    m_error->setColour(AppTheme::error());
    // Set while still hidden, so finish() only has to show it.
    m_error->setText(AppStrings::t(QStringLiteral("error")));
}
