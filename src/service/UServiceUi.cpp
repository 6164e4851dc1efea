/*
 * Stores the unowned service UI pointer atomically for any thread.
 */
#include "service/UServiceUi.h"

#include <atomic>

namespace {
std::atomic<IServiceUi *> g_ui{nullptr};
}

void SetServiceUi(IServiceUi *ui)
{
    g_ui = ui;
}

IServiceUi *ServiceUi()
{
    return g_ui;
}
