// SPDX-License-Identifier: MIT
// One call at a time through what a stand-in library keeps between calls
// (a scenario's places, the line being built, the file it goes to): a
// client's threads may call the framework at once, and each call is
// answered, and its line written, whole.
#pragma once

#include <pthread.h>

#include <atomic>

// A mutex: taken with no system call when no other thread holds it (a
// futex is waited on only then), and under a C library older than 2.34,
// in a process with no threads, not taken at all (libc's stand-ins for
// libpthread's functions). A child forked while another thread holds it
// would find it held for ever: fork waits for it, and the parent and the
// child both let it go.
class CallLock {
public:
	// The lock, held while this lives, the thread's cancellation put off
	// meanwhile: cancelled in the middle of a write (a cancellation point),
	// it would leave the lock held for ever.
	class Held {
	public:
		Held()
		{
			watchForks();
			take();
		}
		~Held() { release(); }
		Held(const Held &) = delete;
		Held &operator=(const Held &) = delete;

		// Let go for a while (a paced answer's wait), and taken again.
		void release()
		{
			if (!held)
				return;
			held = false;
			pthread_mutex_unlock(&mutex);
			pthread_setcancelstate(cancelState, nullptr);
		}
		void take()
		{
			pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
			pthread_mutex_lock(&mutex);
			held = true;
		}

	private:
		int cancelState = PTHREAD_CANCEL_ENABLE;
		bool held = false;
	};

private:
	// Once for the library: a handler registered twice would take the
	// lock twice at a fork.
	static void watchForks()
	{
		if (!watching.load(std::memory_order_acquire) && !watching.exchange(true))
			pthread_atfork(lockForFork, letGo, letGo);
	}
	static void lockForFork() { pthread_mutex_lock(&mutex); }
	static void letGo() { pthread_mutex_unlock(&mutex); }

	// constinit: set by the compiler, no constructor run at load.
	static inline constinit pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
	static inline constinit std::atomic<bool> watching{false};
};
