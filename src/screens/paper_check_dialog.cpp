/*
 * Opens a dialog with a running message, does the check on a separate thread and replaces the
 * message with the outcome. The continuation runs in the dialog's context: it turns the result, or
 * whatever the work threw, into one text and then fits the dialog's height to it. The dialog can
 * be closed, and so deleted, before the work ends; the result is then dropped.
 */
#include "screens/paper_check_dialog.h"

#include "screens/copy_check_dialog.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "platform/dedicated_thread.h"
#include "widgets/confirm_dialog.h"
#include "widgets/flat_buttons.h"

#include <QLabel>
#include <QLayout>
#include <QPointer>

ConfirmDialog* PaperCheckDialog::open(QWidget* parent, std::function<PaperCheck::Result()> work,
                                      std::function<void(const PaperCheck::Result&)> after,
                                      std::function<QString(const PaperCheck::Result&)> extra)
{
    ConfirmDialog::Content content;
    content.icon = Icons::Icon::QrCodeScan;
    content.accent = [] { return AppTheme::accent(); };
    content.soft = [] { return AppTheme::accentSoft(); };
    content.title = AppStrings::t("paper_title");
    content.message = AppStrings::t("paper_running");
    content.cancelText = AppStrings::t("verify_close");
    content.confirmText = AppStrings::t("verify_close");
    auto* dialog = new ConfirmDialog(std::move(content), parent);
    dialog->setObjectName(QStringLiteral("paperCheckDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    // One answer only: Close.
    dialog->confirmButton()->hide();
    const QPointer<ConfirmDialog> guarded(dialog);
    // Decoding a photo and rendering a PDF take a while: never on the interface thread.
    DedicatedThread::run(std::move(work), {}, "quarvel-paper")
        .then(dialog, [guarded, after = std::move(after), extra = std::move(extra)](QFuture<PaperCheck::Result> done) {
            if (guarded == nullptr) {
                return;
            }
            QString text;
            try {
                // Throws again what the work threw, which leads to the handlers below. extra and
                // after run inside the same try, so an exception from them is reported in the same
                // way.
                const PaperCheck::Result result = done.result();
                text = PaperCheck::describe(result);
                if (extra) {
                    const QString line = extra(result);
                    if (!line.isEmpty()) {
                        text += QStringLiteral("\n\n") + line;
                    }
                }
                if (after) {
                    after(result);
                }
            } catch (const std::exception& e) {
                text = AppStrings::t("paper_unreadable", {{QStringLiteral("reason"), QString::fromUtf8(e.what())}});
            } catch (...) {
                // Something thrown that is not a std::exception has no what(), so a general reason
                // stands in.
                text = AppStrings::t("paper_unreadable",
                                     {{QStringLiteral("reason"), AppStrings::t("verify_unknown_reason")}});
            }
            guarded->messageLabel()->setText(text);
            CopyCheckDialog::fitHeight(guarded);
        });
    // Returns at once, unlike exec(), so the caller gets the dialog while the work may still be
    // going on. The pointer is not the caller's to delete and must not be used after the dialog
    // has closed.
    dialog->open();
    return dialog;
}
