// Helpers for driving the real dialogs in-process: reading controls, the
// operator's clicks, and a message pump that waits for a worker's effect.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/file_holder.h"
#include "tests/support/test_support.h"

std::string ItemText(HWND dialog, int id);
bool ItemEnabled(HWND dialog, int id);
bool ItemChecked(HWND dialog, int id);
std::vector<std::string> ComboEntries(HWND dialog, int id);
int ComboSelection(HWND dialog, int id);
std::vector<std::string> ListLines(HWND dialog, int id);
int ListSelection(HWND dialog, int id);

// The font a control draws with, as the system describes it.
LOGFONTA ItemFont(HWND dialog, int id);

// What an operator's click does: a push button (which must be enabled) sends
// its command; a check box (which must be enabled) flips and sends its command.
void Press(HWND dialog, int id);
void Tick(HWND dialog, int id, bool checked);
// The command a list box notification carries.
void Notify(HWND dialog, int id, int code);

// Dispatches this thread's messages (and the messages other threads send to
// its windows) until done() holds; false when it never did within a generous
// bound. Never an assertion about speed.
bool PumpUntil(const std::function<bool()>& done, int rounds = 3000);
// Dispatches messages for a short while (lets a wrongly started worker show).
void PumpFor(int rounds);

// A top-level window of the dialog class with this caption, or nullptr.
HWND FindBox(const char* caption);
// The text of a message box (its static control 0xFFFF).
std::string BoxText(HWND box);

// Entries in a log file (lines that begin a stamped entry) containing text.
int CountLogEntries(const std::string& logPath, const std::string& text);


