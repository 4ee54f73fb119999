#include "interp/io.h"

#include "interp/machine.h"

// Placeholders until the input and output instructions land: each pops what
// its instruction pops and writes nothing.
namespace {
void Pop(int n) {
    CurrentEntry().top = static_cast<int16_t>(CurrentEntry().top - n);
}
} // namespace

void ExecSelectFile(int y) {
    Machine.SelectedFile = y;
}
void ExecFileControl(int, int) {}
void ExecRead(int) {
    Pop(1);
}
void ExecReadLine() {}
void ExecWrite(int) {
    Pop(1);
}
void ExecWriteWidth(int) {
    Pop(2);
}
void ExecWriteRealFixed() {
    Pop(3);
}
void ExecWriteString(int) {
    Pop(1);
}
void ExecWriteLine() {
    Machine.OutputColumn = 0;
}
void ExecFileTest(int, int) {
    PushCell(Cell::FromInt(1));
}
void CloseProgramFiles() {}
