// Message boxes. Interactive boxes go through SDL; in batch mode (the environment
// variable WH_BATCH=1, or chosen by the program or a test) the caption and text go
// to the debug output and the box answers at once, so nothing ever blocks.
#pragma once

#include "platform/WhTypes.h"

#include <string>

// Button sets (low nibble of the style).
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
// Icons.
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONMASK = 0xF0;
// Default button.
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFMASK = 0xF00;
// Modality and placement (accepted, no effect on Linux beyond being modal).
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style); // shows the box, returns the button chosen (0 when it could not be shown)

void WhSetMessageBoxBatch(bool batch); // batch mode on or off, overriding WH_BATCH
bool WhIsMessageBoxBatch();            // true when boxes answer without asking
void WhSetMessageBoxBatchAnswer(int answer); // answer every batch box with this button (0: the box's default button)
int WhMessageBoxDefaultAnswer(UINT style);   // the button a batch box answers with for this style

struct WhMessageBoxRecord {
  std::string Caption;
  std::string Text;
  UINT Style = 0;
  int Answer = 0;
  HWND Owner = nullptr;
};
int WhMessageBoxCount();                    // number of boxes shown since start (or the last reset)
WhMessageBoxRecord WhLastMessageBox();      // the most recent box
void WhResetMessageBoxLog();                // count back to 0
