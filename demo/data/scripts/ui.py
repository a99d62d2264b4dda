# The user interface's text colours: entry i is [red, green, blue, alpha], each 0 to 1.
UI_TEXT_PALETTE = [
    [1.0, 1.0, 1.0, 1.0],      # 0 white
    [0.81, 0.81, 0.81, 1.0],   # 1 light grey
    [0.56, 0.73, 0.85, 1.0],   # 2 pale blue
    [0.0, 1.0, 0.0, 1.0],      # 3 green
    [1.0, 0.85, 0.2, 1.0],     # 4 gold
    [1.0, 0.3, 0.25, 1.0],     # 5 red
]
