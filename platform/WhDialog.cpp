/*
 * Runs dialogs and their controls in software, as a tree of windows kept in one table.
 * CreateDialogParamA builds a dialog from a registered template, and DialogExtension lets the
 * window layer reach it by handle. WhDialogTakeInput finds the window under the mouse or in focus,
 * changes its state and reports to the dialog procedure through Send; WhGetDialogPaint lists what
 * to draw. A procedure may destroy windows in the middle of a call, so their memory waits in the
 * Graveyard until the outermost CallScope ends. No lock guards the shared state, so calls must not
 * run at the same time.
 */
#include "platform/WhDialog.h"
#include "platform/WhMessageBox.h"
#include "platform/WhWindowExtension.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr int BaseUnitX = 6;  // pixels per 4 horizontal dialog units
constexpr int BaseUnitY = 13; // pixels per 8 vertical dialog units

struct Row {
  std::string Text;
  LONG_PTR Data = 0;
};

struct DlgWindow {
  // The window's key in the table. Callers get this number cast to HWND; it is not an address.
  std::uintptr_t Handle = 0;
  WhControlClass Class = WhControl_Dialog;
  int Id = 0;
  HWND Parent = nullptr; // a child's parent; null for a top-level dialog
  HWND Owner = nullptr;  // a top-level dialog's owner
  RECT Rect;             // top-level: the owner's client pixels; child: relative to the parent
  std::string Text;
  DWORD Style = 0;
  bool Visible = false;
  bool Enabled = true;
  bool Destroyed = false;
  DLGPROC Proc = nullptr;
  LONG_PTR UserData = 0;
  std::vector<HWND> Children;
  std::vector<Row> Rows;
  // Is -1 when no row is selected. Inserting or deleting other rows shifts it, so that it stays on
  // the same row.
  int Selection = -1;
  // Index of the first row shown.
  int Top = 0;
  std::vector<std::string> Tabs;
  int CurrentTab = -1;
};

class DialogExtension;

struct DialogSystem {
  std::map<WORD, WhDialogTemplate> Templates;
  std::map<std::uintptr_t, std::unique_ptr<DlgWindow>> Windows;
  std::vector<std::unique_ptr<DlgWindow>> Graveyard; // destroyed while a call of the tree ran
  std::uintptr_t NextHandle = 0x40000001;              // clear of the window layer's handles
  int Depth = 0;
  // Kept as the window layer passed it, so it goes through Find before it is used as a window.
  HWND Focus = nullptr;
  bool Active = false;    // the dialogs take the keys
  HWND Pressed = nullptr; // the button a left press started on
  bool Captured = false;  // a left press started over a dialog
  bool Installed = false;
};

DialogSystem& Sys() {
  static DialogSystem s;
  return s;
}

// Turns a handle into its window. Stale, foreign and null handles give null, and so does a window
// marked destroyed but still in the table, so looking a handle up again shows whether it survived
// a callback.
DlgWindow* Find(HWND h) {
  if (h == nullptr) return nullptr;
  auto& w = Sys().Windows;
  auto it = w.find(reinterpret_cast<std::uintptr_t>(h));
  return it != w.end() && !it->second->Destroyed ? it->second.get() : nullptr;
}

HWND HandleOf(const DlgWindow* w) { return reinterpret_cast<HWND>(w->Handle); }

// Counts the calls into the tree; the last one out frees the windows destroyed meanwhile.
struct CallScope {
  CallScope() { ++Sys().Depth; }
  ~CallScope() {
    DialogSystem& s = Sys();
    if (--s.Depth == 0) s.Graveyard.clear();
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
};

// Climbs the parents from inner; a window counts as inside itself. Owners are not followed.
bool IsInside(HWND inner, HWND outer) {
  for (DlgWindow* w = Find(inner); w != nullptr; w = Find(w->Parent))
    if (HandleOf(w) == outer) return true;
  return false;
}

// Shown, and every parent shown too.
bool IsShown(const DlgWindow* w) {
  for (; w != nullptr; w = Find(w->Parent))
    if (!w->Visible) return false;
  return true;
}

// Adds up the left and top of each parent: a child at (10, 20) in a dialog at (100, 50) lies at
// (110, 70) in the owner's client pixels.
RECT AbsoluteRect(const DlgWindow* w) {
  RECT r = w->Rect;
  for (DlgWindow* p = Find(w->Parent); p != nullptr; p = Find(p->Parent)) {
    r.left += p->Rect.left;
    r.right += p->Rect.left;
    r.top += p->Rect.top;
    r.bottom += p->Rect.top;
  }
  return r;
}

// The right and bottom edges are outside, so two rectangles that touch never both claim a pixel.
bool Contains(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

LRESULT Send(HWND h, UINT message, WPARAM wParam, LPARAM lParam);

// WM_COMMAND from a control to the dialog holding it.
void Command(DlgWindow* control, WORD code) {
  // The low word of wParam carries the control's id and the high word the code. The dialog may
  // destroy the control while it handles this, so a caller must look the control up again before
  // using it further.
  Send(control->Parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control->Id), code),
       reinterpret_cast<LPARAM>(HandleOf(control)));
}

