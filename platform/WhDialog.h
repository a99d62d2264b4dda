// Modeless dialogs drawn by the engine itself: a tree of dialog windows and
// controls (buttons, edits, list boxes, static captions and a tab control) made
// from dialog templates registered by id, with the Win32 messages the engine's
// dialog procedures speak (WM_INITDIALOG, WM_COMMAND, WM_NOTIFY, WM_SETTEXT,
// WM_GETTEXT, the LB_ and TCM_ messages). Nothing here opens a window of the
// system: the renderer draws the visible dialogs over the game's frame
// (WhGetDialogPaint) and the game's window procedure hands its mouse and key
// messages to WhDialogTakeInput first.
//
// Dialog handles live beside the window layer's: SendMessageA, ShowWindow,
// DestroyWindow, IsWindow, IsWindowVisible, GetClientRect, GetWindowRect,
// SetWindowLongPtrA, GetWindowLongPtrA and SetFocus reach them too. A message
// sent to a missing or destroyed window does nothing and returns 0. A window
// destroyed while a procedure of the tree runs stays in memory until the
// outermost call returns, so a procedure may close its own dialog.
//
// Template rectangles are dialog units: a quarter of the base width and an
// eighth of the base height (6 x 13 pixels, the templates' 8-point font). A
// top-level dialog is placed in its owner's client coordinates (the game's
// window fills the screen it draws on); a child's rectangle is relative to its
// parent. Everything here belongs to the main thread.
#pragma once

#include "platform/WhCursor.h"
#include "platform/WhWindow.h"

#include <cstdint>
#include <string>
#include <vector>

using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Messages.
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;

// Buttons.
constexpr UINT BM_CLICK = 0x00F5;
constexpr WORD BN_CLICKED = 0;

// Edits.
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_READONLY = 0x0800;
constexpr int WhEditDefaultLimit = 30000; // characters an edit takes when nothing sets a limit

// List boxes.
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr LRESULT LB_ERR = -1;
constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_INSERTSTRING = 0x0181;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_GETTOPINDEX = 0x018E;
constexpr UINT LB_FINDSTRING = 0x018F;
constexpr UINT LB_SETTOPINDEX = 0x0197;
constexpr UINT LB_GETITEMDATA = 0x0199;
constexpr UINT LB_SETITEMDATA = 0x019A;
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;

// Tab controls.
constexpr UINT TCM_GETITEMCOUNT = 0x1304;
constexpr UINT TCM_GETITEMA = 0x1305;
constexpr UINT TCM_INSERTITEMA = 0x1307;
constexpr UINT TCM_DELETEITEM = 0x1308;
constexpr UINT TCM_GETCURSEL = 0x130B;
constexpr UINT TCM_SETCURSEL = 0x130C;
constexpr UINT TCIF_TEXT = 0x0001;
constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551);

struct NMHDR {
  HWND hwndFrom = nullptr;
  UINT_PTR idFrom = 0;
  UINT code = 0;
};

struct TCITEMA {
  UINT mask = 0;
  DWORD dwState = 0;
  DWORD dwStateMask = 0;
  char* pszText = nullptr;
  int cchTextMax = 0;
  int iImage = -1;
  LPARAM lParam = 0;
};

constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(lo) | (static_cast<WPARAM>(hi) << 16); }

// Templates.
enum WhControlClass {
  WhControl_Dialog,
  WhControl_Button,
  WhControl_Edit,
  WhControl_ListBox,
  WhControl_Static,
  WhControl_Tab,
};

struct WhDialogItem {
  WhControlClass Class;
  int Id;           // the control id (-1 for captions nobody addresses)
  const char* Text; // initial text, may be null
  int X, Y, Width, Height; // dialog units, relative to the dialog
  DWORD Style;      // ES_, LBS_ bits
};

struct WhDialogTemplate {
  WORD Id;
  int Width, Height; // dialog units
  const char* Caption;
  const char* FontName;
  int FontSize;
  std::vector<WhDialogItem> Items;
};

void WhRegisterDialogTemplate(const WhDialogTemplate& dialogTemplate); // kept by id (a later one replaces it)

HWND CreateDialogParamA(HINSTANCE instance, const char* templateName, HWND parent, DLGPROC proc,
                        LPARAM param); // MAKEINTRESOURCEA(id); hidden, WM_INITDIALOG sent; null for an unknown template
HWND GetDlgItem(HWND dialog, int id);    // the first child with that id, or null
int GetDlgCtrlID(HWND control);          // 0 for none
HWND GetParent(HWND window);             // a child's parent, a top-level dialog's owner
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);
UINT GetDlgItemTextA(HWND dialog, int id, char* text, int size); // at most size - 1 characters and a terminator; their count
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL EnableWindow(HWND window, BOOL enable); // whether it was disabled before
BOOL IsWindowEnabled(HWND window);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL MapDialogRect(HWND dialog, RECT* rect);  // dialog units to pixels
HWND WhGetDialogFocus();                      // the control that takes the keys, null when the game window does

// Input: the game window's mouse and key messages (client pixels), offered
// before the game sees them. A press on a dialog activates it and is taken; a
// press elsewhere gives the keys back to the game. While the dialogs have the
// keys, Escape sends the focused dialog's top-level dialog WM_COMMAND with
// IDCANCEL, as its Cancel button would. True when the dialogs took it.
bool WhDialogTakeInput(HWND owner, UINT message, WPARAM wParam, LPARAM lParam);

// What the renderer draws: every visible window of the dialogs owned by the
// window, parents before children, each with its rectangle in the owner's
// client pixels.
struct WhDialogPaintItem {
  WhControlClass Class = WhControl_Dialog;
  int Id = 0;
  RECT Rect;
  std::string Text;
  DWORD Style = 0;
  bool Enabled = true;
  bool Focused = false;
  bool Pressed = false;
  bool TopLevel = false;
  std::vector<std::string> Items; // list-box rows or tab texts
  int Selection = -1;             // selected row or tab
  int TopIndex = 0;               // first row shown
};
std::vector<WhDialogPaintItem> WhGetDialogPaint(HWND owner);

// Geometry the input and the drawing share, in pixels.
constexpr int WhDialogRowHeight = 16;       // one list-box row
constexpr int WhDialogTabHeight = 20;       // the row of tab headers
constexpr int WhDialogTabWidth = 130;       // one tab header
constexpr int WhDialogEditPadding = 3;      // text inset of edits and list boxes
RECT WhDialogTabHeaderRect(const RECT& tabControl, int index); // header i of a tab control

void WhResetDialogs(); // destroys every dialog, focus and press forgotten; templates stay (tests)
