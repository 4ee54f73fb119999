// The report after an abnormal end of a run, and the process-table listing.
#pragma once

// Called by Interpret after the loop when Machine.Status is neither Running
// nor Finished; the registers of every process are in the ProcessTable.
void PostMortem();
// Called by PostMortem, and by Interpret after every run with OptDumpTables.
void PrintProcessTable();