std::string Lower(const std::string& text) {
  std::string out = text;
  // Folds ASCII letters only; other bytes are compared as they are, whatever the locale.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Copies as much as fits and always ends the text with a zero; returns the length without it. A
// size of 5 takes 4 characters of a longer text.
LRESULT CopyOut(const std::string& text, WPARAM size, LPARAM buffer) {
  char* out = reinterpret_cast<char*>(buffer);
  if (out == nullptr || size == 0) return 0;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<LRESULT>(n);
}

// Scrolls just far enough to show the selection. With room for 5 rows, selecting row 7 moves Top
// to 3, which shows rows 3 to 7. The last step pulls Top back when rows have gone: with 6 left it
// can be 1 at most. The outer max keeps it at 0 when all rows fit.
void KeepSelectionShown(DlgWindow* w) {
  const int rows = std::max(1, static_cast<int>((w->Rect.bottom - w->Rect.top - 2 * WhDialogEditPadding) / WhDialogRowHeight));
  if (w->Selection >= 0 && w->Selection < w->Top) w->Top = w->Selection;
  if (w->Selection >= w->Top + rows) w->Top = w->Selection - rows + 1;
  w->Top = std::max(0, std::min(w->Top, static_cast<int>(w->Rows.size()) - rows));
}

LRESULT ListBoxMessage(DlgWindow* w, UINT message, WPARAM wParam, LPARAM lParam) {
  const int count = static_cast<int>(w->Rows.size());
  const int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
  switch (message) {
  case LB_ADDSTRING:
  case LB_INSERTSTRING: {
    const char* text = reinterpret_cast<const char*>(lParam);
    // A negative index appends, as LB_ADDSTRING does; an index equal to count is also the end.
    int at = message == LB_ADDSTRING || index < 0 ? count : index;
    if (at > count) return LB_ERR;
    w->Rows.insert(w->Rows.begin() + at, Row{text != nullptr ? text : "", 0});
    // A row put at or before the selected one pushes it down: with row 2 selected, an insert at 1
    // makes it 3.
    if (w->Selection >= at) ++w->Selection;
    return at;
  }
  case LB_DELETESTRING:
    if (index < 0 || index >= count) return LB_ERR;
    w->Rows.erase(w->Rows.begin() + index);
    // Deleting the selected row leaves nothing selected; the selection does not pass to a
    // neighbour.
    if (w->Selection == index) w->Selection = -1;
    else if (w->Selection > index) --w->Selection;
    KeepSelectionShown(w);
    return count - 1;
  case LB_RESETCONTENT:
    w->Rows.clear();
    w->Selection = -1;
    w->Top = 0;
    return 0;
  case LB_SETCURSEL:
    if (index < 0 || index >= count) {
      w->Selection = -1;
      return index == -1 ? 0 : LB_ERR;
    }
    w->Selection = index;
    KeepSelectionShown(w);
    return index;
  case LB_GETCURSEL: return w->Selection >= 0 ? w->Selection : LB_ERR;
  case LB_GETCOUNT: return count;
  case LB_GETTEXTLEN: return index >= 0 && index < count ? static_cast<LRESULT>(w->Rows[index].Text.size()) : LB_ERR;
  case LB_GETTEXT: {
    // The caller's buffer holds LB_GETTEXTLEN + 1 characters, as with Windows.
    if (index < 0 || index >= count || lParam == 0) return LB_ERR;
    // The size passed is the text plus its zero, so nothing is cut off; the message carries no
    // buffer size to check against.
    return CopyOut(w->Rows[index].Text, w->Rows[index].Text.size() + 1, lParam);
  }
  case LB_GETITEMDATA: return index >= 0 && index < count ? w->Rows[index].Data : LB_ERR;
  case LB_SETITEMDATA:
    if (index < 0 || index >= count) return LB_ERR;
    w->Rows[index].Data = lParam;
    return 0;
  case LB_GETTOPINDEX: return w->Top;
  case LB_SETTOPINDEX:
    if (index < 0 || index >= std::max(count, 1)) return LB_ERR;
    w->Top = index;
    return 0;
  case LB_FINDSTRING: {
    // Case-insensitive prefix search from the row after the start, wrapping
    // round, so that the start row itself is tried last.
    const char* text = reinterpret_cast<const char*>(lParam);
    if (text == nullptr || count == 0) return LB_ERR;
    const std::string prefix = Lower(text);
    const int start = index < 0 || index >= count ? -1 : index;
    // With 4 rows and start 2 the order is 3, 0, 1, 2. A start of -1 makes it 0 to 3, so an index
    // out of range searches from the top.
    for (int k = 1; k <= count; ++k) {
      const int i = (start + k) % count;
      if (Lower(w->Rows[i].Text).compare(0, prefix.size(), prefix) == 0) return i;
    }
    return LB_ERR;
  }
  default: return 0;
  }
}

LRESULT TabMessage(DlgWindow* w, UINT message, WPARAM wParam, LPARAM lParam) {
  const int count = static_cast<int>(w->Tabs.size());
  const int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
  switch (message) {
  case TCM_GETITEMCOUNT: return count;
  case TCM_INSERTITEMA: {
    const TCITEMA* item = reinterpret_cast<const TCITEMA*>(lParam);
    if (item == nullptr || index < 0) return -1;
    const int at = std::min(index, count);
    w->Tabs.insert(w->Tabs.begin() + at, (item->mask & TCIF_TEXT) != 0 && item->pszText != nullptr ? item->pszText : "");
    // The first tab becomes current by itself. Later ones only move the index along when they are
    // put at or before the current tab.
    if (w->CurrentTab < 0 && count == 0) w->CurrentTab = 0;
    else if (w->CurrentTab >= at) ++w->CurrentTab;
    return at;
  }
  case TCM_DELETEITEM:
    if (index < 0 || index >= count) return FALSE;
    w->Tabs.erase(w->Tabs.begin() + index);
    // Deleting the current tab leaves none current until TCM_SETCURSEL or a press on a header
    // picks one.
    if (w->CurrentTab == index) w->CurrentTab = -1;
    else if (w->CurrentTab > index) --w->CurrentTab;
    return TRUE;
  case TCM_GETCURSEL: return w->CurrentTab;
  case TCM_SETCURSEL: {
    // No TCN_SELCHANGE follows, as with Windows.
    if (index < 0 || index >= count) return -1;
    const int previous = w->CurrentTab;
    w->CurrentTab = index;
    return previous;
  }
  case TCM_GETITEMA: {
    TCITEMA* item = reinterpret_cast<TCITEMA*>(lParam);
    if (item == nullptr || index < 0 || index >= count) return FALSE;
    if ((item->mask & TCIF_TEXT) != 0 && item->pszText != nullptr && item->cchTextMax > 0)
      CopyOut(w->Tabs[index], static_cast<WPARAM>(item->cchTextMax), reinterpret_cast<LPARAM>(item->pszText));
    return TRUE;
  }
  default: return 0;
  }
}

// What every window does with the text messages and a control with its own.
LRESULT DefaultMessage(DlgWindow* w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_SETTEXT: {
    const char* text = reinterpret_cast<const char*>(lParam);
    w->Text = text != nullptr ? text : "";
    // The same limit as for typed characters in Character, so neither way makes an edit's text
    // longer.
    if (w->Class == WhControl_Edit && w->Text.size() > static_cast<std::size_t>(WhEditDefaultLimit))
      w->Text.resize(static_cast<std::size_t>(WhEditDefaultLimit));
    return TRUE;
  }
  case WM_GETTEXT: return CopyOut(w->Text, wParam, lParam);
  case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->Text.size());
  case BM_CLICK:
    // Reports the click directly, without a press, a release or a change of focus.
    if (w->Class == WhControl_Button && w->Enabled) Command(w, BN_CLICKED);
    return 0;
  default: break;
  }
  if (w->Class == WhControl_ListBox) return ListBoxMessage(w, message, wParam, lParam);
  if (w->Class == WhControl_Tab) return TabMessage(w, message, wParam, lParam);
  return 0;
}

