// What the threads of every platform do alike (see platform_threads.h), on
// start_thread.
#include "platform_threads.h"

#include <vector>

void run_in_parallel(std::size_t count, const std::function<void(std::size_t)> &task)
{
    std::vector<THREAD_PTR> threads;
    std::vector<std::size_t> inline_tasks;
    for (std::size_t index = 1; index < count; ++index) {
        THREAD_PTR thread = start_thread([&task, index] { task(index); });
        if (thread)
            threads.push_back(std::move(thread));
        else
            inline_tasks.push_back(index);
    }
    task(0);
    for (const std::size_t index : inline_tasks)
        task(index);
    threads.clear(); // each waits for its task
}
