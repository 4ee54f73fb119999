// The report after an abnormal end of a run, and the process-table listing.
#pragma once

// The report after the loop when Machine.Status is neither Running nor
// Finished; the registers of every process are in the ProcessTable. Interpret
// writes the HALT line, waits for Enter, then writes the tables.
void ReportHalt();
void PostMortemTables();
// Called by PostMortemTables, and by Interpret after every run with OptDumpTables.
void PrintProcessTable();
