// The level names of CPellix and the level test.
#include "logger/Levels.h"

#include <pellix/Pellix.h>

#include "frame/CPellixApp.h"

const CString CPellix::m_sLvlEmergency("emerg");
const CString CPellix::m_sLvlAlert("alert");
const CString CPellix::m_sLvlCritical("crit");
const CString CPellix::m_sLvlError("error");
const CString CPellix::m_sLvlWarning("warn");
const CString CPellix::m_sLvlNotice("notice");
const CString CPellix::m_sLvlInfo("info");
const CString CPellix::m_sLvlUIAction("UIAction");
const CString CPellix::m_sLvlDebug("debug");
const CString CPellix::m_sUndef("undef");

CString CPellix::GetLvlName(Lvl lvl) {
    try {
        switch (static_cast<long>(lvl)) {
            case LvlEmergency:
                return m_sLvlEmergency;
            case LvlAlert:
                return m_sLvlAlert;
            case LvlCritical:
                return m_sLvlCritical;
            case LvlError:
                return m_sLvlError;
            case LvlWarning:
                return m_sLvlWarning;
            case LvlNotice:
                return m_sLvlNotice;
            case LvlInfo:
                return m_sLvlInfo;
            case LvlUIAction:
                return m_sLvlUIAction;
            case LvlDebug:
                return m_sLvlDebug;
            default:
                return m_sUndef;
        }
    } catch (...) {
        return CString();
    }
}

CString CPellix::GetLvlName() { return GetLvlName(m_eLvl); }

bool CPellix::CheckLevel(long lvl) { return Pellix::LevelAccepted(Pellix::App().LevelMask(), lvl); }
