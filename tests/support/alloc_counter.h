#pragma once
// Counts every operator new of the program, so tests and benchmarks can show
// that a path allocates nothing per frame (every new QImage and every
// container growth goes through it). Link alloc_counter.cpp into the
// program; not for sanitizer builds, which replace operator new themselves.

namespace testsupport {

long long allocationCount();

} // namespace testsupport
