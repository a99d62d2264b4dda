// What a line over the grid does with each cell it passes.
#pragma once

class ZCellPainter {
public:
  virtual ~ZCellPainter() = default;
  virtual void Paint(int cell, void* user) = 0; // once per cell the line passes
};

// Makes each cell a road cell of the builder given as the user pointer.
class ZRoadCellPainter : public ZCellPainter {
public:
  void Paint(int cell, void* user) override; // ZLandscapeBuilder::MarkRoadCell(cell)
};
