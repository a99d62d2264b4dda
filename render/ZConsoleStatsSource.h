// The counters the console's statistics overlay shows beyond the render back
// end's and front end's own: the scene's debug switch, the terrain quadtree's
// last render, the shadow maps, the camera script's direction angle and the
// music streams. The game publishes one source in ZConsole::StatsSource_p
// (the scene's parts as its current scene reports them); without one the
// overlay stays off.
#pragma once

class ZConsoleStatsSource {
public:
  virtual ~ZConsoleStatsSource() = default;
  virtual bool GetDebug() const = 0;                  // the scene's debug switch (r_debug): the overlay shows while on
  virtual int GetVisibleObjects() const { return 0; } // objects queued by the quadtree's last render
  virtual int GetVisibleNodes() const { return 0; }   // visible quadtree nodes of the last render
  virtual int GetQuadtreeRenderCalls() const { return 0; } // quadtree batch draws of the last render
  virtual int TakeShadowCount() { return 0; } // shadow-receiver additions since the last call; the count restarts at 0
  virtual void GetCameraAngle(float* dot, float* angle) const {
    *dot = 0.0f;
    *angle = 0.0f;
  }                                                     // last direction-angle result
  virtual int GetMusicStreamCount() const { return MusicStreamCount_p != nullptr ? MusicStreamCount_p() : 0; } // music streams in the list; 0 while there is no list

  static inline int (*MusicStreamCount_p)() = nullptr; // the music code's count of its streams (installed with the first stream)
};
