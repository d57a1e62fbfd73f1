// Thread-safety annotations: what each mutex guards and which functions need it held, checked
// by clang's -Wthread-safety and empty for every other compiler.
//
// PELLIX_CAPABILITY marks a lock class; PELLIX_SCOPED_CAPABILITY an RAII holder of one.
// PELLIX_GUARDED_BY(mu) on a member: read or written only with mu held. PELLIX_REQUIRES(mu) on
// a function: its caller holds mu. PELLIX_EXCLUDES(mu): its caller does not (it takes mu).
// PELLIX_ACQUIRE/PELLIX_RELEASE (and their _SHARED forms) on the lock's own methods;
// PELLIX_TRY_ACQUIRE(result) on a try form that holds the lock when it returns result.
#pragma once

#if defined(__clang__)
#define PELLIX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PELLIX_THREAD_ANNOTATION(x)
#endif

#define PELLIX_CAPABILITY(name) PELLIX_THREAD_ANNOTATION(capability(name))
#define PELLIX_SCOPED_CAPABILITY PELLIX_THREAD_ANNOTATION(scoped_lockable)
#define PELLIX_GUARDED_BY(mu) PELLIX_THREAD_ANNOTATION(guarded_by(mu))
#define PELLIX_PT_GUARDED_BY(mu) PELLIX_THREAD_ANNOTATION(pt_guarded_by(mu))
#define PELLIX_REQUIRES(...) PELLIX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define PELLIX_REQUIRES_SHARED(...) \
    PELLIX_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define PELLIX_EXCLUDES(...) PELLIX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define PELLIX_ACQUIRE(...) PELLIX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define PELLIX_ACQUIRE_SHARED(...) PELLIX_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define PELLIX_RELEASE(...) PELLIX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define PELLIX_RELEASE_SHARED(...) PELLIX_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// For a lock held from one function to another the analysis cannot follow (across a fork).
#define PELLIX_NO_THREAD_SAFETY_ANALYSIS PELLIX_THREAD_ANNOTATION(no_thread_safety_analysis)
#define PELLIX_RETURN_CAPABILITY(x) PELLIX_THREAD_ANNOTATION(lock_returned(x))
#define PELLIX_TRY_ACQUIRE(...) PELLIX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define PELLIX_TRY_ACQUIRE_SHARED(...) \
    PELLIX_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))
