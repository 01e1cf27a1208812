#pragma once

#include <thread>

// Reads the system's font configuration on a worker thread while the application object is made.
//
// The first font the interface asks for has the font library parse its configuration files (dozens of XML files
// under /etc/fonts) and list every installed font: several milliseconds of work on the interface thread before the
// first frame. Making the application object (the platform plugin, the display connection) takes a while as well,
// and none of it touches fonts. Started just before it and awaited just after, the parsing runs alongside it on
// another core. The font library is thread-safe and keeps the configuration it loaded as the current one, which is
// the one Qt then uses.
//
// Where Qt does not use fontconfig (Windows, macOS), this does nothing.
class FontConfigWarmup
{
public:
    FontConfigWarmup();
    ~FontConfigWarmup();
    FontConfigWarmup(const FontConfigWarmup&) = delete;
    FontConfigWarmup& operator=(const FontConfigWarmup&) = delete;

    // Blocks until the configuration is loaded; later calls return at once.
    void wait();

private:
    std::thread m_worker;
};
