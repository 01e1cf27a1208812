/*
 * One counter, created at 0 on first use, is shared by all callers.
 */
#include "services/seeds_notifier.h"

ValueNotifier<int>& seedsRefreshNotifier()
{
    static ValueNotifier<int> notifier(0);
    return notifier;
}

void raiseSeedsRefresh()
{
    seedsRefreshNotifier().setValue(seedsRefreshNotifier().value() + 1);
}
