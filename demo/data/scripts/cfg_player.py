# The demo player's configuration (globalscript.UserName is "player"): the render
# switches read when a scene starts; a switch not named here is on. The fog of
# war stays off until the lobby's start has chosen the local character
# (gamescript.OnStartGame turns it on).
FOG_OF_WAR = 0

# The debug drawing starts off: D shows the statistics overlay and the world
# axes (r_debug), P the paths (r_paths); the bound cylinders stay off.
R_BOUNDS = 0
R_DEBUG = 0
R_PATHS = 0

# The demo's own setting: 1 prints "key pressed" for every key it has no use of
# (the camera's arrows, Page Up and Down, Q and E among them).
REPORT_KEYS = 0
