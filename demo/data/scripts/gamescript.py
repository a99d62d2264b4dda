# The demo game: it opens an empty scene, says on standard output that the game
# started, asks for the random map "coast" and lists its files, reports keys and
# clicks there, and ends on Escape.

import gamemodule
import globalscript as g

VK_ESCAPE = 0x1B

Scene = None
Frames = 0


def OnInitGame(*args):
    global Scene
    Scene = gamemodule.Scene_CreateNew()
    Scene.CreateInnerData()
    gamemodule.GameManager_SetScene(Scene)
    Note("the game started")
    files = gamemodule.GetRandomMap("coast", "coast.pls", 1)
    Note("random map coast_1: " + ", ".join(files))


def OnHaltGame(*args):
    Note("the game ends")


def OnKeyDown(*args):
    # Key presses carry the key only to a filter; the key table tells which one it is.
    if gamemodule.IsKeyPressed(VK_ESCAPE):
        gamemodule.HaltGame()
        return
    Note("key pressed")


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
    gamemodule.RegisterMessageType(g.GT_FRAME, None)
    gamemodule.AddMessageHandler(g.GT_FRAME, g.GM_REALTIME, OnFrame, None)
    return 1
