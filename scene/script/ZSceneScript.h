#pragma once

// The scene's script types as a whole: Init gives every engine class of the
// folders below its maker of script objects. It runs once at start-up, before
// main, wherever the scene is linked in; a second call changes nothing.
class ZSceneScript {
public:
  static void Init();
};
