// What a font tells the object whose text it draws (a 2D billboard) while it
// draws: where a line and each reference span begin and end, in whole screen
// units, and which colour the next glyph takes. The user-interface side
// implements it; the font only calls it during one DrawTextA.
#pragma once

#include <cstdint>

class ZTextRefTarget {
public:
  virtual int GetRefId() = 0;                                    // the open reference's id, -1 when none is open
  virtual void SetSpanColor(std::uint32_t colour) = 0;           // the colour of the span that begins
  virtual std::uint32_t GetSpanColor(bool modulate) = 0;         // the colour for the next glyph, with or without the target's own text-colour modulation
  virtual void BeginRef(int x, int y, int id, std::uint32_t colour) = 0; // a reference (or, at a line start, the open one) begins at (x, y)
  virtual void EndRef(int x, int y, bool lineEnd) = 0;           // the open reference ends at (x, y); lineEnd: because its line ended

protected:
  virtual ~ZTextRefTarget() = default;
};
