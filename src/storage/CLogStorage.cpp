// CLogStorage: construction, names of now and the sequence-number counter.
#include "storage/CLogStorage.h"

#include <limits>
#include <stdexcept>
#include <utility>

namespace Pellix {

namespace {

constexpr uint64_t PackSeqNo(uint32_t day, uint32_t counter) {
    return (static_cast<uint64_t>(day) << 32) | counter;
}

// A name component ".." would place the storage's files outside the log directory.
bool LeavesTheDirectory(const std::string& name, char separator) {
    size_t begin = 0;
    while (begin <= name.size()) {
        size_t end = begin;
        while (end < name.size() && name[end] != separator && name[end] != '/') ++end;
        if (name.compare(begin, end - begin, "..") == 0 && end - begin == 2) return true;
        begin = end + 1;
    }
    return false;
}

}  // namespace

CLogStorage::CLogStorage(const StorageContext& context, const char* dir, const char* name,
                         int keepDays, uint64_t maxFileSizeMB)
    : m_sDir(dir),
      m_sName(name),
      m_Context(context),
      m_nRetainDays(keepDays),
      m_nSeqNo(0),
      m_nDay(0),
      m_nMaxFileSize(maxFileSizeMB) {
    if (m_Context.env == nullptr) m_Context.env = Env::Default();
    // Without a log directory (no PellixInit yet) the files would land in the root folder.
    if (m_sDir.IsEmpty()) throw std::invalid_argument("no log directory");
    if (LeavesTheDirectory(m_sName.str(), env().PathSeparator())) {
        throw std::invalid_argument("storage name leaves the log directory");
    }
    m_Prefix = SplitNamePrefix(m_sDir.str(), m_sName.str(), env().PathSeparator());
    // One moment for both, so the recovered number belongs to the counter's day.
    LocalTime now;
    if (LocalNow(&now)) {
        const int today = DayNumber(now);
        int recovered = 0;
        try {
            recovered = RecoverSeqNo(now);
        } catch (...) {
            recovered = 0;
        }
        m_nSeqNo.store(PackSeqNo(static_cast<uint32_t>(today), static_cast<uint32_t>(recovered)));
        m_nDay.store(today);
    }
}

CLogStorage::~CLogStorage() { LastFlush(); }

void CLogStorage::LastFlush() { Flush(m_nRetainDays.load()); }

bool CLogStorage::Encrypting() const {
    return m_Context.encrypt != nullptr && m_Context.encrypt->load(std::memory_order_relaxed);
}

bool CLogStorage::LocalNow(LocalTime* local) const {
    return env().ToLocal(env().Now().seconds, local).ok();
}

std::string CLogStorage::LinePath(const std::string& stamp) const {
    return LineFilePath(m_sDir.str(), m_sName.str(), env().PathSeparator(), stamp, Encrypting());
}

uint64_t CLogStorage::LimitBytes() const {
    constexpr uint64_t kMaxMebibytes = std::numeric_limits<uint64_t>::max() >> 20;
    return m_nMaxFileSize > kMaxMebibytes ? std::numeric_limits<uint64_t>::max()
                                          : m_nMaxFileSize << 20;
}

// Called for every record: the per-thread cached local time spares a conversion per call.
int CLogStorage::Today() const {
    Status status;
    const LocalTime now = NowLocal(env(), &status);
    return status.ok() ? DayNumber(now) : 0;
}

CString CLogStorage::GetFilePath() const {
    LocalTime now;
    if (!LocalNow(&now)) return CString();
    return CString(LinePath(DateText(now)));
}

CString CLogStorage::GetRotatedPath() const {
    LocalTime now;
    if (!LocalNow(&now)) return CString();
    return CString(LinePath(DateTimeText(now)));
}

int CLogStorage::NextSeqNo(bool increment, int today, uint64_t* order) {
    uint64_t current = m_nSeqNo.load();
    // Within the counter's day an advance is one addition, which never has to be retried
    // however many writers draw at once. The margin keeps the additions of writers that
    // checked at the same moment from carrying into the day.
    constexpr uint32_t kFastCounterLimit = 0x7FFF0000u;
    if (increment && static_cast<uint32_t>(today) <= static_cast<uint32_t>(current >> 32) &&
        static_cast<uint32_t>(current) < kFastCounterLimit) {
        const uint64_t next = m_nSeqNo.fetch_add(1) + 1;
        if (order != nullptr) *order = next;
        return static_cast<int>(static_cast<uint32_t>(next));
    }
    for (;;) {
        uint32_t day = static_cast<uint32_t>(current >> 32);
        uint32_t counter = static_cast<uint32_t>(current);
        // Only a later day restarts the count. A draw that computed its day just before
        // midnight and arrives after another draw moved on, or a day that could not be had
        // (0), would otherwise hand out numbers of a day a second time.
        if (today > 0 && static_cast<uint32_t>(today) > day) {
            day = static_cast<uint32_t>(today);
            counter = 0;
        }
        if (increment) ++counter;
        const uint64_t next = PackSeqNo(day, counter);
        if (next == current || m_nSeqNo.compare_exchange_weak(current, next)) {
            if (order != nullptr) *order = next;
            return static_cast<int>(counter);
        }
    }
}

int CLogStorage::TEST_RetainDays() const { return m_nRetainDays.load(); }

int CLogStorage::TEST_Day() const { return m_nDay.load(); }

size_t CLogStorage::TEST_PendingContents() const {
    std::lock_guard<std::mutex> lock(m_ContentMutex);
    return m_Contents.size();
}

}  // namespace Pellix
