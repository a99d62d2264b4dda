// What the game shell asks of the text console: it is made once the default font
// exists, takes printed lines, says whether it lets key presses through, and is
// drawn over every frame. The console overlay implements the interface and
// installs its factory; without one the game runs without a console.
#pragma once

#include "core/ZString.h"

class ZConsoleOverlay {
public:
  using Factory = ZConsoleOverlay* (*)(); // a new console, or null

  virtual ~ZConsoleOverlay() = default;
  virtual void Print(const ZString& line) = 0; // appends a line to the log (and its history file)
  virtual bool IsClosed() const = 0;           // closed: key presses reach the scripts
  virtual void Update() = 0;                   // once a frame, before Render
  virtual void Render() = 0;                   // draws the panel and the overlays

  static void SetFactory(Factory factory) { FactoryFunction() = factory; } // installs the console's maker (null: none)
  static ZConsoleOverlay* Create() { return FactoryFunction() ? FactoryFunction()() : nullptr; } // a new console, null without a maker

private:
  static Factory& FactoryFunction() {
    static Factory factory = nullptr;
    return factory;
  }
};
