// Thread-safety annotations: shared state names the lock that guards it (GUARDED_BY), and a
// function names the locks it needs held (REQUIRES) or must not hold (EXCLUDES), takes (ACQUIRE)
// or gives back (RELEASE). Under clang they become its capability attributes, which
// -Wthread-safety checks at compile time (scripts/thread-safety runs that check over src/);
// under g++ they expand to nothing. The locks themselves are in lib/mutex.h.
#pragma once

#if defined(__clang__)
#define TOLVO_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define TOLVO_THREAD_ATTRIBUTE(x)
#endif

// On a class: its objects are locks ("mutex").
#define CAPABILITY(x) TOLVO_THREAD_ATTRIBUTE(capability(x))
// On a class: an object that holds a lock for its own lifetime (MutexLock).
#define SCOPED_CAPABILITY TOLVO_THREAD_ATTRIBUTE(scoped_lockable)

// On a member: read or written only with the lock held.
#define GUARDED_BY(x) TOLVO_THREAD_ATTRIBUTE(guarded_by(x))
// On a pointer member: what it points to is read or written only with the lock held.
#define PT_GUARDED_BY(x) TOLVO_THREAD_ATTRIBUTE(pt_guarded_by(x))

// On a function: the caller holds the locks.
#define REQUIRES(...) TOLVO_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// On a function: the caller must not hold the locks (the function takes them itself).
#define EXCLUDES(...) TOLVO_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
// On a function: it takes the locks (with none named: the object's own) and returns holding them.
#define ACQUIRE(...) TOLVO_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
// On a function: it gives back locks the caller held.
#define RELEASE(...) TOLVO_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
// On a function: from here on the analysis takes the lock as held (it cannot follow a lock held
// by another object across calls).
#define ASSERT_CAPABILITY(x) TOLVO_THREAD_ATTRIBUTE(assert_capability(x))
