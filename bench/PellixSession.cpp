#include "PellixSession.h"

#include <stdexcept>

#include <pellix/Pellix.h>

#include "Workload.h"

namespace Pellix::Bench {

const char* ModeKey(LineMode mode) {
    switch (mode) {
        case LineMode::Plain:
            return "plain";
        case LineMode::Numbered:
            return "numbered";
        case LineMode::Encrypted:
            return "encrypted";
    }
    return "";
}

const char* ModeTitle(LineMode mode) {
    switch (mode) {
        case LineMode::Plain:
            return "Pellix plain";
        case LineMode::Numbered:
            return "Pellix numbered";
        case LineMode::Encrypted:
            return "Pellix encrypted";
    }
    return "";
}

PellixSession::PellixSession(const std::string& dir, LineMode mode, int periodSeconds) {
    const bool encrypt = mode == LineMode::Encrypted;
    if (encrypt && Pellix::SetPassPhrase(kPassPhrase) != 1)
        throw std::runtime_error("SetPassPhrase failed");
    if (PellixInit(dir.c_str(), periodSeconds, 0, encrypt, mode == LineMode::Numbered, 7, 4096,
                   false) != 1)
        throw std::runtime_error("PellixInit failed");
    m_bRunning = true;
}

PellixSession::~PellixSession() { Fini(); }

void PellixSession::Fini() {
    if (!m_bRunning) return;
    m_bRunning = false;
    PellixFini();
}

}  // namespace Pellix::Bench
