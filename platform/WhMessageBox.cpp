/*
 * Answers MessageBoxA through an SDL box or, in batch mode, from a preset or default button
 * without waiting. Both ways end in the same log of count and last box, which the query functions
 * read and the reset clears. Settings and log share one object behind one mutex, held only for
 * short reads and writes and not while a box is on screen.
 */
#include "platform/WhMessageBox.h"

#include "platform/WhDebugOutput.h"
#include "platform/WhGLContext.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

enum class BatchChoice { FromEnvironment, On, Off };

struct MessageBoxState {
  std::mutex Lock;
  BatchChoice Batch = BatchChoice::FromEnvironment;
  int BatchAnswer = 0;
  int Count = 0;
  WhMessageBoxRecord Last;
};

// Built on the first call, so a box raised during another file's static initialisation still finds
// a ready mutex.
MessageBoxState& State() {
  static MessageBoxState state;
  return state;
}

// Unset, empty and "0" mean no; any other value, even "no", turns batch mode on.
bool EnvironmentWantsBatch() {
  const char* v = std::getenv("WH_BATCH");
  return v != nullptr && std::strcmp(v, "0") != 0 && v[0] != '\0';
}

// The two lists run in parallel: Labels[i] is the text of the button that returns Ids[i].
struct ButtonSet {
  std::vector<int> Ids;
  std::vector<const char*> Labels;
};

ButtonSet ButtonsFor(UINT style) {
  switch (style & MB_TYPEMASK) {
  case MB_OKCANCEL: return {{IDOK, IDCANCEL}, {"OK", "Cancel"}};
  case MB_ABORTRETRYIGNORE: return {{IDABORT, IDRETRY, IDIGNORE}, {"Abort", "Retry", "Ignore"}};
  case MB_YESNOCANCEL: return {{IDYES, IDNO, IDCANCEL}, {"Yes", "No", "Cancel"}};
  case MB_YESNO: return {{IDYES, IDNO}, {"Yes", "No"}};
  case MB_RETRYCANCEL: return {{IDRETRY, IDCANCEL}, {"Retry", "Cancel"}};
  default: return {{IDOK}, {"OK"}};
  }
}

int ShowInteractive(HWND owner, const char* text, const char* caption, UINT style) {
  ButtonSet set = ButtonsFor(style);
  // The default button's index sits in bits 8 to 11: MB_DEFBUTTON2 is 0x100, which gives 1. An
  // index past the set falls back to the first button, as with MB_DEFBUTTON3 (2) on a box that has
  // only OK.
  size_t def = (style & MB_DEFMASK) >> 8;
  if (def >= set.Ids.size()) def = 0;
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (size_t i = 0; i < set.Ids.size(); ++i) {
    SDL_MessageBoxButtonData b{};
    b.buttonid = set.Ids[i];
    b.text = set.Labels[i];
    if (i == def) b.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    buttons.push_back(b);
  }
  SDL_MessageBoxData data{};
  switch (style & MB_ICONMASK) {
  case MB_ICONHAND: data.flags = SDL_MESSAGEBOX_ERROR; break;
  case MB_ICONEXCLAMATION: data.flags = SDL_MESSAGEBOX_WARNING; break;
  default: data.flags = SDL_MESSAGEBOX_INFORMATION; break;
  }
  data.window = WhWindowFromHandle(owner); // the box stays above its owner
  data.title = caption;
  data.message = text;
  data.numbuttons = static_cast<int>(buttons.size());
  data.buttons = buttons.data();
  int chosen = -1;
  // No button has id 0, so 0 can tell the caller that SDL failed or left no button chosen.
  if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen < 0) return 0;
  return chosen;
}

} // namespace

void WhSetMessageBoxBatch(bool batch) {
  std::lock_guard<std::mutex> g(State().Lock);
  State().Batch = batch ? BatchChoice::On : BatchChoice::Off;
}

bool WhIsMessageBoxBatch() {
  BatchChoice c;
  {
    // The mutex is not recursive, so this must not be called with the lock held; MessageBoxA asks
    // before it takes the lock.
    std::lock_guard<std::mutex> g(State().Lock);
    c = State().Batch;
  }
  if (c == BatchChoice::FromEnvironment) return EnvironmentWantsBatch();
  return c == BatchChoice::On;
}

void WhSetMessageBoxBatchAnswer(int answer) {
  std::lock_guard<std::mutex> g(State().Lock);
  State().BatchAnswer = answer;
}

int WhMessageBoxDefaultAnswer(UINT style) {
  // An assertion box goes on (Ignore) rather than ending a headless run.
  if ((style & MB_TYPEMASK) == MB_ABORTRETRYIGNORE) return IDIGNORE;
  // Uses the same index rule as the interactive box: MB_YESNO with MB_DEFBUTTON2 gives index 1,
  // IDNO.
  ButtonSet set = ButtonsFor(style);
  size_t def = (style & MB_DEFMASK) >> 8;
  if (def >= set.Ids.size()) def = 0;
  return set.Ids[def];
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style) {
  const char* t = text ? text : "";
  const char* c = caption ? caption : "Error";
  int answer = 0;
  if (WhIsMessageBoxBatch()) {
    std::string line = std::string("[message box] ") + c + ": " + t + "\n";
    OutputDebugStringA(line.c_str());
    int preset;
    {
      std::lock_guard<std::mutex> g(State().Lock);
      preset = State().BatchAnswer;
    }
    // A preset is returned as it stands, whatever buttons the style has.
    answer = preset != 0 ? preset : WhMessageBoxDefaultAnswer(style);
  } else {
    answer = ShowInteractive(owner, t, c, style);
    if (answer == 0) {
      // No display to show it on: report it like a batch box would.
      std::string line = std::string("[message box] ") + c + ": " + t + "\n";
      OutputDebugStringA(line.c_str());
      answer = WhMessageBoxDefaultAnswer(style);
    }
  }
  // Locked only once the answer is known, so boxes from several threads are logged in the order
  // they were answered, not opened.
  std::lock_guard<std::mutex> g(State().Lock);
  State().Count++;
  State().Last = WhMessageBoxRecord{c, t, style, answer, owner};
  return answer;
}

int WhMessageBoxCount() {
  std::lock_guard<std::mutex> g(State().Lock);
  return State().Count;
}

WhMessageBoxRecord WhLastMessageBox() {
  std::lock_guard<std::mutex> g(State().Lock);
  return State().Last;
}

// Clears the log only; batch mode and the preset answer stay as they were set.
void WhResetMessageBoxLog() {
  std::lock_guard<std::mutex> g(State().Lock);
  State().Count = 0;
  State().Last = {};
}
