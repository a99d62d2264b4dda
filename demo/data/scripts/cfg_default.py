# Default preferences. The engine copies each of these names into the player's
# preferences when the preferences file is new, and translates the player's key
# bindings in "ocam" (overland) and "bcam" (battle) back to the keys given here,
# so the scripts only ever see these default keys.

R_SHADOWS = 1
R_FASTSHADOWS = 0
R_BOUNDS = 0  # the bound cylinders of meshes (debug drawing; r_bounds switches it)
R_PATHS = 0
GORE_BLOOD_AND_VIOLENCE = 1
DOODAD_EYECANDY = 1
R_RESOLUTION = [1024, 768]
R_BITPERPIXEL = 32
R_VOLUME = 0
R_MOUSE_SENS = 5
R_KEYBOARD_SENS = 5
R_MUSIC = 1
R_HIDE_MINIMAP = 0
R_ALL_UNITS = 0
R_ADV_SELECTION = 1
R_SHOW_TUTOR_CONFIRM = 1

# Spell hot keys: spell name to key code.
SpellsHK = {
    "firebolt": 0x31,   # 1
    "frostward": 0x32,  # 2
    "mending": 0x33,    # 3
}

# Camera and command keys: action name to [key code].
ocam = {
    "scroll_left": [0x25],
    "scroll_right": [0x27],
    "scroll_up": [0x26],
    "scroll_down": [0x28],
    "journal": [0x4A],   # J
}

bcam = {
    "scroll_left": [0x25],
    "scroll_right": [0x27],
    "scroll_up": [0x26],
    "scroll_down": [0x28],
    "stop": [0x53],      # S
    "hold": [0x48],      # H
}

# Keys the player may not bind.
lockedkeys = {
    "overland": [0x1B, 0x70],  # Escape, F1
    "battle": [0x1B, 0x70],
}
