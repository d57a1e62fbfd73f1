// CLogStorage: construction, names of now and the sequence-number counter.
#include "storage/CLogStorage.h"

#include <algorithm>
#include <utility>

#include "storage/LeftStore.h"
#include "storage/LineBlock.h"

namespace Pellix {

namespace {

// The counter's word: the day number above kCounterBits bits of count. The count has one bit
// more than a number needs, so an addition past the last 32-bit number never carries into the
// day before the draw that made it takes the bit back.
constexpr int kCounterBits = kDrawCounterBits;
constexpr uint64_t kCounterMask = (uint64_t{1} << kCounterBits) - 1;
constexpr uint64_t kNumberWrap = uint64_t{1} << 32;

constexpr uint64_t PackSeqNo(uint32_t day, uint64_t counter) {
    return (static_cast<uint64_t>(day) << kCounterBits) | counter;
}
constexpr uint32_t DayOf(uint64_t word) { return static_cast<uint32_t>(word >> kCounterBits); }
constexpr uint64_t CounterOf(uint64_t word) { return word & kCounterMask; }
// The number a count stands for: numbers are 32 bits, and wrap.
constexpr int NumberOf(uint64_t word) { return static_cast<int>(static_cast<uint32_t>(word)); }

}  // namespace

CLogStorage::CLogStorage(const StorageContext& context, const char* dir, const char* name,
                         int keepDays, uint64_t maxFileSizeMB)
    : m_pCipher(context.cipher),
      m_pSerial(context.serial),
      m_pBindListings(context.bindListings),
      m_Place(context.env, dir, name, context.encrypt),
      m_nRetainDays(keepDays),
      m_nDay(0),
      m_nSeqNo(0),
      m_DayFile(m_Place, maxFileSizeMB),
      m_Content(m_Place, m_nRetainDays, m_nDay, kMaxPendingBytes),
      m_Lines(m_Place, context.wakeFlush, context.flushComing) {
    // Lines that processes which ended left come first, and count for the numbering.
    try {
        MutexLock flushLock(m_FlushMutex);
        TakeOverLeftStores(keepDays);
    } catch (...) {
        // What could not be taken over stays for a later storage of the name.
    }
    // One moment for both, so the recovered number belongs to the counter's day.
    LocalTime now;
    if (LocalNow(&now)) {
        const int today = DayNumber(now);
        int recovered = 0;
        try {
            MutexLock flushLock(m_FlushMutex);
            recovered = std::max(RecoverSeqNo(now), HighestLeftNumber(today));
        } catch (...) {
            recovered = 0;
        }
        m_nSeqNo.store(PackSeqNo(static_cast<uint32_t>(today), static_cast<uint32_t>(recovered)));
        m_nCounterDay.store(today);
        m_nDay.store(today);
    }
    m_Lines.MakeStore(context.pendingStore);
    // The listings were the binding's.
    m_pBindListings = nullptr;
}

CLogStorage::~CLogStorage() {
    // The pending lines let go of their store once the flush has written them.
    if (m_bDead) return;
    Closing();
    Flush(m_nRetainDays.load());
}

void CLogStorage::TEST_Die() {
    m_bDead = true;
    m_Lines.TEST_Die();
    MutexLock flushLock(m_FlushMutex);
    m_LeftStores.clear();
}

int CLogStorage::DayOfOrder(uint64_t order) { return static_cast<int>(DayOf(order & kOrderMask)); }

bool CLogStorage::LocalNow(LocalTime* local) const {
    return env().ToLocal(env().Now().seconds, local).ok();
}

std::string CLogStorage::LinePath(const std::string& stamp) const {
    return LineFilePath(m_Place.Dir().str(), m_Place.Name().str(), env().PathSeparator(), stamp,
                        Encrypting());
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

Draw CLogStorage::DrawFromCounter(bool increment, int today) {
    // A draw whose day the counter has reached is one addition: it never retries, and it does
    // not read the counter's cache line before writing it. The day is checked against
    // m_nCounterDay, which changes once a day. An addition alone could not move the day on: a
    // draw of the new day would take a number of the old one before it could restart the
    // count, and a late draw of the old day taking the next number would leave a gap.
    if (increment && today <= m_nCounterDay.load(std::memory_order_acquire)) {
        // The acquire orders this addition after the step that brought the counter to
        // m_nCounterDay's day, so the word's day is at least `today`.
        const uint64_t previous = m_nSeqNo.fetch_add(1);
        const uint64_t next = previous + 1;
        // Exactly one draw takes the count past the last 32-bit number; it takes the spare bit
        // back, so the numbers wrap and the day stays.
        if (CounterOf(previous) == kNumberWrap - 1) ClearSpareBit();
        return Draw{NumberOf(next), next};
    }
    uint64_t current = m_nSeqNo.load();
    for (;;) {
        uint32_t day = DayOf(current);
        uint64_t counter = CounterOf(current);
        // Only a later day restarts the count. A draw that computed its day just before
        // midnight and arrives after another draw moved on, or a day that could not be had
        // (0), would otherwise hand out numbers of a day a second time.
        if (today > 0 && static_cast<uint32_t>(today) > day) {
            day = static_cast<uint32_t>(today);
            counter = 0;
        }
        // Past the last number the count wraps here; an addition that passed it meanwhile is
        // taken back by its own draw.
        if (increment) counter = counter == kNumberWrap - 1 ? 0 : counter + 1;
        const uint64_t next = PackSeqNo(day, counter);
        if (next == current || m_nSeqNo.compare_exchange_weak(current, next)) {
            RaiseCounterDay(static_cast<int>(day));
            return Draw{NumberOf(next), next};
        }
    }
}

void CLogStorage::ClearSpareBit() {
    uint64_t current = m_nSeqNo.load();
    // A restart of the count for a new day meanwhile has cleared it already.
    while ((CounterOf(current) & kNumberWrap) != 0 &&
           !m_nSeqNo.compare_exchange_weak(current, current - kNumberWrap)) {
    }
}

void CLogStorage::RaiseCounterDay(int day) {
    int known = m_nCounterDay.load(std::memory_order_relaxed);
    while (known < day && !m_nCounterDay.compare_exchange_weak(
                              known, day, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

void CLogStorage::TEST_SetCounter(int day, uint32_t last) {
    m_nSeqNo.store(PackSeqNo(static_cast<uint32_t>(day), last));
    m_nCounterDay.store(day);
}

int CLogStorage::TEST_RetainDays() const { return m_nRetainDays.load(); }

int CLogStorage::TEST_Day() const { return m_nDay.load(); }

}  // namespace Pellix