LRESULT Send(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  DlgWindow* w = Find(h);
  if (w == nullptr) return 0;
  CallScope scope;
  // A dialog's procedure sees the message first, and a nonzero result ends the handling there.
  // WM_INITDIALOG returns the procedure's answer even when it is 0. Controls have no procedure and
  // go straight to the default handling.
  if (w->Class == WhControl_Dialog && w->Proc != nullptr) {
    const INT_PTR handled = w->Proc(h, message, wParam, lParam);
    if (handled != 0 || message == WM_INITDIALOG) return handled;
    w = Find(h); // the procedure may have destroyed it
    if (w == nullptr) return 0;
  }
  return DefaultMessage(w, message, wParam, lParam);
}

BOOL Destroy(HWND h) {
  DlgWindow* w = Find(h);
  if (w == nullptr) return FALSE;
  DialogSystem& s = Sys();
  // Keeps the memory behind w valid to the end of this function, even after its entry has moved to
  // the Graveyard.
  CallScope scope;
  // Sent before the window is marked, so the procedure can still reach the dialog and read its
  // controls.
  Send(h, WM_DESTROY, 0, 0);
  w->Destroyed = true;
  const std::vector<HWND> children = w->Children;
  // The parent is already marked here, so Find no longer returns it and the children leave its
  // list alone.
  for (HWND child : children) Destroy(child);
  std::vector<HWND> owned;
  for (auto& [handle, o] : s.Windows)
    if (!o->Destroyed && o->Owner == h) owned.push_back(HandleOf(o.get()));
  for (HWND o : owned) Destroy(o);
  // The references are checked while the window is still in the table.
  if (s.Focus != nullptr && (s.Focus == h || Find(s.Focus) == nullptr)) s.Focus = nullptr;
  if (s.Pressed != nullptr && (s.Pressed == h || Find(s.Pressed) == nullptr)) s.Pressed = nullptr;
  if (DlgWindow* parent = Find(w->Parent)) {
    auto& list = parent->Children;
    list.erase(std::remove(list.begin(), list.end(), h), list.end());
  }
  auto it = s.Windows.find(reinterpret_cast<std::uintptr_t>(h));
  if (it != s.Windows.end()) {
    s.Graveyard.push_back(std::move(it->second));
    s.Windows.erase(it);
  }
  return TRUE;
}

