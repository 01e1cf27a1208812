/*
 * Builds a page with one centred title and, when closable, a back control above it, over a
 * background the page fills itself. Text, fonts and colours are set in one appearance callback,
 * and title() reads the label back.
 */
#include "widgets/placeholder_page.h"

#include "app_theme.h"
#include "widgets/appearance.h"
#include "widgets/navigator.h"
#include "widgets/paint_helpers.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(std::function<QString()> title, bool closable, QWidget* parent)
    : QWidget(parent), m_title(std::move(title))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 32);
    if (closable) {
        m_back = new QPushButton(QStringLiteral("\u2190"), this);
        m_back->setObjectName(QStringLiteral("placeholderBack"));
        m_back->setCursor(Qt::PointingHandCursor);
        connect(m_back, &QPushButton::clicked, this, [this] { Navigator::popPage(this); });
        column->addWidget(m_back, 0, Qt::AlignLeft);
    }
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("placeholderTitle"));
    m_label->setAlignment(Qt::AlignCenter);
    column->addWidget(m_label, 1);
    // The callback uses m_label and m_back, so both are set up before it is bound. An empty
    // m_title function gives an empty text, since calling it would throw std::bad_function_call.
    bindAppearance(this, [this] {
        m_label->setText(m_title ? m_title() : QString());
        PaintHelpers::setLabelStyle(m_label, AppTheme::font(22, QFont::Bold), AppTheme::textSecondary());
        if (m_back != nullptr) {
            m_back->setFont(AppTheme::font(20, QFont::Bold));
        }
        update();
    });
}

QString PlaceholderPage::title() const
{
    return m_label->text();
}

void PlaceholderPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::background());
}
