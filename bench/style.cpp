// The cost of the two ways of styling the interface, measured on the desktop shell with its four tabs alive:
//
//   sheet    an application-wide style sheet for the standard controls, on top of the palette and the style;
//   palette  the palette and the style alone (no application style sheet).
//
// For each, the time to the first frame (building the window, showing it, painting it once), a theme switch and a
// language switch (each up to the next painted frame). Every candidate runs in a fresh process of its own, three
// times in turn; the fastest run counts. The figures are printed with their ratio palette / sheet, so only the
// ratios compare across machines.

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "platform/paths.h"
#include "services/locale_notifier.h"
#include "services/theme_notifier.h"
#include "widgets/app_button.h"
#include "widgets/app_text_field.h"
#include "widgets/appearance.h"
#include "widgets/desktop_shell.h"
#include "widgets/gradient_background.h"
#include "widgets/lock_overlay.h"
#include "widgets/navigator.h"
#include "widgets/paint_helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSwitches = 12;
constexpr int kRounds = 3;

struct Figures
{
    double firstFrameMs = 0;
    double themeSwitchMs = 0;
    double languageSwitchMs = 0;
};

QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QColor faded(QColor c, qreal opacity)
{
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

// The application style sheet of the "sheet" candidate: the rules the standard controls were styled with, for the
// look in force (fields, combo boxes, scroll areas, dialogs, push buttons, menus, tooltips).
QString sheetCandidate()
{
    using namespace AppTheme;
    const QString surfaceC = rgba(surface());
    const QString borderC = rgba(border());
    const QString accentC = rgba(accent());
    const QString text = rgba(textPrimary());
    const QString muted = rgba(textMuted());
    QString s;
    s += QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox, QComboBox {"
                        " background-color: %1; border: 1px solid %2; border-radius: 12px;"
                        " selection-background-color: %3; selection-color: white; }\n")
             .arg(surfaceC, borderC, accentC);
    s += QStringLiteral("QLineEdit { padding: 13px; }\n"
                        "QTextEdit, QPlainTextEdit { padding: 9px; }\n"
                        "QAbstractSpinBox, QComboBox { padding: 6px 13px; }\n");
    s += QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus,"
                        " QComboBox:focus { border: 2px solid %1; }\n"
                        "QLineEdit:focus { padding: 12px; }\n"
                        "QTextEdit:focus, QPlainTextEdit:focus { padding: 8px; }\n"
                        "QAbstractSpinBox:focus, QComboBox:focus { padding: 5px 12px; }\n")
             .arg(accentC);
    s += QStringLiteral("QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled { color: %1; }\n").arg(muted);
    s += QStringLiteral("QComboBox::drop-down { border: none; width: 24px; }\n"
                        "QComboBox QAbstractItemView { background-color: %1; border: 1px solid %2;"
                        " selection-background-color: %3; selection-color: %4; outline: none; }\n")
             .arg(surfaceC, borderC, rgba(accentSoft()), text);
    s += QStringLiteral("QScrollArea { background: transparent; border: none; }\n"
                        "QScrollArea > QWidget#qt_scrollarea_viewport { background: transparent; }\n");
    s += QStringLiteral("QDialog, QMessageBox { background-color: %1; }\n"
                        "QMessageBox QLabel { color: %2; }\n")
             .arg(surfaceC, text);
    s += QStringLiteral("QPushButton { background-color: transparent; color: %1; border: none; border-radius: 10px;"
                        " padding: 9px 18px; font-weight: 600; min-width: 64px; }\n"
                        "QPushButton:hover { background-color: %2; }\n"
                        "QPushButton:pressed { background-color: %3; }\n"
                        "QPushButton:focus { background-color: %2; }\n"
                        "QPushButton:disabled { color: %4; }\n")
             .arg(accentC, rgba(faded(accent(), 0.08)), rgba(faded(accent(), 0.16)), muted);
    s += QStringLiteral("QMenu { background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                        " padding: 6px 0px; }\n"
                        "QMenu::item { padding: 7px 20px; background: transparent; }\n"
                        "QMenu::item:selected { background-color: %4; }\n"
                        "QMenu::item:disabled { color: %5; }\n"
                        "QMenu::separator { height: 1px; background: %3; margin: 4px 10px; }\n")
             .arg(surfaceC, text, borderC, rgba(accentSoft()), muted);
    s += QStringLiteral("QToolTip { background-color: %1; color: %2; border: none; border-radius: 4px;"
                        " padding: 4px 8px; }\n")
             .arg(rgba(palette().color(QPalette::ToolTipBase)), rgba(palette().color(QPalette::ToolTipText)));
    return s;
}

