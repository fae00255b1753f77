// One object for each thread, made on the thread's first call and destroyed
// when the thread ends.
#pragma once

#include <algorithm>
#include <thread>

#ifdef _WIN32
#include <pthread.h>
#endif

namespace pagevane {

// The cores work is spread over: one worker, one recogniser, one
// compressing thread each.
inline unsigned sys_coreCount() { return std::max(1u, std::thread::hardware_concurrency()); }

// make() gives the thread's object; each call site has its own (a lambda
// is a type of its own). On Windows, MinGW's GCC destroys a thread_local
// object after it has freed the thread's emulated TLS block, so that its
// destructor works on freed memory; a key of the thread library hands its
// destructor the object's address instead.
template <class Make>
auto& sys_perThread(Make make) {
    using T = decltype(make());
#ifdef _WIN32
    static const pthread_key_t key = [] {
        pthread_key_t k{};
        pthread_key_create(&k, [](void* object) { delete static_cast<T*>(object); });
        return k;
    }();
    if (void* object = pthread_getspecific(key)) return *static_cast<T*>(object);
    T* object = new T(make());
    pthread_setspecific(key, object);
    return *object;
#else
    thread_local T object = make();
    return object;
#endif
}

}  // namespace pagevane
