// The reader's decrypter that the pellix-cat targets share, with the default pass phrase. Made
// on first use and kept for the life of the process.
#pragma once

#include "FuzzCheck.h"
#include "reader/EngineDecrypter.h"

namespace Pellix {

inline Cat::EngineDecrypter& FuzzDecrypter() {
    static Cat::EngineDecrypter* decrypter = [] {
        auto* made = new Cat::EngineDecrypter();
        FUZZ_CHECK(made->Init("") == Cat::EngineDecrypter::Setup::kOk, "decrypter");
        return made;
    }();
    return *decrypter;
}

}  // namespace Pellix
