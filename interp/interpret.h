// The interpreter as the driver sees it.
#pragma once

// Runs the program that the program tables hold.
void Interpret();
