// The semaphore display of option G: one circle per process in its state's
// colour, small circles for the semaphores each holds, drawn through the
// platform's raster layer. Driven, when G is set, by the interpreter's observer
// of the run for this display (interp/trace.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

void OpenSemaphoreDisplay();
void SetProcessState(std::string_view name, int process, int colour);
void DrawProcesses();
void TakeSemaphore(int process, int address);
void ReleaseSemaphore(int process, int address);
void ShowProcessText(int process, std::string_view text);

// ---- The picture's state, for the operations above and for tests -----------

constexpr int PictureMax = 10;         // process records 0..10
constexpr int SemaphoreColourMax = 10; // colours 1..10
constexpr int HeldMax = 4;             // attached semaphores per process, positions 1..4

struct HeldSemaphore {
    int16_t heldColour;
    int16_t heldAddress; // -1: the position is free
};

struct ProcessPicture {
    std::array<char, 10> name;
    bool inUse;
    int16_t centreX;
    int16_t centreY;
    int16_t colour;
    std::array<HeldSemaphore, HeldMax + 1> held; // positions 1..4; 0 unused
};

struct SemaphorePicture {
    int ProcessRadius;
    int SemaphoreRadius;
    int SemaphoreDistance;
    std::array<ProcessPicture, PictureMax + 1> ProcessPictures;
    std::array<int, SemaphoreColourMax + 1> SemaphoreColours; // 1..10; -1 free
};

inline SemaphorePicture Picture;

// Sets the measures and the start state for a screen whose largest
// coordinates are maxX and maxY (step of OpenSemaphoreDisplay after the
// graphics screen is open; tests use it on the raster alone).
void ResetSemaphorePicture(int maxX, int maxY);
// Centre of attached-semaphore position 1..4 around a process record.
void HeldPosition(int process, int position, int &x, int &y);
