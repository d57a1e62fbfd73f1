// FaultCryptoProvider: a test double that wraps another CryptoProvider, fails a chosen call
// with a chosen error code, and counts the context, hash and key objects alive.
//
// Thread behaviour: the counters are atomic; the fault settings are set by the test before it
// starts the calls under test. The injected error is reported through LastError() on the
// thread that made the failed call.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/CryptoProvider.h"

namespace Pellix {

class FaultCryptoProvider final : public CryptoProvider {
  public:
    enum class Call {
        kNone,
        kAcquireContext,
        kReleaseContext,
        kCreateMd5Hash,
        kHashData,
        kDestroyHash,
        kDeriveRc4Key,
        kEncryptSizeQuery,  // Encrypt without a buffer
        kEncrypt,           // Encrypt with a buffer
        kDecrypt,
        kDestroyKey,
        kDuplicateKey,
        kEncryptWithKeyCopy,
        kFinalKeyStream,  // counted only while the key stream is offered
    };

    // `inner` does the real work and must outlive this object; Default() when null.
    explicit FaultCryptoProvider(CryptoProvider* inner = nullptr);

    // Fails the `nth` call (1 = the next) of `call` and, if `sticky`, every one after it.
    // A failing destroy or release still frees the inner object, so tests leak nothing real.
    void FailCall(Call call, uint32_t error, int nth = 1, bool sticky = true);
    void ClearFault();
    // Answers the size query of Encrypt with the buffer length it was given (0 without a
    // buffer) instead of the data length, as some providers do for stream ciphers.
    void SetSizeQueryAnswersBufferLength(bool on) { m_bSizeQueryAnswersBufferLength = on; }
    // Offers the inner provider's FinalKeyStream. Off at first: the double then stands for a
    // provider without one (CryptoAPI), whose encryptions all pass through EncryptWithKeyCopy.
    // A failure injected into FinalKeyStream withholds the stream (null) for that call.
    void OfferKeyStream(bool on) { m_bOfferKeyStream = on; }

    int LiveContexts() const { return m_nLiveContexts.load(); }
    int LiveHashes() const { return m_nLiveHashes.load(); }
    int LiveKeys() const { return m_nLiveKeys.load(); }
    // How many calls of `call` were made (failed or not).
    int Calls(Call call) const;

    bool AcquireContext(Handle* prov) override;
    bool ReleaseContext(Handle prov) override;
    bool CreateMd5Hash(Handle prov, Handle* hash) override;
    bool HashData(Handle hash, const uint8_t* data, uint32_t n) override;
    bool DestroyHash(Handle hash) override;
    bool DeriveRc4Key(Handle prov, Handle hash, Handle* key) override;
    bool Encrypt(Handle key, uint8_t* data, uint32_t* dataLength, uint32_t bufferLength) override;
    bool Decrypt(Handle key, uint8_t* data, uint32_t* dataLength) override;
    bool DestroyKey(Handle key) override;
    bool DuplicateKey(Handle key, Handle* copy) override;
    bool EncryptWithKeyCopy(Handle key, uint8_t* data, uint32_t* dataLength,
                            uint32_t bufferLength) override;
    const uint8_t* FinalKeyStream(Handle key, uint32_t n) override;
    uint32_t LastError() override;

  private:
    static constexpr int kCallCount = static_cast<int>(Call::kFinalKeyStream) + 1;

    // Counts the call and tells whether it is to fail; records the injected error if so.
    bool Inject(Call call);
    // Notes that the inner provider failed, so LastError() asks it.
    bool InnerFailed();

    CryptoProvider* m_pInner;
    Call m_eFailCall = Call::kNone;
    uint32_t m_nError = 0;
    int m_nFailFrom = 1;
    bool m_bSticky = true;
    bool m_bSizeQueryAnswersBufferLength = false;
    bool m_bOfferKeyStream = false;
    std::atomic<int> m_nCalls[kCallCount] = {};
    std::atomic<int> m_nLiveContexts{0};
    std::atomic<int> m_nLiveHashes{0};
    std::atomic<int> m_nLiveKeys{0};
};

}  // namespace Pellix
