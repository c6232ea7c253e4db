/*
 * Replaces the malloc family, the global operator new and delete overloads and four pthread lock
 * entry points with wrappers. Each wrapper forwards the call to glibc and, while the calling
 * thread has counting switched on, adds it to that thread's own tallies. Allocation calls go
 * straight to the __libc_ functions; lock calls reach the next definition of the same symbol
 * through dlsym. startCounting() zeroes the tallies and switches counting on, and stopCounting()
 * switches it off and returns a copy, so both must be called on the same thread. Calls from other
 * threads are forwarded but never counted.
 */
#include "AudioThreadCounter.h"

#include <cerrno>
#include <cstddef>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

// glibc's own allocator under its internal names, so the replacements below reach it
// without calling themselves.
extern "C"
{
void* __libc_malloc (size_t size);
void* __libc_calloc (size_t count, size_t size);
void* __libc_realloc (void* pointer, size_t size);
void* __libc_memalign (size_t alignment, size_t size);
void __libc_free (void* pointer);
}

namespace
{
// Plain thread-locals: reaching them needs no allocation, even inside malloc.
thread_local bool counting = false;
thread_local vorlune::hygiene::Counts counts;

// Counts every return, including a null one from a failed allocation, then hands the pointer back
// unchanged so each wrapper can forward in one expression.
void* allocated (void* pointer) noexcept
{
    if (counting)
        ++counts.allocations;
    return pointer;
}

// Freeing null is not counted as a free, but the pointer still goes to __libc_free.
void freed (void* pointer) noexcept
{
    if (counting && pointer != nullptr)
        ++counts.frees;
    __libc_free (pointer);
}

void countLock() noexcept
{
    if (counting)
        ++counts.locks;
}

// RTLD_NEXT looks the name up in the objects loaded after this one, so it skips the wrapper
// defined here and reaches the real pthread function.
template <typename Function>
Function* nextDefinition (const char* name) noexcept
{
    return reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
}

void* allocateNew (size_t size)
{
    // A zero-byte request is raised to one byte so operator new still returns a non-null block; a
    // null result becomes std::bad_alloc instead of being returned.
    if (void* pointer = allocated (__libc_malloc (size == 0 ? 1 : size)))
        return pointer;
    throw std::bad_alloc();
}

void* allocateAligned (size_t size, std::align_val_t alignment)
{
    if (void* pointer = allocated (__libc_memalign (static_cast<size_t> (alignment), size == 0 ? 1 : size)))
        return pointer;
    throw std::bad_alloc();
}
} // namespace

namespace vorlune::hygiene
{
void startCounting() noexcept
{
    counts = {};
    counting = true;
}

Counts stopCounting() noexcept
{
    counting = false;
    return counts;
}
} // namespace vorlune::hygiene

extern "C"
{
void* malloc (size_t size) { return allocated (__libc_malloc (size)); }
void* calloc (size_t count, size_t size) { return allocated (__libc_calloc (count, size)); }
// realloc counts as one allocation and no free, whatever it does with the old block.
void* realloc (void* pointer, size_t size) { return allocated (__libc_realloc (pointer, size)); }
void* memalign (size_t alignment, size_t size) { return allocated (__libc_memalign (alignment, size)); }
void* aligned_alloc (size_t alignment, size_t size) { return allocated (__libc_memalign (alignment, size)); }
void* valloc (size_t size) { return allocated (__libc_memalign (4096, size)); }
void free (void* pointer) { freed (pointer); }

// Rejects an alignment below pointer size or not a power of two: 24 & 23 is 16, so 24 gives
// EINVAL, while 16 & 15 is 0 and passes. On either error *result is left as it was.
int posix_memalign (void** result, size_t alignment, size_t size)
{
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* pointer = allocated (__libc_memalign (alignment, size));
    if (pointer == nullptr)
        return ENOMEM;
    *result = pointer;
    return 0;
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    static auto* next = nextDefinition<int (pthread_mutex_t*)> ("pthread_mutex_lock");
    countLock();
    return next (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    static auto* next = nextDefinition<int (pthread_mutex_t*)> ("pthread_mutex_trylock");
    // A trylock counts as a lock whether or not it acquires the mutex.
    countLock();
    return next (mutex);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    static auto* next = nextDefinition<int (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
    countLock();
    return next (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    static auto* next = nextDefinition<int (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
    countLock();
    return next (lock);
}
}

void* operator new (size_t size) { return allocateNew (size); }
void* operator new[] (size_t size) { return allocateNew (size); }
// The nothrow forms round zero up like allocateNew but return null on failure instead of throwing.
void* operator new (size_t size, const std::nothrow_t&) noexcept { return allocated (__libc_malloc (size == 0 ? 1 : size)); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { return allocated (__libc_malloc (size == 0 ? 1 : size)); }
void* operator new (size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void operator delete (void* pointer) noexcept { freed (pointer); }
void operator delete[] (void* pointer) noexcept { freed (pointer); }
void operator delete (void* pointer, size_t) noexcept { freed (pointer); }
void operator delete[] (void* pointer, size_t) noexcept { freed (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { freed (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { freed (pointer); }
void operator delete (void* pointer, size_t, std::align_val_t) noexcept { freed (pointer); }
void operator delete[] (void* pointer, size_t, std::align_val_t) noexcept { freed (pointer); }
