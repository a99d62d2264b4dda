// The engine's text console: a log of lines kept in memory and appended to the
// history file "data/scripts/console.py" (read back whole at start), a
// drop-down panel showing the newest lines, a notice line and a statistics
// overlay. It draws on the virtual screen shared with 2D billboards: 1024 units
// wide, 1024 x (viewport height / width) high, origin top-left, y downwards.
//
// Nothing here opens the console: it starts closed, and whoever opens it must
// go through SetClosed so that the slide starts from the right time.
#pragma once

#include "core/ZConsoleOverlay.h"
#include "core/ZString.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class ZConsoleStatsSource;
class ZFont;
class ZMaterial;

class ZConsole : public ZConsoleOverlay {
public:
  static constexpr const char* HistoryPath = "data/scripts/console.py";
  static constexpr int InputLineSize = 1024;
  static constexpr std::size_t MaxHistoryBytes = 1u << 20; // a longer history file is appended to but not read
  static constexpr int PanelHeight = 384; // virtual-screen units of the open panel
  static constexpr int LineHeight = 18;
  static constexpr int ShownLines = 20;           // history lines the panel shows
  static constexpr std::uint32_t SlideTime = 200; // milliseconds of the slide
  static constexpr const char* Title = "WyrmHarbour Console";
  static constexpr const char* Notice = "Wyrm Harbour engine (c) the Wyrm Harbour developers";

  ZConsole(ZFont* font,
           ZMaterial* material); // takes one reference of each (either may be null); reads the history file
  ~ZConsole() override;          // releases the font and material, closes the history file

  void Print(const ZString& line) override; // appends to the history and writes "%s\n" to the file, flushed at once
  bool IsClosed() const override { return Closed_b; } // closed: key presses reach the scripts
  void Update() override;                             // the slide animation, once a frame before Render
  void Render() override;                             // panel while Height > 0, statistics overlay, notice line

  void SetClosed(bool closed);                      // opens or closes the panel; remembers the time of the change
  static bool ReadUserConfigFlag(const char* name); // false only when cfg_<globalscript.UserName>.<name> converts to 0

  static ZConsoleStatsSource* StatsSource_p; // the extra counters of the overlay; null: overlay off

  // Fields.
  ZFont* Font_p;
  ZMaterial* Material_p;
  bool Closed_b;
  std::uint32_t ToggleTime;
  std::int32_t Height;
  char InputLine[InputLineSize];
  std::int32_t Cursor;
  std::vector<ZString> History_v;
  std::FILE* HistoryFile_p;
  bool ShowNotice_b;

  // Frame statistics, counted every frame.
  int StatFrames;
  double StatTriangles;
  std::uint32_t StatLastSample;
  float FramesPerSecond;
  float TrianglesPerSecond;

  void ReadHistory();      // appends every line of the history file, trailing white space removed, read from the file opened at construction (never again by name)

private:
  void RenderPanel();      // background, separator, title, edit line, caret and history
  void RenderStatistics(); // the eleven overlay lines
  void CountFrame();       // frames and triangles per second
};
