#include "app/font_config_warmup.h"

#if defined(QUARVEL_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

FontConfigWarmup::FontConfigWarmup()
{
#if defined(QUARVEL_FONTCONFIG)
    // FcInit() loads the configuration and the font list, and makes them the process's current configuration. A
    // failure here is not ours to report: Qt meets it again on its own first call and handles it as it always does.
    m_worker = std::thread([] { FcInit(); });
#endif
}

FontConfigWarmup::~FontConfigWarmup()
{
    wait();
}

void FontConfigWarmup::wait()
{
    if (m_worker.joinable()) {
        m_worker.join();
    }
}
