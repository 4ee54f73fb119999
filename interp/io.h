// The input and output instructions, called out of line by the run loop
// (input and output are not hot).
//
// Contract with the run loop: before calling a handler, the loop writes the
// current process's registers (pc, top, base) into its ProcessTable entry;
// the handler works on CurrentEntry() and the DataStack, pops by lowering
// CurrentEntry().top, and records a run-time error in Machine.Status (leaving
// the rest as the instruction defines). After the
// call the loop reloads the registers from the entry and stops if the status
// is no longer Running. On entry top lies in 2..2200, so s[top-2..top] are
// cells of the stack; every other address or index a handler takes from a
// cell or from the code (a variable's address, a StringTable range, a file
// number) it checks itself (ValidAddress, ValidBlock) before use, and stops
// with BadAddress or BadTableIndex when it fails. Handlers never change
// CurrentProcess or the scheduler's state.
#pragma once

// SelectFile: y = file number 0..20 (0 = console).
void ExecSelectFile(int y);
// FileControl: x = program file 1..20, y = FileReset, FileRewrite or FileClose.
void ExecFileControl(int x, int y);
// Read: y = TypeKind of the variable whose address is on top; pops it.
void ExecRead(int y);
// ReadLine: skips the rest of the selected file's current line.
void ExecReadLine();
// Write: y = TypeKind of s[t], default width; pops once.
void ExecWrite(int y);
// WriteWidth: y = TypeKind of s[t-1], width s[t]; pops twice.
void ExecWriteWidth(int y);
// WriteRealFixed: s[t-2] in width s[t-1] with s[t] fraction digits; pops three times.
void ExecWriteRealFixed();
// WriteString: y = StringTable index, length s[t]; pops once.
void ExecWriteString(int y);
// WriteLine: ends the selected file's current line.
void ExecWriteLine();
// StandardFunction EOF (code FnEof) or EOLN (FnEoln) of file x (0 = console
// input): pushes the boolean with check (PushCell).
void ExecFileTest(int x, int code);
// Flushes and closes every open program file; when data did not reach the
// disk, a Finished status becomes DiskWriteError. Interpret calls it right
// after the loop, before the report; opening a file also registers it as an
// end action of the process, so that a user break loses no data either.
void CloseProgramFiles();