BOOL Show(HWND h, int command) {
  DlgWindow* w = Find(h);
  if (w == nullptr) return FALSE;
  const BOOL was = w->Visible ? TRUE : FALSE;
  w->Visible = command != SW_HIDE;
  DialogSystem& s = Sys();
  // Focus anywhere inside the hidden window is dropped, so keys do not go to a control nobody
  // sees.
  if (!w->Visible && s.Focus != nullptr && IsInside(s.Focus, h)) s.Focus = nullptr;
  return was;
}

class DialogExtension : public WhWindowExtension {
public:
  bool Owns(HWND window) override { return Find(window) != nullptr; }
  LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    // The leading :: picks the function above; without it the method would call itself.
    return ::Send(window, message, wParam, lParam);
  }
  BOOL Destroy(HWND window) override { return ::Destroy(window); }
  BOOL Show(HWND window, int command) override { return ::Show(window, command); }
  BOOL IsVisible(HWND window) override {
    DlgWindow* w = Find(window);
    return w != nullptr && w->Visible ? TRUE : FALSE;
  }
  // The client rectangle starts at (0, 0) and has the window's full size, as dialogs here have no
  // frame. Otherwise the result is in the owner's client pixels.
  BOOL GetRect(HWND window, RECT* rect, bool client) override {
    DlgWindow* w = Find(window);
    if (w == nullptr || rect == nullptr) return FALSE;
    *rect = client ? RECT{0, 0, w->Rect.right - w->Rect.left, w->Rect.bottom - w->Rect.top} : AbsoluteRect(w);
    return TRUE;
  }
  LONG_PTR UserData(HWND window, bool set, LONG_PTR value) override {
    DlgWindow* w = Find(window);
    if (w == nullptr) return 0;
    const LONG_PTR previous = w->UserData;
    if (set) w->UserData = value;
    return previous;
  }
  // Giving a window the focus also hands the keys to the dialogs, just as a press on one does.
  HWND Focus(HWND window) override {
    DialogSystem& s = Sys();
    const HWND previous = s.Focus;
    s.Focus = window;
    s.Active = true;
    return previous;
  }
};

// Runs when the first dialog is created. The extension is static because the window layer keeps a
// pointer to it.
void Install() {
  DialogSystem& s = Sys();
  if (s.Installed) return;
  static DialogExtension extension;
  WhSetWindowExtension(&extension);
  s.Installed = true;
}

// The table owns the window; the pointer returned stays valid while others are added, because the
// map holds it through a unique_ptr. The order in which children are added is also their tab order
// and paint order. A new window starts hidden.
DlgWindow* Make(WhControlClass cls, HWND parent, HWND owner) {
  DialogSystem& s = Sys();
  auto w = std::make_unique<DlgWindow>();
  w->Handle = s.NextHandle++;
  w->Class = cls;
  w->Parent = parent;
  w->Owner = owner;
  DlgWindow* raw = w.get();
  s.Windows[raw->Handle] = std::move(w);
  if (DlgWindow* p = Find(parent)) p->Children.push_back(HandleOf(raw));
  return raw;
}

