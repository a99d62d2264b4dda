# The demo game: it opens an empty scene, says on standard output that the game
# started, reports keys and clicks there, and ends on Escape.

import gamemodule
import globalscript as g

VK_ESCAPE = 0x1B
VK_L = 0x4C

Scene = None
Frames = 0


def OnInitGame(*args):
    global Scene
    Scene = gamemodule.Scene_CreateNew()
    Scene.CreateInnerData()
    gamemodule.GameManager_SetScene(Scene)
    Note("the game started")


def OnHaltGame(*args):
    Note("the game ends")


def OnKeyDown(*args):
    # Key presses carry the key only to a filter; the key table tells which one it is.
    if gamemodule.IsKeyPressed(VK_ESCAPE):
        gamemodule.HaltGame()
        return
    if gamemodule.IsKeyPressed(VK_L):
        Note("lobby: %d" % gamemodule.ShowNetworkDialog())
        return
    Note("key pressed")


def OnPlayerReady(id, character):
    Note("player %d is ready with %s" % (id, character))


def OnStartGame(*args):
    import overlandcharacters
    for key in sorted(overlandcharacters.Players):
        holder = overlandcharacters.Players[key].NetworkClient
        if holder is None:
            Note("%s: nobody" % key)
        elif holder == 1:
            Note("%s: a player of another machine" % key)
        else:
            Note("%s: a player of this machine" % key)


def OnClick(x, y, flags):
    Note("click at %d, %d" % (x, y))


def OnFrame(seconds):
    global Frames
    Frames = Frames + 1


def Note(text):
    print("wyrmharbour: " + text, flush=True)


def Initialize():
    table = gamemodule.GetResourceTable()
    table.AddFromTextFile("data/resources.idx")
    table.AddFromTextFile("data/Fonts/fonts.idx")

    gamemodule.RegisterMessageType(g.GT_KEYBOARD, None)
    gamemodule.AddMessageHandler(g.GT_KEYBOARD, g.KM_KEYDOWN, OnKeyDown, None)
    gamemodule.RegisterMessageType(g.WT_MOUSE, None)
    gamemodule.AddMessageHandler(g.WT_MOUSE, g.WMO_LBDOWN, OnClick, None)
    gamemodule.RegisterMessageType(g.GT_GENERAL, None)
    gamemodule.AddMessageHandler(g.GT_GENERAL, g.GM_INITGAME, OnInitGame, None)
    gamemodule.AddMessageHandler(g.GT_GENERAL, g.GM_HALTGAME, OnHaltGame, None)
    gamemodule.AddMessageHandler(g.GT_GENERAL, g.GM_STARTGAME, OnStartGame, None)
    gamemodule.RegisterMessageType(g.GT_NETWORK, None)
    gamemodule.AddMessageHandler(g.GT_NETWORK, g.GM_PLAYER_READY, OnPlayerReady, None)
    gamemodule.RegisterMessageType(g.GT_FRAME, None)
    gamemodule.AddMessageHandler(g.GT_FRAME, g.GM_REALTIME, OnFrame, None)
    return 1
