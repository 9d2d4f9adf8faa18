/*
 * Holds the one table of outlets, filled at first with functions that do nothing, so the engine
 * can call every entry without testing for null.
 */
#include "platform/outlets.h"

namespace {

void NoText(const char*) {}
void NoStatus(StatusKind) {}
void NoButtons(bool) {}
// The owner is ignored: the box has no parent window.
int PlainMessageBox(int, const char* text, const char* caption, unsigned type) {
  return MessageBoxA(nullptr, text, caption, type);
}
void NoLine(const char*, bool) {}
void NoControls(bool) {}
void NoLock(CopyBackButtons) {}

Outlets defaults() {
  return Outlets{NoText, NoStatus, NoButtons, PlainMessageBox, NoLine, NoControls, NoLock};
}

Outlets outlets = defaults();

}  // namespace

Outlets& TheOutlets() { return outlets; }
void ResetOutlets() { outlets = defaults(); }