// Converts edges, not sizes, so that items which touch in dialog units also touch in pixels. With
// x 5 and width 10 the edges are 5 * 6 / 4 = 7 and 15 * 6 / 4 = 22, and an item starting at 15
// begins at 22 too.
RECT DialogUnitsToPixels(int x, int y, int width, int height) {
  RECT r{x, y, x + width, y + height};
  r.left = r.left * BaseUnitX / 4;
  r.right = r.right * BaseUnitX / 4;
  r.top = r.top * BaseUnitY / 8;
  r.bottom = r.bottom * BaseUnitY / 8;
  return r;
}

// The deepest shown window under the point, the later sibling first.
DlgWindow* HitChild(DlgWindow* w, int x, int y, int originX, int originY) {
  for (auto it = w->Children.rbegin(); it != w->Children.rend(); ++it) {
    DlgWindow* c = Find(*it);
    if (c == nullptr || !c->Visible) continue;
    RECT r = c->Rect;
    r.left += originX;
    r.right += originX;
    r.top += originY;
    r.bottom += originY;
    if (Contains(r, x, y)) return HitChild(c, x, y, r.left, r.top);
  }
  return w;
}

// Handles only grow, so walking the table backwards tries the newest dialog first.
// WhGetDialogPaint walks it forwards and so lists the newest last, on top; the two orders must
// stay opposite.
DlgWindow* Hit(HWND owner, int x, int y) {
  DialogSystem& s = Sys();
  for (auto it = s.Windows.rbegin(); it != s.Windows.rend(); ++it) {
    DlgWindow* w = it->second.get();
    if (w->Destroyed || w->Parent != nullptr || w->Owner != owner || !w->Visible) continue;
    if (Contains(w->Rect, x, y)) return HitChild(w, x, y, w->Rect.left, w->Rect.top);
  }
  return nullptr;
}

bool TakesFocus(const DlgWindow* w) {
  return w->Class == WhControl_Button || w->Class == WhControl_Edit || w->Class == WhControl_ListBox;
}

void PressAt(DlgWindow* w, int x, int y, bool doubleClick) {
  DialogSystem& s = Sys();
  if (!w->Enabled) return;
  if (TakesFocus(w)) s.Focus = HandleOf(w);
  const RECT r = AbsoluteRect(w);
  switch (w->Class) {
  case WhControl_Button:
    // Only remembers the button. The click is reported when WhDialogTakeInput sees the release
    // over the same button.
    s.Pressed = HandleOf(w);
    return;
  case WhControl_ListBox: {
    const int row = w->Top + (y - r.top - WhDialogEditPadding) / WhDialogRowHeight;
    // Division rounds toward zero, so a press in the padding just above the first row would also
    // count as that row; the comparison with y rules it out.
    if (y < r.top + WhDialogEditPadding || row < 0 || row >= static_cast<int>(w->Rows.size())) return;
    const HWND h = HandleOf(w);
    const bool changed = w->Selection != row;
    // Set before the notification, so a handler asking for LB_GETCURSEL gets the new row. Without
    // LBS_NOTIFY the selection changes silently.
    w->Selection = row;
    KeepSelectionShown(w);
    if ((w->Style & LBS_NOTIFY) == 0) return;
    if (changed) Command(w, LBN_SELCHANGE);
    // The handler of LBN_SELCHANGE may have destroyed the list box, so it is looked up again by
    // handle.
    if (doubleClick && (w = Find(h)) != nullptr) Command(w, LBN_DBLCLK);
    return;
  }
  case WhControl_Tab:
    for (int i = 0; i < static_cast<int>(w->Tabs.size()); ++i) {
      // A press on the current tab's header sends nothing.
      if (!Contains(WhDialogTabHeaderRect(r, i), x, y) || i == w->CurrentTab) continue;
      w->CurrentTab = i;
      NMHDR header;
      header.hwndFrom = HandleOf(w);
      header.idFrom = static_cast<UINT_PTR>(w->Id);
      header.code = TCN_SELCHANGE;
      // The header lives on the stack, so the dialog may use it only during this call.
      Send(w->Parent, WM_NOTIFY, static_cast<WPARAM>(w->Id), reinterpret_cast<LPARAM>(&header));
      return;
    }
    return;
  default: return;
  }
}

// The next control of the focused one's dialog that takes the focus, wrapping round.
void FocusNext() {
  DialogSystem& s = Sys();
  DlgWindow* focus = Find(s.Focus);
  if (focus == nullptr) return;
  DlgWindow* parent = Find(focus->Parent);
  if (parent == nullptr) return;
  const auto& list = parent->Children;
  const auto at = std::find(list.begin(), list.end(), s.Focus);
  const std::size_t start = static_cast<std::size_t>(at - list.begin());
  // With 4 children and the focus on the last, the order is 0, 1, 2, 3: the focused control comes
  // last, so the focus stays put when no other can take it.
  for (std::size_t k = 1; k <= list.size(); ++k) {
    DlgWindow* c = Find(list[(start + k) % list.size()]);
    if (c != nullptr && c->Visible && c->Enabled && TakesFocus(c)) {
      s.Focus = HandleOf(c);
      return;
    }
  }
}