// A tab page as the pages are written: labels with their own fonts and colours, the shared controls, and a few
// standard controls, in a scrolling column over the gradient background, relabelled and recoloured in place.
QWidget* makePage(int tab)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(32, 24, 32, 32);

    auto* title = new GradientText(QStringLiteral("Page %1").arg(tab), AppTheme::font(28, QFont::Bold));
    layout->addWidget(title);
    std::vector<QLabel*> labels;
    for (int i = 0; i < 16; ++i) {
        auto* label = new QLabel;
        labels.push_back(label);
        layout->addWidget(label);
    }
    for (int i = 0; i < 4; ++i) {
        auto* field = new AppTextField(QStringLiteral("Field %1").arg(i));
        field->setHint(QStringLiteral("hint"));
        field->setObscure(i % 2 == 1);
        layout->addWidget(field);
    }
    auto* card = new GlassCard(new QLabel(QStringLiteral("card")));
    layout->addWidget(card);
    layout->addWidget(new AppButton(QStringLiteral("Go"), [] {}));
    auto* back = new AppButton(QStringLiteral("Back"), [] {});
    back->setOutlined(true);
    layout->addWidget(back);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    layout->addWidget(combo);
    layout->addWidget(new QCheckBox(QStringLiteral("check")));
    layout->addWidget(new QCheckBox(QStringLiteral("other")));
    layout->addWidget(new QPushButton(QStringLiteral("Open")));
    layout->addWidget(new QLineEdit(QStringLiteral("plain")));
    layout->addStretch(1);
    scroll->setWidget(column);
    scroll->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);

    auto* page = new GradientBackground(scroll, true, 1.0);
    bindAppearance(page, [labels] {
        for (size_t i = 0; i < labels.size(); ++i) {
            labels[i]->setText(AppStrings::t(QStringLiteral("nav_home")) + QString::number(int(i)));
            PaintHelpers::setLabelStyle(labels[i], AppTheme::font(i % 3 == 0 ? 18 : 13, QFont::Normal),
                                        i % 2 == 0 ? AppTheme::textPrimary() : AppTheme::textSecondary());
        }
    });
    return page;
}

void settle(QWidget& window)
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    (void)window.grab(); // paints every visible widget once: the next frame
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One candidate in this process: prints "first theme language" in milliseconds.
int runCandidate(bool sheet)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    int argc = 1;
    char name[] = "bench_style";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    Paths::initApplicationIdentity();

    const auto applySheet = [&app, sheet] {
        const QString wanted = sheet ? sheetCandidate() : QString();
        if (app.styleSheet() != wanted) {
            app.setStyleSheet(wanted);
        }
    };

    QElapsedTimer clock;
    clock.start();
    AppTheme::apply(app);
    applySheet();
    std::array<QWidget*, DesktopShell::kTabCount> pages{};
    for (int tab = 0; tab < DesktopShell::kTabCount; ++tab) {
        pages[size_t(tab)] = makePage(tab);
    }
    auto* shell = new DesktopShell(pages);
    auto* navigator = new Navigator(shell);
    LockOverlay window(navigator);
    window.resize(1300, 860);
    window.show();
    settle(window);
    const double first = double(clock.nsecsElapsed()) / 1e6;

    // Dark -> light -> pro -> dark, as the settings switches do: the flag first, then the palette (and the sheet),
    // then the signals that relabel and repaint in place.
    struct Look
    {
        bool dark;
        bool pro;
    };
    const std::array<Look, 3> looks{{{false, false}, {false, true}, {true, false}}};
    std::vector<double> theme;
    for (int i = 0; i < kSwitches; ++i) {
        const Look look = looks[size_t(i) % looks.size()];
        clock.restart();
        ThemeFlags::setDarkMode(look.dark);
        ThemeFlags::setProTheme(look.pro);
        QApplication::setPalette(AppTheme::palette());
        applySheet();
        themeNotifier().setValue(look.dark);
        proThemeNotifier().setValue(look.pro);
        settle(window);
        theme.push_back(double(clock.nsecsElapsed()) / 1e6);
    }

    const std::array<QString, 3> codes{QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("fr")};
    std::vector<double> language;
    for (int i = 0; i < kSwitches; ++i) {
        clock.restart();
        changeLocale(codes[size_t(i) % codes.size()]);
        settle(window);
        language.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("%.3f %.3f %.3f\n", first, median(theme), median(language));
    return 0;
}

Figures measure(const QString& program, const char* candidate)
{
    QProcess child;
    child.start(program, {QStringLiteral("--candidate"), QString::fromLatin1(candidate)});
    child.waitForFinished(-1);
    const QStringList parts = QString::fromLatin1(child.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    if (child.exitCode() != 0 || parts.size() != 3) {
        std::fprintf(stderr, "bench_style: the %s candidate failed\n", candidate);
        std::exit(1);
    }
    return {parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble()};
}

Figures fastest(const Figures& a, const Figures& b)
{
    return {std::min(a.firstFrameMs, b.firstFrameMs), std::min(a.themeSwitchMs, b.themeSwitchMs),
            std::min(a.languageSwitchMs, b.languageSwitchMs)};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (argc == 3 && qstrcmp(argv[1], "--candidate") == 0) {
        return runCandidate(qstrcmp(argv[2], "sheet") == 0);
    }
    QCoreApplication app(argc, argv);
    const QString program = QCoreApplication::applicationFilePath();
    Figures sheet{1e12, 1e12, 1e12};
    Figures palette{1e12, 1e12, 1e12};
    for (int round = 0; round < kRounds; ++round) {
        sheet = fastest(sheet, measure(program, "sheet"));
        palette = fastest(palette, measure(program, "palette"));
    }
    std::printf("shell with four tabs alive, fastest of %d runs, median of %d switches\n", kRounds, kSwitches);
    std::printf("%-18s %12s %12s %16s\n", "", "sheet (ms)", "palette (ms)", "palette / sheet");
    const auto row = [](const char* name, double s, double p) {
        std::printf("%-18s %12.1f %12.1f %16.2f\n", name, s, p, p / s);
    };
    row("first frame", sheet.firstFrameMs, palette.firstFrameMs);
    row("theme switch", sheet.themeSwitchMs, palette.themeSwitchMs);
    row("language switch", sheet.languageSwitchMs, palette.languageSwitchMs);
    return 0;
}
