#include "semdisplay/semdisplay.h"

// Placeholders until the graphics window lands.
void OpenSemaphoreDisplay() {}
void SetProcessState(std::string_view, int, int) {}
void DrawProcesses() {}
void TakeSemaphore(int, int) {}
void ReleaseSemaphore(int, int) {}
void ShowProcessText(int, std::string_view) {}
