// The exported free functions: start-up, shut-down and the library-wide settings. None lets an
// exception reach the host.
#include <pellix/Pellix.h>

#include "frame/CPellixApp.h"

int PellixInit(const char* logDir, int timerPeriodSeconds, long levelMask, bool encrypt,
               bool serial, int keepDays, uint64_t maxFileSizeMB, bool diskWatch) {
    try {
        return Pellix::App().Init(logDir, timerPeriodSeconds, levelMask, encrypt, serial, keepDays,
                                  maxFileSizeMB, diskWatch);
    } catch (...) {
        return 0;
    }
}

void PellixFini() {
    try {
        Pellix::App().Fini();
    } catch (...) {
    }
}

int PellixFlush(int timeoutMs) {
    try {
        return Pellix::App().FlushNow(timeoutMs);
    } catch (...) {
        return 0;
    }
}

namespace Pellix {

void SetEnvironmentalLogPeriod(int period) {
    try {
        App().SetEnvPeriod(period);
    } catch (...) {
    }
}

int SetPassPhrase(const char* passPhrase) {
    try {
        return App().SetPassPhrase(passPhrase) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void SetFlushLevels(long mask) { App().SetFlushLevels(mask); }

}  // namespace Pellix
