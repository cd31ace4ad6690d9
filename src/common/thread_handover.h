#pragma once
// Marks an object handed from one thread to another through Qt's event
// queue. Qt orders the hand-over under its own locks, but Debian's Qt is not
// built for ThreadSanitizer, which then sees the receiver's first reads as
// unordered with the sender's writes. The marks tell it; elsewhere they are
// empty.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace threadHandover {

// Sender, after its last write to object and before posting it.
inline void release(void *object)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(object);
#else
    (void)object;
#endif
}

// Receiver, before its first read of object.
inline void acquire(void *object)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(object);
#else
    (void)object;
#endif
}

} // namespace threadHandover
