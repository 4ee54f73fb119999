// The compiler as the driver sees it.
#pragma once

// Compiles Options.SourceName into the program tables. Returns only after a
// compilation without errors; otherwise it ends the process itself.
void Compile();

// As Compile, on the source text already installed by OpenSource or
// UseSourceText (a text held in memory, for tests and fuzz targets).
void CompileOpenedSource();
