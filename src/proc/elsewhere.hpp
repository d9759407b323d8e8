#pragma once
// Threads begun at start-up beside the terminal's set-up.
#include <functional>

namespace proc {

// Starts f on a detached thread that begins on another processor than the
// calling thread's, when it may use another, and may run on any once it has
// begun. A new thread is otherwise put on its creator's processor and runs
// there first, holding its creator up for as long as its own first steps take.
void StartElsewhere(std::function<void()> f);

}  // namespace proc
