# The demo player's configuration (globalscript.UserName is "player"): the render
# switches read when a scene starts; a switch not named here is on. The fog of
# war stays off until the lobby's start has chosen the local character
# (gamescript.OnStartGame turns it on).
FOG_OF_WAR = 0
