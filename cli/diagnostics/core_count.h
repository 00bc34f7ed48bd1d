#pragma once

namespace lumenrake::cli {

// The cores this process may run on, at least 1: the CPUs of its affinity
// mask (a farm's scheduler or `taskset` narrows it to the cores a job was
// given), or the machine's cores where the mask cannot be read.
int core_count();

}  // namespace lumenrake::cli
