// CLogStorage::TryFinalFlush: the last flush of a process whose other threads were stopped.
//
// A lock held now belongs to a stopped thread and is never released: waiting for it would hang
// the process's end, and what it guards may be half changed. Lines a held lock keeps from this
// flush are in the pending store, which the next storage of the name writes.
#include "storage/CLogStorage.h"
#include "storage/LeftStore.h"

namespace Pellix {

bool CLogStorage::TryFinalFlush() {
    // Content records, unless a stopped writer holds their lock.
    const bool complete = m_Content.TryWriteAll();
    if (!m_FlushMutex.try_lock()) return false;
    m_FlushMutex.unlock();
    if (!m_Lines.LocksFree() || !m_Content.LostIsFree()) return false;
    // All are free, and no other thread runs to take them meanwhile.
    if (!FlushLines(m_nRetainDays.load(), nullptr)) return false;
    (void)m_Lines.CloseIfAllDone();
    return complete;
}

}  // namespace Pellix
