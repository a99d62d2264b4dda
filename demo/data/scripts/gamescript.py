# The demo game: it opens an empty scene, says on standard output that the game
# started, reports keys and clicks there, and ends on Escape. It plays its theme
# looping (M switches music off and on), a click panned by where the mouse was
# clicked, and an ambient emitter of wind with a chime now and then.

import gamemodule
import globalscript as g

VK_ESCAPE = 0x1B
VK_M = 0x4D

Scene = None
Frames = 0
Music = None
MusicOn = 1
Click = None
Ambient = None
AmbientTime = 0.0


def OnInitGame(*args):
    global Scene
    Scene = gamemodule.Scene_CreateNew()
    Scene.CreateInnerData()
    gamemodule.GameManager_SetScene(Scene)
    StartSounds()
    Note("the game started")


def StartSounds():
    global Music, Click, Ambient
    Music = gamemodule.LoadMusic("data/music/theme.ogg")
    if Music:
        Music.SetVolume(-600)
        Music.Play(1)
    Click = gamemodule.LoadSound("data/sounds/click.wav")
    # A free emitter: nobody ticks it, so the demo starts its next sound itself.
    Ambient = gamemodule.Sound3DEx_CreateNew()
    Ambient.CreateInnerData()
    Ambient.SetMinMaxDistances(1.0, 100.0)
    Ambient.SetPos(0.0, 0.0, 0.0)
    Ambient.AddSound("data/sounds/wind.wav")
    Ambient.AddSound("data/sounds/chime.wav")
    Ambient.SetMinMaxVolume(0.4, 0.8)
    Ambient.SetMinMaxTime(1.0, 3.0)
    Ambient.Play(0)


def OnHaltGame(*args):
    if Ambient:
        Ambient.DeleteInnerData()
    Note("the game ends")


def OnKeyDown(*args):
    # Key presses carry the key only to a filter; the key table tells which one it is.
    if gamemodule.IsKeyPressed(VK_ESCAPE):
        gamemodule.HaltGame()
        return
    if gamemodule.IsKeyPressed(VK_M):
        global MusicOn
        MusicOn = 1 - MusicOn
        gamemodule.s_music(MusicOn)
        Note("music " + ("on" if MusicOn else "off"))
        return
    Note("key pressed")


def OnClick(x, y, flags):
    Note("click at %d, %d" % (x, y))
    if Click:
        # Left edge of the 1024-wide screen: left speaker; right edge: right speaker.
        Click.SetPan(int((x - 512) * 10000 / 512))
        Click.Play(0)


def OnFrame(seconds):
    global Frames, AmbientTime
    Frames = Frames + 1
    AmbientTime = AmbientTime + seconds
    if Ambient and AmbientTime > 4.0:
        AmbientTime = 0.0
        Ambient.Play(0)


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
