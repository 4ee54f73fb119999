// The semaphore display of option G: one circle per process in its state's
// colour, small circles for the semaphores each holds, drawn through the
// platform's raster layer. Called by the interpreter only when G is set.
#pragma once

#include <string_view>

void OpenSemaphoreDisplay();
void SetProcessState(std::string_view name, int process, int colour);
void DrawProcesses();
void TakeSemaphore(int process, int address);
void ReleaseSemaphore(int process, int address);
void ShowProcessText(int process, std::string_view text);