// Escape cancels the top-level dialog that holds the focus, wherever in it the
// focus is, as the Cancel button would: WM_COMMAND with IDCANCEL.
void CancelDialogOf(DlgWindow* w) {
  DlgWindow* top = w;
  for (DlgWindow* p = Find(w->Parent); p != nullptr; p = Find(p->Parent)) top = p;
  Send(HandleOf(top), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), BN_CLICKED), 0);
}

// The top-level dialog of the owner that Escape cancels: the one holding the
// focus last, else any one shown.
DlgWindow* ShownTopDialog(HWND owner) {
  DialogSystem& s = Sys();
  DlgWindow* focus = Find(s.Focus);
  // Climbs from the focused control to its top-level dialog, which counts only when it belongs to
  // this owner and is shown.
  for (DlgWindow* p = focus != nullptr ? Find(focus->Parent) : nullptr; p != nullptr; p = Find(p->Parent)) focus = p;
  if (focus != nullptr && focus->Owner == owner && IsShown(focus)) return focus;
  for (auto& [handle, w] : s.Windows)
    if (!w->Destroyed && w->Parent == nullptr && w->Owner == owner && IsShown(w.get())) return w.get();
  return nullptr;
}

void KeyDown(DlgWindow* w, int key) {
  // Comes before the check for a disabled control, so that Escape still cancels the dialog when
  // the focus is on one.
  if (key == VK_ESCAPE) {
    CancelDialogOf(w);
    return;
  }
  if (!w->Enabled) return;
  if (key == VK_TAB) {
    FocusNext();
    return;
  }
  if (w->Class == WhControl_Button && (key == VK_RETURN || key == VK_SPACE)) {
    Command(w, BN_CLICKED);
    return;
  }
  if (w->Class == WhControl_ListBox && (key == VK_UP || key == VK_DOWN) && !w->Rows.empty()) {
    const int last = static_cast<int>(w->Rows.size()) - 1;
    // With nothing selected either arrow picks row 0. At the first or last row the clamp gives the
    // same row, and no notification follows.
    const int row = w->Selection < 0 ? 0 : std::clamp(w->Selection + (key == VK_UP ? -1 : 1), 0, last);
    if (row == w->Selection) return;
    w->Selection = row;
    KeepSelectionShown(w);
    if ((w->Style & LBS_NOTIFY) != 0) Command(w, LBN_SELCHANGE);
  }
}

void Character(DlgWindow* w, unsigned char c) {
  // Edits have no caret: characters are added at the end and backspace takes the last one.
  if (w->Class != WhControl_Edit || !w->Enabled || (w->Style & ES_READONLY) != 0) return;
  if (c == '\b') {
    if (!w->Text.empty()) w->Text.pop_back();
    return;
  }
  // Drops the control characters that arrive as WM_CHAR, such as Tab and Return; bytes from 128 up
  // are kept.
  if (c < 32 || c == 127) return;
  if (w->Text.size() < static_cast<std::size_t>(WhEditDefaultLimit)) w->Text.push_back(static_cast<char>(c));
}

// Lists a window before its children, so drawing in list order puts the controls over their
// dialog. A hidden window leaves out its whole subtree. The items hold copies of the text and
// rows.
void Paint(const DlgWindow* w, std::vector<WhDialogPaintItem>& out) {
  if (w->Destroyed || !w->Visible) return;
  WhDialogPaintItem item;
  item.Class = w->Class;
  item.Id = w->Id;
  item.Rect = AbsoluteRect(w);
  item.Text = w->Text;
  item.Style = w->Style;
  item.Enabled = w->Enabled;
  item.Focused = Sys().Active && Sys().Focus == HandleOf(w);
  item.Pressed = Sys().Pressed == HandleOf(w);
  item.TopLevel = w->Parent == nullptr;
  if (w->Class == WhControl_ListBox) {
    for (const Row& r : w->Rows) item.Items.push_back(r.Text);
    item.Selection = w->Selection;
    item.TopIndex = w->Top;
  } else if (w->Class == WhControl_Tab) {
    item.Items = w->Tabs;
    item.Selection = w->CurrentTab;
  }
  out.push_back(std::move(item));
  for (HWND c : w->Children)
    if (const DlgWindow* child = Find(c)) Paint(child, out);
}

} // namespace

void WhRegisterDialogTemplate(const WhDialogTemplate& dialogTemplate) { Sys().Templates[dialogTemplate.Id] = dialogTemplate; }

