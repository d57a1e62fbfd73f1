// CatOutput: where the reader sends what it prints.
//
// pellix-cat writes Out to standard output and Error to standard error; tests collect both.
// Called from one thread only.
#pragma once

#include <string_view>

namespace Pellix::Cat {

class CatOutput {
  public:
    virtual ~CatOutput() = default;
    // Output text: whole lines, each ending in "\n".
    virtual void Out(std::string_view text) = 0;
    // One diagnostic, without program name or line end. Never holds the pass phrase.
    virtual void Error(std::string_view message) = 0;
    // Hands everything written so far on to the reader of the output; false when that failed.
    // A cursor is saved only after it, so it never runs ahead of what was delivered.
    virtual bool Flush() { return true; }
};

}  // namespace Pellix::Cat
