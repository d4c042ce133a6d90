#pragma once

#include <functional>

// Runs work on a thread of its own while this thread keeps processing its events, so that a
// window stays painted meanwhile. With userInput false the operator's input waits until the work
// is done, as it would for work on this thread. The thread is made here, so it starts in this
// thread's network namespace, which a pooled thread made earlier need not share. An exception of
// the work is thrown here once it has ended. The event loop also ends when the application quits;
// stop, when given, is called then, and must end the work soon.
void RunOffThread(const std::function<void()>& work, bool userInput,
                  const std::function<void()>& stop = {});
