// The start of a run, for the run loop's entry points (interpret.cpp): the
// machine reset, the schedule started, the displays opened, the main
// program's frame header at base 0 and the process areas laid out. A table
// index it cannot use stops the run with BadTableIndex before the first step.
#pragma once

void StartUp();
