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
        const std::string_view name = Pellix::LevelName(lvl);
        return CString(name.data(), static_cast<int>(name.size()));
    } catch (...) {
        return CString();
    }
}

CString CPellix::GetLvlName() { return GetLvlName(m_eLvl); }

namespace Pellix {

std::string_view LevelName(long lvl) {
    switch (lvl) {
        case CPellix::LvlEmergency:
            return kLevelEmergency;
        case CPellix::LvlAlert:
            return kLevelAlert;
        case CPellix::LvlCritical:
            return kLevelCritical;
        case CPellix::LvlError:
            return kLevelError;
        case CPellix::LvlWarning:
            return kLevelWarning;
        case CPellix::LvlNotice:
            return kLevelNotice;
        case CPellix::LvlInfo:
            return kLevelInfo;
        case CPellix::LvlUIAction:
            return kLevelUIAction;
        case CPellix::LvlDebug:
            return kLevelDebug;
        default:
            return kLevelUndefined;
    }
}

}  // namespace Pellix

bool CPellix::CheckLevel(long lvl) { return Pellix::LevelAccepted(Pellix::App().LevelMask(), lvl); }
