// FaultCryptoProvider: forwarding, fault injection and object counting.
#include "platform/testing/FaultCryptoProvider.h"

namespace Pellix {

namespace {

// The last failure of this thread: injected (with its code) or the inner provider's.
struct LastFailure {
    bool injected = false;
    uint32_t error = 0;
};
// One record per thread, shared by every FaultCryptoProvider used on it. Successful calls leave it
// alone, so it describes the latest failure until another replaces it.
thread_local LastFailure t_LastFailure;

}  // namespace

FaultCryptoProvider::FaultCryptoProvider(CryptoProvider* inner)
    : m_pInner(inner != nullptr ? inner : CryptoProvider::Default()) {}

void FaultCryptoProvider::FailCall(Call call, uint32_t error, int nth, bool sticky) {
    m_eFailCall = call;
    m_nError = error;
    // Turns a relative position into an absolute call number: after 3 calls, `nth` 1 gives 4, the
    // number Inject hands the next call.
    m_nFailFrom = m_nCalls[static_cast<int>(call)].load() + nth;
    m_bSticky = sticky;
}

// No method passes kNone to Inject, so nothing matches it. The counters run on.
void FaultCryptoProvider::ClearFault() { m_eFailCall = Call::kNone; }

int FaultCryptoProvider::Calls(Call call) const { return m_nCalls[static_cast<int>(call)].load(); }

bool FaultCryptoProvider::Inject(Call call) {
    // The atomic increment gives concurrent calls distinct numbers, so a fault that is not sticky
    // hits a single call.
    const int number = ++m_nCalls[static_cast<int>(call)];
    if (call != m_eFailCall) return false;
    // With m_nFailFrom 4, call 3 passes, call 4 fails, and call 5 fails only when sticky.
    if (number < m_nFailFrom || (!m_bSticky && number != m_nFailFrom)) return false;
    t_LastFailure = {true, m_nError};
    return true;
}

bool FaultCryptoProvider::InnerFailed() {
    // Replaces an older injected error, which LastError() would otherwise keep reporting for this
    // new failure.
    t_LastFailure = {false, 0};
    return false;
}

bool FaultCryptoProvider::AcquireContext(Handle* prov) {
    if (Inject(Call::kAcquireContext)) return false;
    if (!m_pInner->AcquireContext(prov)) return InnerFailed();
    ++m_nLiveContexts;
    return true;
}

bool FaultCryptoProvider::ReleaseContext(Handle prov) {
    // The verdict is kept until the inner release has run. If that fails too, its error replaces
    // the injected one and the live count stays.
    const bool fail = Inject(Call::kReleaseContext);
    if (!m_pInner->ReleaseContext(prov)) return InnerFailed();
    --m_nLiveContexts;
    return !fail;
}

bool FaultCryptoProvider::CreateMd5Hash(Handle prov, Handle* hash) {
    if (Inject(Call::kCreateMd5Hash)) return false;
    if (!m_pInner->CreateMd5Hash(prov, hash)) return InnerFailed();
    ++m_nLiveHashes;
    return true;
}

bool FaultCryptoProvider::HashData(Handle hash, const uint8_t* data, uint32_t n) {
    if (Inject(Call::kHashData)) return false;
    return m_pInner->HashData(hash, data, n) || InnerFailed();
}

bool FaultCryptoProvider::DestroyHash(Handle hash) {
    const bool fail = Inject(Call::kDestroyHash);
    if (!m_pInner->DestroyHash(hash)) return InnerFailed();
    --m_nLiveHashes;
    return !fail;
}

bool FaultCryptoProvider::DeriveRc4Key(Handle prov, Handle hash, Handle* key) {
    if (Inject(Call::kDeriveRc4Key)) return false;
    if (!m_pInner->DeriveRc4Key(prov, hash, key)) return InnerFailed();
    ++m_nLiveKeys;
    return true;
}

bool FaultCryptoProvider::Encrypt(Handle key, uint8_t* data, uint32_t* dataLength,
                                  uint32_t bufferLength) {
    // A null buffer marks a size query, counted apart so that a test can fail it without failing
    // the encryption that follows.
    if (data == nullptr) {
        if (Inject(Call::kEncryptSizeQuery)) return false;
        if (!m_pInner->Encrypt(key, data, dataLength, bufferLength)) return InnerFailed();
        if (m_bSizeQueryAnswersBufferLength) *dataLength = bufferLength;
        return true;
    }
    if (Inject(Call::kEncrypt)) return false;
    return m_pInner->Encrypt(key, data, dataLength, bufferLength) || InnerFailed();
}

bool FaultCryptoProvider::Decrypt(Handle key, uint8_t* data, uint32_t* dataLength) {
    if (Inject(Call::kDecrypt)) return false;
    return m_pInner->Decrypt(key, data, dataLength) || InnerFailed();
}

bool FaultCryptoProvider::DestroyKey(Handle key) {
    const bool fail = Inject(Call::kDestroyKey);
    if (!m_pInner->DestroyKey(key)) return InnerFailed();
    --m_nLiveKeys;
    return !fail;
}

bool FaultCryptoProvider::DuplicateKey(Handle key, Handle* copy) {
    if (Inject(Call::kDuplicateKey)) return false;
    if (!m_pInner->DuplicateKey(key, copy)) return InnerFailed();
    ++m_nLiveKeys;
    return true;
}

bool FaultCryptoProvider::EncryptWithKeyCopy(Handle key, uint8_t* data, uint32_t* dataLength,
                                             uint32_t bufferLength) {
    // The inner provider does this as one call, so the DuplicateKey, Encrypt and live-key counts
    // here do not move.
    if (Inject(Call::kEncryptWithKeyCopy)) return false;
    return m_pInner->EncryptWithKeyCopy(key, data, dataLength, bufferLength) || InnerFailed();
}

const uint8_t* FaultCryptoProvider::FinalKeyStream(Handle key, uint32_t n) {
    // The offer is tested first: while it is off, Inject is skipped and no armed fault is used up.
    if (!m_bOfferKeyStream || Inject(Call::kFinalKeyStream)) return nullptr;
    return m_pInner->FinalKeyStream(key, n);
}

uint32_t FaultCryptoProvider::LastError() {
    return t_LastFailure.injected ? t_LastFailure.error : m_pInner->LastError();
}

}  // namespace Pellix
