// CLogStorage::TryFinalFlush: the last flush of a process whose other threads were stopped.
//
// A lock held now belongs to a stopped thread and is never released: waiting for it would hang
// the process's end, and what it guards may be half changed. So a storage whose lock is held
// is written as a later run would write it: its lines read from the pending store's file (the
// committed counts and done marks there, not this process's counters), the write the stopped
// flush had in progress settled by the bytes in the file, and a line file that flush holds
// written through a copy of its handle. Each write is recorded in the store and its lines are
// marked done there, so the later run that takes the store over writes none of them again.
#include "storage/CLogStorage.h"
#include "storage/InterruptedWrite.h"
#include "storage/LeftStore.h"

namespace Pellix {

bool CLogStorage::TryFinalFlush() {
    // Content records, unless a stopped writer holds their lock.
    const bool complete = m_Content.TryWriteAll();
    if (!m_FlushMutex.try_lock()) return WriteStoppedFlush() && complete;
    m_FlushMutex.unlock();
    if (!m_Lines.LocksFree() || !m_Content.LostIsFree()) return WriteStoppedFlush() && complete;
    // All are free, and no other thread runs to take them meanwhile.
    if (!FlushLines(m_nRetainDays.load(), nullptr)) return false;
    (void)m_Lines.CloseIfAllDone();
    return complete;
}

bool CLogStorage::WriteStoppedFlush() {
    try {
        // Lines of processes that ended before go first: they are left, with this store's, to
        // the next run.
        PendingStore* const store = m_Lines.StoreAtProcessEnd();
        if (store == nullptr || !m_LeftStores.empty()) return false;
        const std::vector<LineRef> lines = PendingLinesOf(store->HoldingBlocksAtProcessEnd());
        m_DayFile.SetAtProcessEnd();
        SettleInterruptedWrite(env(), InLogDir(m_Place.Prefix().folder), m_Place.Prefix().base,
                               *store, lines, true);
        // Lines a writer put on the heap are passed over: nothing tells what of them the
        // stopped flush wrote.
        return WriteStoreLines(lines, store, m_nRetainDays.load(), nullptr);
    } catch (...) {
        return false;
    }
}

}  // namespace Pellix
