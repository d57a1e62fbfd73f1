// The level names of CPellix and the level test.
#include "logger/Levels.h"

#include <pellix/Pellix.h>

#include "format/RecordLine.h"
#include "frame/CPellixApp.h"

const CString CPellix::m_sLvlEmergency(Pellix::kLevelEmergency);
const CString CPellix::m_sLvlAlert(Pellix::kLevelAlert);
const CString CPellix::m_sLvlCritical(Pellix::kLevelCritical);
const CString CPellix::m_sLvlError(Pellix::kLevelError);
const CString CPellix::m_sLvlWarning(Pellix::kLevelWarning);
const CString CPellix::m_sLvlNotice(Pellix::kLevelNotice);
const CString CPellix::m_sLvlInfo(Pellix::kLevelInfo);
const CString CPellix::m_sLvlUIAction(Pellix::kLevelUIAction);
const CString CPellix::m_sLvlDebug(Pellix::kLevelDebug);
const CString CPellix::m_sUndef(Pellix::kLevelUndefined);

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
