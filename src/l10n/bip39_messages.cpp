/*
 * Builds the translated texts about phrase words and word lists by filling rows of the text table,
 * so each call follows the current language of AppStrings.
 */
#include "l10n/bip39_messages.h"

#include "l10n/app_strings.h"

namespace {

// "a", "a or b", "a, b or c".
QString alternatives(const QStringList& items)
{
    // An empty list gives an empty string, as value(0) tolerates a missing index; a single item
    // comes back unchanged.
    if (items.size() < 2) {
        return items.value(0);
    }
    // For a, b, c: first is "a, b" and last is "c".
    return AppStrings::t(QStringLiteral("val_bip39_or"),
                         {{QStringLiteral("first"), items.mid(0, items.size() - 1).join(QStringLiteral(", "))},
                          {QStringLiteral("last"), items.last()}});
}

} // namespace

namespace Bip39Messages {

QString listName(Bip39List list)
{
    // The key is built at run time, so a list id without a row would show as the raw key.
    return AppStrings::t(QStringLiteral("val_bip39_list_") + Bip39Validator::listId(list));
}

QString didYouMean(const QString& word, const QStringList& suggestions)
{
    if (suggestions.isEmpty()) {
        return {};
    }
    return AppStrings::t(QStringLiteral("val_bip39_did_you_mean"),
                         {{QStringLiteral("word"), word}, {QStringLiteral("words"), alternatives(suggestions)}});
}

QString mixedLists(const Bip39Detection& detection)
{
    QStringList names{listName(detection.list)};
    for (const Bip39List list : detection.others) {
        names << listName(list);
    }
    return AppStrings::t(QStringLiteral("val_bip39_mixed_lists"),
                         {{QStringLiteral("lists"), names.join(QStringLiteral(", "))}});
}

} // namespace Bip39Messages
