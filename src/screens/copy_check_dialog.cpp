/*
 * Shows a check of stored copies, and a repair when one is possible, in a single dialog whose text
 * and buttons change as the work goes on. open() builds the dialog with its repair button disabled
 * and starts the check on a worker thread. The continuation keeps the report and its folders in a
 * State that the confirm handler shares. Confirming repairs from that kept report and checks the
 * same folders again, and the new report replaces the old one, so a further repair starts from
 * what is now on the drives.
 */
#include "screens/copy_check_dialog.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "platform/dedicated_thread.h"
#include "services/copy_check.h"
#include "services/seeds_notifier.h"
#include "widgets/confirm_dialog.h"
#include "widgets/flat_buttons.h"

#include <QLabel>
#include <QLayout>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace {

// A dialog holds a few dozen lines at most: with many seeds, the lines beyond are summed up by the last one.
constexpr qsizetype kMaxLines = 14;

QString shownLines(QStringList lines)
{
    // With 15 lines, takeLast() leaves 14, mid() keeps the first 12, and the ellipsis and the last
    // line bring the total back to 14. Exactly 14 lines pass through unchanged.
    if (lines.size() > kMaxLines) {
        const QString summary = lines.takeLast();
        lines = lines.mid(0, kMaxLines - 2);
        lines << QStringLiteral("…") << summary;
    }
    return lines.join(QLatin1Char('\n'));
}

// A report without packets gives false.
bool canRepair(const CopyCheck::Report& report)
{
    return std::any_of(report.packets.cbegin(), report.packets.cend(),
                       [](const CopyCheck::Packet& p) { return p.repairable(); });
}

// Held through a shared_ptr by the confirm handler and both continuations. It is read and written
// on the interface thread only; workers get copies.
struct State
{
    CopyCheck::Report report;
    QStringList dirs; // the folders of the first check, read again after a repair
};

void showReport(ConfirmDialog* dialog, const CopyCheck::Report& report, const QStringList& before)
{
    // The lines about a repair, when there are any, stand above the report made after it.
    QStringList lines = before;
    lines << CopyCheck::reportLines(report);
    if (canRepair(report)) {
        lines << AppStrings::t("verify_repair_hint");
    }
    dialog->messageLabel()->setText(shownLines(lines));
    dialog->setBusy(false);
    // Set after the busy state ends, so that the report alone decides whether the button can be
    // pressed.
    dialog->confirmButton()->setEnabled(canRepair(report));
    CopyCheckDialog::fitHeight(dialog);
}

void showFailure(ConfirmDialog* dialog, const QString& error)
{
    dialog->messageLabel()->setText(AppStrings::t("verify_failed", {{QStringLiteral("error"), error}}));
    dialog->setBusy(false);
    // The kept report may be out of date after a failed repair, so no further repair is offered
    // from it.
    dialog->confirmButton()->setEnabled(false);
    CopyCheckDialog::fitHeight(dialog);
}

} // namespace

void CopyCheckDialog::fitHeight(QWidget* dialog)
{
    // activate() makes the layout take in the new text before it is measured. If it gives no
    // positive height, the dialog keeps its size.
    if (QLayout* layout = dialog->layout()) {
        layout->activate();
        const int height = layout->totalHeightForWidth(dialog->width());
        if (height > 0) {
            dialog->setMinimumHeight(height);
            dialog->resize(dialog->width(), height);
        }
    }
}

ConfirmDialog* CopyCheckDialog::open(QWidget* parent, std::function<QStringList()> dirs, const QString& id)
{
    ConfirmDialog::Content content;
    content.icon = Icons::Icon::Verified;
    content.accent = [] { return AppTheme::accent(); };
    content.soft = [] { return AppTheme::accentSoft(); };
    content.title = AppStrings::t("verify_title");
    content.message = AppStrings::t("verify_running");
    content.cancelText = AppStrings::t("verify_close");
    content.confirmText = AppStrings::t("verify_repair");
    auto* dialog = new ConfirmDialog(std::move(content), parent);
    dialog->setObjectName(QStringLiteral("copyCheckDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    dialog->confirmButton()->setObjectName(QStringLiteral("copyCheckRepair"));
    dialog->confirmButton()->setEnabled(false);
    auto state = std::make_shared<State>();

    // The dialog deletes itself on closing, possibly while a worker still runs, so the lambdas
    // hold a guarded pointer.
    const QPointer<ConfirmDialog> guarded(dialog);
    dialog->setConfirmHandler([guarded, state, id] {
        if (guarded == nullptr || !canRepair(state->report)) {
            return;
        }
        guarded->setBusy(true);
        guarded->messageLabel()->setText(AppStrings::t("verify_repairing"));
        // Copied here so that the worker never touches the shared state.
        const CopyCheck::Report report = state->report;
        const QStringList dirs = state->dirs;
        // The repair and the check that follows it read and write drives: never on the interface thread.
        DedicatedThread::run(
            [report, dirs, id] {
                // The repair must finish before the check, or the report would describe the copies
                // as they were.
                const QList<CopyCheck::Repair> repairs = CopyCheck::repair(report);
                return std::make_pair(repairs, CopyCheck::check(dirs, id));
            },
            {}, "quarvel-repair")
            .then(guarded, [guarded, state](QFuture<std::pair<QList<CopyCheck::Repair>, CopyCheck::Report>> done) {
                if (guarded == nullptr) {
                    return;
                }
                try {
                    const auto [repairs, after] = done.result();
                    state->report = after;
                    QStringList lines;
                    for (const CopyCheck::Repair& repair : repairs) {
                        lines << CopyCheck::describe(repair);
                    }
                    showReport(guarded, after, lines);
                } catch (const std::exception& e) {
                    showFailure(guarded, QString::fromUtf8(e.what()));
                } catch (...) {
                    showFailure(guarded, AppStrings::t("verify_unknown_reason"));
                }
                // Copies were written: the lists and the counts read them again.
                raiseSeedsRefresh();
            });
    });

    DedicatedThread::run([dirs = std::move(dirs), id] { return CopyCheck::check(dirs(), id); }, {}, "quarvel-check")
        .then(dialog, [guarded, state](QFuture<CopyCheck::Report> done) {
            if (guarded == nullptr) {
                return;
            }
            try {
                state->report = done.result();
                // The folders come from the report, not from a second call of dirs(), so a repair
                // checks the same ones even if the preferences have changed since.
                state->dirs = state->report.dirs;
                showReport(guarded, state->report, {});
            } catch (const std::exception& e) {
                showFailure(guarded, QString::fromUtf8(e.what()));
            } catch (...) {
                showFailure(guarded, AppStrings::t("verify_unknown_reason"));
            }
        });
    dialog->open();
    return dialog;
}
