#include "foundation/ZThread.h"

#include <cstring>

#include "foundation/ZTrace.h"

namespace {
// The ZThread object whose run() the calling thread executes, if any. Lets join() recognise
// a self-join without touching any shared state.
thread_local const ZThread* currentThreadObject = nullptr;
}  // namespace

ZThread::ZThread() = default;

ZThread::~ZThread() {
    running.store(false, std::memory_order_release);
    pthread_cond_destroy(&joined);
    pthread_mutex_destroy(&joinMutex);
}

void* ZThread::entry(void* self) {
    auto* object = static_cast<ZThread*>(self);
    currentThreadObject = object;
    object->run();
    currentThreadObject = nullptr;
    return nullptr;
}

bool ZThread::start() {
    pthread_mutex_lock(&joinMutex);
    while (joinState == JoinState::JOINING)
        pthread_cond_wait(&joined, &joinMutex);
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);
    running.store(true, std::memory_order_release);
    int result = pthread_create(&thread, &attributes, &ZThread::entry, this);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        running.store(false, std::memory_order_release);
        pthread_mutex_unlock(&joinMutex);
        ZTRACE(0, "%s pthread_create failed: %i %s\n", "ZThread::start", result,
               std::strerror(result));
        return false;
    }
    joinState = JoinState::PENDING;
    pthread_mutex_unlock(&joinMutex);
    return true;
}

void ZThread::stopThread() { stopRequested.store(true, std::memory_order_release); }

void ZThread::join() {
    // A thread that joins itself would wait forever; checked before any lock, so a thread
    // stopping its own session never queues behind another thread that is joining it.
    if (currentThreadObject == this)
        return;
    pthread_mutex_lock(&joinMutex);
    // Another thread is already in pthread_join: wait until it is done.
    while (joinState == JoinState::JOINING)
        pthread_cond_wait(&joined, &joinMutex);
    if (joinState != JoinState::PENDING || !running.load(std::memory_order_acquire)) {
        pthread_mutex_unlock(&joinMutex);
        return;
    }
    joinState = JoinState::JOINING;
    const pthread_t target = thread;
    pthread_mutex_unlock(&joinMutex);

    pthread_join(target, nullptr);

    pthread_mutex_lock(&joinMutex);
    joinState = JoinState::NONE;
    pthread_cond_broadcast(&joined);
    pthread_mutex_unlock(&joinMutex);
}