HWND CreateDialogParamA(HINSTANCE, const char* templateName, HWND parent, DLGPROC proc, LPARAM param) {
  if (templateName == nullptr || !IS_INTRESOURCE(templateName)) return nullptr;
  DialogSystem& s = Sys();
  // The name is a template id stored in a pointer's low 16 bits, not text; real strings were
  // turned away above.
  const auto found = s.Templates.find(static_cast<WORD>(reinterpret_cast<std::uintptr_t>(templateName)));
  if (found == s.Templates.end()) return nullptr;
  const WhDialogTemplate& t = found->second;
  Install();
  CallScope scope;
  // A parent that is one of these dialogs makes the new one its child, placed relative to it. Any
  // other handle, such as a window of the window layer, becomes the owner.
  const bool child = Find(parent) != nullptr;
  DlgWindow* dialog = Make(WhControl_Dialog, child ? parent : nullptr, child ? nullptr : parent);
  const HWND handle = HandleOf(dialog);
  dialog->Id = t.Id;
  // Placed at the origin and hidden; the caller moves and shows it.
  dialog->Rect = DialogUnitsToPixels(0, 0, t.Width, t.Height);
  dialog->Text = t.Caption != nullptr ? t.Caption : "";
  dialog->Proc = proc;
  HWND first = nullptr;
  for (const WhDialogItem& item : t.Items) {
    DlgWindow* c = Make(item.Class, handle, nullptr);
    c->Id = item.Id;
    c->Rect = DialogUnitsToPixels(item.X, item.Y, item.Width, item.Height);
    c->Text = item.Text != nullptr ? item.Text : "";
    c->Style = item.Style;
    c->Visible = true;
    if (first == nullptr && TakesFocus(c)) first = HandleOf(c);
  }
  // All the controls exist by now, so the procedure can fill them. It gets the first control able
  // to take the focus in wParam and the caller's value in lParam.
  Send(handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // Null when the procedure destroyed the dialog during WM_INITDIALOG.
  return Find(handle) != nullptr ? handle : nullptr;
}

// Looks at direct children only; when ids repeat, the one created first wins.
HWND GetDlgItem(HWND dialog, int id) {
  DlgWindow* w = Find(dialog);
  if (w == nullptr) return nullptr;
  for (HWND c : w->Children)
    if (DlgWindow* child = Find(c); child != nullptr && child->Id == id) return c;
  return nullptr;
}

int GetDlgCtrlID(HWND control) {
  DlgWindow* w = Find(control);
  return w != nullptr ? w->Id : 0;
}

HWND GetParent(HWND window) {
  DlgWindow* w = Find(window);
  if (w == nullptr) return nullptr;
  // A top-level dialog has no parent, so its owner is given instead.
  return w->Parent != nullptr ? w->Parent : w->Owner;
}

BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) {
  HWND c = GetDlgItem(dialog, id);
  if (c == nullptr) return FALSE;
  Send(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  return TRUE;
}

UINT GetDlgItemTextA(HWND dialog, int id, char* text, int size) {
  // Leaves the caller an empty string when the control does not exist.
  if (text != nullptr && size > 0) text[0] = '\0';
  HWND c = GetDlgItem(dialog, id);
  if (c == nullptr || size <= 0) return 0;
  return static_cast<UINT>(Send(c, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dialog, id);
  return c != nullptr ? Send(c, message, wParam, lParam) : 0;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  DlgWindow* w = Find(window);
  if (w == nullptr) return FALSE;
  const BOOL wasDisabled = w->Enabled ? FALSE : TRUE;
  w->Enabled = enable != FALSE;
  DialogSystem& s = Sys();
  // A button disabled while held down must not click on release.
  if (!w->Enabled && s.Pressed == window) s.Pressed = nullptr;
  Send(window, WM_ENABLE, static_cast<WPARAM>(enable), 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
  DlgWindow* w = Find(window);
  return w != nullptr && w->Enabled ? TRUE : FALSE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  DlgWindow* w = Find(window);
  if (w == nullptr) return FALSE;
  // In pixels, not dialog units. Children need no update, because their rectangles are relative to
  // this one.
  w->Rect = RECT{x, y, x + width, y + height};
  return TRUE;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  if (Find(dialog) == nullptr || rect == nullptr) return FALSE;
  *rect = DialogUnitsToPixels(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  return TRUE;
}

HWND WhGetDialogFocus() {
  const DialogSystem& s = Sys();
  // Null once a press outside the dialogs has given the keys back, although Focus itself is kept
  // for later.
  return s.Active ? s.Focus : nullptr;
}

// Headers have a fixed width, whatever their text. PressAt tests presses against these rectangles,
// so drawing must use them too.
RECT WhDialogTabHeaderRect(const RECT& tabControl, int index) {
  const LONG left = tabControl.left + 2 + index * WhDialogTabWidth;
  return RECT{left, tabControl.top, left + WhDialogTabWidth, tabControl.top + WhDialogTabHeight};
}

// Returns true when the dialogs took the message, which the game should then not see.
bool WhDialogTakeInput(HWND owner, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogSystem& s = Sys();
  if (s.Windows.empty()) return false;
  // Keeps windows that a handler destroys in memory until the input is dealt with.
  CallScope scope;
  const int x = GET_X_LPARAM(lParam);
  const int y = GET_Y_LPARAM(lParam);
  switch (message) {
  case WM_LBUTTONDOWN:
  case WM_LBUTTONDBLCLK:
  case WM_RBUTTONDOWN:
  case WM_MBUTTONDOWN: {
    DlgWindow* w = Hit(owner, x, y);
    if (w == nullptr) {
      s.Active = false; // the keys go back to the game
      return false;
    }
    s.Active = true;
    // Right and middle presses on a dialog are taken but do nothing.
    if (message != WM_RBUTTONDOWN && message != WM_MBUTTONDOWN) {
      s.Captured = true;
      PressAt(w, x, y, message == WM_LBUTTONDBLCLK);
    }
    return true;
  }
  case WM_LBUTTONUP: {
    const bool captured = s.Captured;
    s.Captured = false;
    DlgWindow* pressed = Find(s.Pressed);
    // Cleared before the click is reported, so the handler finds no button held down.
    s.Pressed = nullptr;
    if (pressed != nullptr && pressed->Enabled && IsShown(pressed) && Contains(AbsoluteRect(pressed), x, y))
      Command(pressed, BN_CLICKED);
    // A release belongs to whoever got the press: one that began on a dialog is taken even when it
    // ends outside, and one that began in the game is passed on.
    return captured;
  }
  case WM_RBUTTONUP:
  case WM_MBUTTONUP: return Hit(owner, x, y) != nullptr;
  case WM_MOUSEWHEEL: {
    DlgWindow* w = Hit(owner, x, y);
    if (w == nullptr) return false;
    if (w->Class == WhControl_ListBox) {
      const int rows = std::max(1, static_cast<int>((w->Rect.bottom - w->Rect.top - 2 * WhDialogEditPadding) / WhDialogRowHeight));
      const int delta = GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? -1 : 1;
      // One row per message, whatever the size of the delta. With 10 rows and room for 4, Top
      // stays within 0 to 6.
      w->Top = std::max(0, std::min(w->Top + delta, static_cast<int>(w->Rows.size()) - rows));
    }
    return true;
  }
  case WM_KEYDOWN:
  case WM_CHAR: {
    if (!s.Active) {
      // Escape is never lost: with the keys given back to the game, it still
      // cancels the dialog shown over the window (the last one to have had the focus).
      if (message != WM_KEYDOWN || wParam != static_cast<WPARAM>(VK_ESCAPE)) return false;
      DlgWindow* top = ShownTopDialog(owner);
      if (top == nullptr) return false;
      CancelDialogOf(top);
      return true;
    }
    DlgWindow* focus = Find(s.Focus);
    if (focus != nullptr && IsShown(focus)) {
      if (message == WM_KEYDOWN) KeyDown(focus, static_cast<int>(wParam));
      else Character(focus, static_cast<unsigned char>(wParam));
    }
    // While the dialogs have the keys, a key is taken even when no shown control has the focus.
    return true;
  }
  default: return false;
  }
}

std::vector<WhDialogPaintItem> WhGetDialogPaint(HWND owner) {
  std::vector<WhDialogPaintItem> out;
  for (auto& [handle, w] : Sys().Windows)
    if (!w->Destroyed && w->Parent == nullptr && w->Owner == owner) Paint(w.get(), out);
  return out;
}

void WhResetDialogs() {
  DialogSystem& s = Sys();
  // Destroy runs dialog procedures and changes the table, so the search starts again after each
  // dialog instead of continuing an iterator.
  for (;;) {
    HWND top = nullptr;
    for (auto& [handle, w] : s.Windows)
      if (!w->Destroyed && w->Parent == nullptr) top = HandleOf(w.get());
    if (top == nullptr) break;
    Destroy(top);
  }
  s.Windows.clear();
  // When called from inside a handler, the destroyed windows are still in use further up the
  // stack; the outermost CallScope frees them. Templates and the handle counter are kept, so old
  // handles do not come back to life.
  if (s.Depth == 0) s.Graveyard.clear();
  s.Focus = nullptr;
  s.Pressed = nullptr;
  s.Active = false;
  s.Captured = false;
}
