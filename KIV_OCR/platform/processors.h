// How many threads work that runs side by side should use.
#pragma once

// The processors this process may run on (taskset, cgroup CPU sets), not all
// of the machine's; at least one.
int usable_processors();
