// ThreadLocal: one lookup of a thread-local object per function that uses it.
#pragma once

// Marks the function that returns the calling thread's object of a thread_local. Its calls are
// not inlined, so a caller keeps the one address it returned: with the object inline, compilers
// repeat the lookup (in a shared library a call into the loader) at every use of it.
#if defined(__GNUC__) || defined(__clang__)
#define PELLIX_THREAD_OBJECT __attribute__((noinline))
#else
#define PELLIX_THREAD_OBJECT
#endif
