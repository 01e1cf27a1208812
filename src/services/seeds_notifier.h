#pragma once

#include "services/value_notifier.h"

// Raised (value + 1) by whoever changes the stored set of seeds; lists reload on it.
ValueNotifier<int>& seedsRefreshNotifier();

// Adds 1 to seedsRefreshNotifier.
void raiseSeedsRefresh();
