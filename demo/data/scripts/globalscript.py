# Names of the script messages and the constants shared by the engine and the
# game's scripts. The engine looks message types and codes up here by name.

# Message types.
GT_FRAME = 0          # engine frame messages (codes below)
GT_KEYBOARD = 1       # key presses and releases
GT_GENERAL = 2
GT_MENTALITY = 3
GT_NETWORK = 4
WT_MOUSE = 5
GT_MOUSEMOVE = 333    # mouse movement, sent once a frame

# Frame codes (type 0): the arguments are the step in seconds.
GM_GAMETIME = 7       # game time passed (stands still while paused, at most 0.5 s)
GM_REALTIME = 10      # real time passed

# Keyboard codes (type 1): the key goes to the type's filter.
KM_KEYDOWN = 1
KM_KEYUP = 2
KM_SYSKEY = 10
KM_TYPED = 11

# Mouse movement code (type 333).
MM_MOVE = 10

# General codes.
GM_INITGAME = 1
GM_HALTGAME = 2
GM_STARTGAME = 3

# Unit codes.
GM_PICKED = 4
GM_DIED = 5

# Lobby codes.
GM_PLAYER_READY = 6

# Mouse codes (type WT_MOUSE): handlers get (x, y, flags), the wheel also the delta.
WMO_LBDOWN = 1
WMO_LBUP = 2
WMO_LBDBLCLK = 3
WMO_RBDOWN = 4
WMO_RBUP = 5
WMO_MOUSEWHEEL = 6

# Surfaces and sound. A surface's type is its material module's Passability,
# and 0 where the module gives none: the demo's meshes, props and effects are
# such surfaces, and a unit that walks on GROUND must not take them for it.
# The nodes map's lines (N) show type 1 green, 3 blue and 0 red.
GROUND = 1
WATER = 3
S3D_ROLLOFF = 1.0

# Blend modes of material passes.
ZBlend_Off = 0
ZBlend_Blend = 6
ZBlend_Add = 2

# The player whose configuration module (cfg_<name>) holds the render switches.
UserName = "player"
