// CPellix: the exported logger handle. Every member catches everything, so that no exception
// reaches the host; a record that cannot be written is dropped.
#include <cstdarg>
#include <string_view>

#include <pellix/Pellix.h>

#include "frame/CPellixApp.h"
#include "logger/Levels.h"
#include "logger/RecordWriter.h"

namespace {

constexpr CPellix::Lvl kNoLevel = static_cast<CPellix::Lvl>(0);

// One record of `message` at `lvl` on the storage and with the tag of a handle; its number, 0
// when nothing was queued.
int WriteMessage(const Pellix::CString& storage, const Pellix::CString& tag, CPellix::Lvl lvl,
                 std::string_view message) {
    return Pellix::WriteRecord(Pellix::App(), storage.str(), tag, lvl, Pellix::LevelName(lvl),
                               message);
}

// WriteMessage of a printf-form message. Never throws, so that the caller's va_end always
// runs; 0 when anything failed.
int WriteFormatted(const Pellix::CString& storage, const Pellix::CString& tag, CPellix::Lvl lvl,
                   const char* format, va_list args) noexcept {
    try {
        return Pellix::WriteFormattedRecord(Pellix::App(), storage.str(), tag, lvl,
                                            Pellix::LevelName(lvl), format, args);
    } catch (...) {
        return 0;
    }
}

}  // namespace

CPellix::CPellix() : m_eLvl(kNoLevel), m_nReserved(0) {}

CPellix::CPellix(const CPellix& other) = default;

CPellix& CPellix::operator=(const CPellix& other) = default;

CPellix::~CPellix() = default;

CPellix& CPellix::operator()(Lvl lvl) {
    m_eLvl = lvl;
    return *this;
}

CPellix& CPellix::operator()(Lvl lvl, const char* tag) {
    try {
        if (tag != nullptr) m_sTag = tag;
    } catch (...) {
    }
    m_eLvl = lvl;
    return *this;
}

void CPellix::storage(const char* name, const char* tag) {
    try {
        if (name != nullptr) m_sStorage = name;
        if (tag != nullptr) m_sTag = tag;
        (void)Pellix::App().RegisterStorage(m_sStorage.str());
    } catch (...) {
    }
}

void CPellix::storage(const char* /*reserved*/, const char* name, const char* tag, bool, bool) {
    storage(name, tag);
}

void CPellix::Write(const char* format, ...) {
    try {
        if (CheckLevel(m_eLvl)) {
            va_list args;
            va_start(args, format);
            (void)WriteFormatted(m_sStorage, m_sTag, m_eLvl, format, args);
            va_end(args);
        }
    } catch (...) {
    }
    m_eLvl = kNoLevel;
}

void CPellix::Write(const CString& message) { Write(message.str()); }

void CPellix::Write(const std::string& message) {
    try {
        if (CheckLevel(m_eLvl)) (void)WriteMessage(m_sStorage, m_sTag, m_eLvl, message);
    } catch (...) {
    }
    m_eLvl = kNoLevel;
}

void CPellix::Write2(Lvl lvl, const char* format, ...) {
    va_list args;
    va_start(args, format);
    (void)WriteFormatted(m_sStorage, m_sTag, lvl, format, args);
    va_end(args);
}

void CPellix::Write2(Lvl lvl, const CString& message) { Write2(lvl, message.str()); }

void CPellix::Write2(Lvl lvl, const std::string& message) {
    try {
        (void)WriteMessage(m_sStorage, m_sTag, lvl, message);
    } catch (...) {
    }
}

void CPellix::Content(const char* content, const char* format, ...) {
    try {
        if (CheckLevel(m_eLvl)) {
            va_list args;
            va_start(args, format);
            const int index = WriteFormatted(m_sStorage, m_sTag, m_eLvl, format, args);
            va_end(args);
            AddContent(content, index);
        }
    } catch (...) {
    }
    m_eLvl = kNoLevel;
}

void CPellix::Content(const CString& content, const CString& message) {
    try {
        if (CheckLevel(m_eLvl)) {
            AddContent(content.GetString(),
                       WriteMessage(m_sStorage, m_sTag, m_eLvl, message.str()));
        }
    } catch (...) {
    }
    m_eLvl = kNoLevel;
}

void CPellix::AddContent(const char* content, int index) {
    try {
        Pellix::WriteContentRecord(Pellix::App(), m_sStorage.str(), content, index);
    } catch (...) {
    }
}

void CPellix::AddEnvironmentalInfo(const char* /*format*/, ...) {}

void CPellix::AddEnvironmentalInfo(const CString& /*info*/) {}

void CPellix::AddEnvironmentalInfo(const std::string& /*info*/) {}

bool CPellix::IsEncrypt() { return Pellix::App().IsEncrypt(); }

bool CPellix::IsSerial() { return Pellix::App().IsSerial(); }

int CPellix::GetSeqNo(bool increment) {
    try {
        return Pellix::DrawSeqNo(Pellix::App(), m_sStorage.str(), increment);
    } catch (...) {
        return 0;
    }
}

int CPellix::EncryptMessage(const CString& plain, CString& cipher) {
    try {
        const Pellix::CMessageCipher* const engine = Pellix::App().Cipher();
        return engine != nullptr ? engine->EncryptMessage(plain, cipher) : 0;
    } catch (...) {
        return 0;
    }
}

int CPellix::DecryptMessage(const CString& cipher, CString& plain) {
    try {
        const Pellix::CMessageCipher* const engine = Pellix::App().Cipher();
        return engine != nullptr ? engine->DecryptMessage(cipher, plain) : 0;
    } catch (...) {
        return 0;
    }
}
