// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The marks of the start's phases, for the start-up benchmark (bench/StartupBench.cpp), which
// tells where the start's time goes. Where the environment variable TESSIRO_START_MARKS holds the
// number of a descriptor open for writing, each mark writes one line to it:
//
//   mark NAME MONO_NS RUN_NS WAIT_NS
//
// CLOCK_MONOTONIC, the calling thread's CPU time, and its time runnable but waiting for a CPU (its
// schedstat), in nanoseconds: the main thread's, on which the start's path lies. The variable is
// read once, at the first mark, and taken out of the environment, so that no program started later
// writes there; without it a mark is a test of one number.

// Marks the end of the phase `name` (a word, without spaces), at once.
void StartMark(const char* name);
// Whether marks are written: for work done only to mark (a watch of the first paint, say).
bool StartMarksOn();
