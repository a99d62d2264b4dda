# The demo game: it opens an empty scene, says on standard output that the game
# started, asks for the random map "coast" and lists its files, says what its
# keys and clicks did, and ends on Escape. The scene's camera looks down on the world
# axes (drawn while R_DEBUG is on) and moves with held keys: the arrows slide it
# over the ground, Page Up and Page Down raise and lower it, Q and E turn it
# about the vertical. It plays its theme looping (M switches music off and on),
# a click panned by where the mouse was clicked, and an ambient emitter of wind
# with a chime now and then. Textured meshes stand in a row through the point it
# looks at, turning, lit per vertex: an omni light circles them and a spot light
# shines down on them (there is no lighting file, so what no light reaches is
# dark); the red pyramids' material has a colour of its own and takes no
# lighting, and the sub-object mesh's alternatives (drawn with its materials)
# stay unlit. The sub-object mesh cycles through its children, and V plays a
# backward run through them once ("chain ended" when it is over). The scene
# loads the demo map (textured, sunlit hills from its lighting file); the
# meshes and lights join its landscape, I switches the lights' gizmos
# (r_lights) on and off, C the light grid's cells (r_cells) and N the nodes
# map's lines (r_nodesmap). A text panel in the top-left corner
# carries a reference: a click on its highlighted word prints the
# reference's id. A glowing sprite hovers over the meshes, always facing the
# camera, and a translucent dome shield covers the middle one. A gold
# selection ring lies on the ground under the walking figure and follows it,
# bending over the relief. In front of
# the row a fountain throws
# soft glowing drops that gravity pulls back down and the ground bounces; they
# fade from white through sky blue to dark over their life.
# North of the basin two guards (cubes, side 1) keep watch: each turns towards
# the nearest intruder (spheres, side 2) it sees, and G sends an order to the
# guards' group, which hands it to both ("order 256 received" lines). The fog
# of war is off (cfg_player.py) until the lobby's Start game: then the local
# character's side counts, and the other side's units show only where units
# of the local side see them.
# The sun casts the
# meshes' soft shadows on the ground; the walking figure's also falls on a
# stone slab it crosses. S switches the shadows (r_shadows) off and on, D the
# statistics overlay (r_debug), whose "number of shadows" counts the receivers.
# The walking figure is a unit of the scene: a left click on it picks it (the
# scripts and the unit itself answer), a left click on the ground then sends it
# there along a path around what blocks it, and P shows its path (r_paths). A
# left drag selects the units in the rectangle, a right click names what lies
# under the mouse with its passability, and T shows the minimap in the
# bottom-right corner. R loads the random coast: the first press coast_1
# (generated from coast.pls the first time, read back from its files after
# that), every further press a new coast, and looks
# down on it: the island, its roads to the respawns, the water and the trees,
# rocks and reeds the builder placed. Each coast gets a scene of its own, as a
# game loads each battle: the new scene is made current, then the old one is
# deleted with its units, so that coasts do not pile up; the panel and the
# minimap move over to it. Every new scene gets the render switches as the
# keys left them. F5 saves the map, the figure's place and the camera into the
# slot "demo1" with a description and a game file; F9 loads it back. A game
# started from the lobby plays the demo map on every side. A right click names
# the fountain, a mesh, the terrain with its passability, or nothing off the map.

import math
import os
import sys
import time

import gamemodule
import globalscript as g

VK_ESCAPE = 0x1B
VK_PRIOR = 0x21
VK_NEXT = 0x22
VK_LEFT = 0x25
VK_UP = 0x26
VK_RIGHT = 0x27
VK_DOWN = 0x28
VK_B = 0x42
VK_C = 0x43
VK_D = 0x44
VK_E = 0x45
VK_G = 0x47
VK_I = 0x49
VK_L = 0x4C
VK_M = 0x4D
VK_N = 0x4E
VK_P = 0x50
VK_Q = 0x51
VK_S = 0x53
VK_T = 0x54
VK_R = 0x52
VK_V = 0x56
VK_F5 = 0x74
VK_F9 = 0x78

SLIDE_SPEED = 20.0   # world units per second
CLIMB_SPEED = 15.0
TURN_SPEED = 1.5     # radians per second

Scene = None
Frames = 0
Music = None
MusicOn = 1
Click = None
Ambient = None
AmbientTime = 0.0
Lights = []
LightsJoined = 0
Panel = None
PANEL_REFERENCE = 42
Effects = []
EffectsJoined = 0
LightsShown = 0
ShadowsOn = 1
DebugShown = 0
NodesMapShown = 0
CellsShown = 0
LightAngle = 0.0
ORBIT_CENTRE = (15.0, 2.0, 15.0)
ORBIT_RADIUS = 6.0
ORBIT_SPEED = 0.8    # radians per second


def OnInitGame(*args):
    StartSounds()
    ShowDemoMap()
    ShowPanel()
    Note("the game started")


RandomMapNumber = 0
MapName = None  # the map the current scene shows: "demo", "coast_1", ...


# The demo map in a scene of its own, with everything the demo places on it:
# at the start, and again when a game started from the lobby finds this side
# on a coast (every player of a LAN game plays the demo map).
def ShowDemoMap():
    global MapName, LightsJoined, EffectsJoined, FountainJoined, Meshes
    if Scene is not None:
        # The lights and effects made for the demo map went with its scene.
        LightsJoined = EffectsJoined = FountainJoined = 0
    TakeNewScene()
    MapName = "demo"
    Note("demo map loaded: %d" % gamemodule.GameManager_LoadScene("demo", 1))
    # Tilted a little from straight down, so that the view has a heading.
    Scene.GetCamera().LookAt(15.0, 30.0, 0.0, 15.0, 0.0, 15.0, 0.0, 1.0, 0.0)
    Meshes = []
    MakeLights()
    MakeFountain()
    ShowMeshes()
    MapMeshes()
    ShowFigure(FIGURE_AT)
    ShowProp()
    MakeWalker()
    JoinLights()
    MakeEffects()
    JoinEffects()


# A new scene is made current before the old one is deleted; the old scene's
# units (the walking figure, the guards, a coast's trees and rocks) go with it.
# The overlays move over, and the switches are set on it as they stand.
def TakeNewScene():
    global Scene, Walker, Selected, PressedAt
    old = Scene
    Scene = NewScene()
    gamemodule.GameManager_SetScene(Scene)
    ApplySwitches()
    Walker = None
    Selected = []
    PressedAt = None
    import guard
    guard.Forget()
    if old is not None:
        old.DeleteInnerData()
    for overlay in Overlays:
        Scene.AddBillboard(overlay)
    if MiniMap:
        MiniMap.SetVisible(0)  # it showed the old scene; T makes the new one's


# The render switches are the scene's own: a new scene starts from the
# player's configuration, so the demo gives it the keys' state.
def ApplySwitches():
    gamemodule.r_cells(CellsShown)
    gamemodule.r_nodesmap(NodesMapShown)
    gamemodule.r_shadows(ShadowsOn)
    gamemodule.r_debug(DebugShown)
    gamemodule.r_paths(PathsShown)
    gamemodule.r_lights(LightsShown)


# The billboards drawn over every scene: the panel's frame and text, and the
# minimap once shown.
Overlays = []


def NewScene():
    scene = gamemodule.Scene_CreateNew()
    scene.CreateInnerData()
    # A low sun throws the shadows beside their casters; shadow maps read it when
    # they are made, so it is set before anything casts.
    if hasattr(scene, "SetSunDirection"):
        scene.SetSunDirection(-0.5, -1.0, 0.4)
    return scene


# Asks for the next random coast and loads it into a scene of its own, the
# camera above its middle.
def ShowRandomMap():
    global RandomMapNumber
    RandomMapNumber = RandomMapNumber + 1
    ShowCoast(RandomMapNumber)


def ShowCoast(number):
    global MapName
    files = gamemodule.GetRandomMap("coast", "coast.pls", number)
    if not files:
        Note("random map refused")
        return
    # One short line; the full list goes to the log.
    folders = sorted(set(f.rsplit("/", 1)[0] for f in files[1:] if "/" in f))
    Note("random map %s: %d files in %s" % (files[0], len(files) - 1, ", ".join(folders) or "the game folder"))
    Log("random map %s: %s" % (files[0], ", ".join(files[1:])))
    TakeNewScene()
    MapName = files[0]
    Note("random map loaded: %d" % gamemodule.GameManager_LoadScene(files[0], 1))
    Scene.GetCamera().LookAt(48.0, 70.0, 12.0, 48.0, 0.0, 48.0, 0.0, 1.0, 0.0)
    ShowOnCoast()


# A coast gets a figure and a sub-object mesh of its own, loaded anew into its
# scene on the plateau where the camera looks, so that B and V show there as on
# the demo map (the demo map's went with its scene). The mesh is mapped like
# the demo map's before the figure joins as a unit.
COAST_CYCLING_AT = (51.0, 48.0)
COAST_FIGURE_AT = (47.0, 46.0)


def ShowOnCoast():
    global Meshes, Cycling, Figure, Bolt
    Meshes = []
    Cycling = None
    Figure = None
    Bolt = None
    if Scene is None or not gamemodule.GetMapBounds():
        return
    mesh = gamemodule.LoadGraphObject("demo_subobject")
    if mesh:
        x, z = COAST_CYCLING_AT
        mesh.SetPos(x, GroundUnder(x, z), z)
        Scene.InsertGraphObject(mesh, 0)
        Meshes.append(mesh)
        StartCycling(mesh)
    MapMeshes()
    x, z = COAST_FIGURE_AT
    ShowFigure((x, GroundUnder(x, z), z))
    MakeWalker()
    Note("the figure and the sub-object mesh stand on the coast")


# The tool's shapes, placed around the point the camera looks at: a cube, a
# sphere, a two-material mesh, a plate with children in a row and a sub-object
# mesh showing its first alternative.
DEMO_MESHES = ("demo_cube", "demo_sphere", "demo_twomat", "demo_row", "demo_subobject")
Meshes = []
Cycling = None          # the sub-object mesh: it cycles, and V plays its backward chain
MESH_TURN_SPEED = 45.0  # degrees per second


def ShowMeshes():
    for i, name in enumerate(DEMO_MESHES):
        mesh = gamemodule.LoadGraphObject(name)
        if mesh:
            if name == "demo_row":
                # At half size the plate's turn stays clear of its neighbours.
                mesh.SetScale(0.5, 0.5, 0.5)
            mesh.SetPos(9.0 + 3.0 * i, 0.0, 15.0)
            Scene.InsertGraphObject(mesh, 0)
            Meshes.append(mesh)
    if Meshes and DEMO_MESHES[-1] == "demo_subobject":
        StartCycling(Meshes[-1])
    Note("meshes shown")


def StartCycling(mesh):
    # Animation 1 loops over the three children; 4 plays once when V is pressed.
    global Cycling
    Cycling = mesh
    mesh.AddAnimationChain(1, 0, 3)
    mesh.SetChainFrameRate(1, 0, 2.0)
    mesh.AddAnimationChain(4, 2, 0)
    mesh.SetChainFrameRate(4, 0, 4.0)
    mesh.SetChainLooped(4, 0, 0)
    mesh.AddKeyAnimationFunction(4, 0, 2, {2: ChainEnded})
    mesh.SetAnimationChain(1)


# The nodes map read with the map knows the map's own ground and nothing the
# demo placed afterwards. Built again once the meshes stand (the map's guards
# and intruders stand already), it blocks the cells under them, so that paths
# go around them. The figure joins after it, or its own body would block it;
# so does the slab, which the figure's walk crosses.
NODES_MAP_CELL = 0.5


def MapMeshes():
    if Scene is not None and not Scene.CreateNodesMap(NODES_MAP_CELL):
        Note("nodes map not rebuilt: paths ignore the meshes")


# The skinned figure walks a loop: its walk chain carries it forward by the
# root's motion while it keeps turning. B hangs a bolt on its bones.
Figure = None
Bolt = None
FIGURE_TURN_SPEED = 0.6  # radians per second
FIGURE_AT = (15.0, 0.0, 12.0)


def ShowFigure(at):
    global Figure, Bolt
    Figure = gamemodule.LoadGraphObject("demo_figure")
    Bolt = None  # a bolt hangs on the figure it was made for
    if not Figure:
        return
    Figure.SetPos(at[0], at[1], at[2])
    Scene.InsertGraphObject(Figure, 0)
    Figure.AddAnimationChain(1, 0, 15)
    Figure.SetChainFrameRate(1, 0, 10.0)
    Figure.SetAnimationChain(1)
    Note("figure walking")


# The slab the figure's walk crosses: it takes the shadows that fall on it.
Prop = None


def ShowProp():
    global Prop
    Prop = gamemodule.LoadGraphObject("demo_prop")
    if not Prop:
        return
    Prop.SetPos(15.0, 0.0, 13.0)
    Scene.InsertGraphObject(Prop, 0)
    Note("slab shown")


def TurnFigure(seconds):
    # On a path the root motion steers it.
    if Walker and Walker.GetCurrentPathLength() > 0:
        return
    if Figure:
        Figure.Rotate(FIGURE_TURN_SPEED * seconds * 57.29578, 0.0, 0.0)


# The figure as a unit: rectangles select units of type 2, and it walks on the ground.
Walker = None
Selected = []        # the units a ground click sends: the last picked one, or a rectangle's
PickedNow = 0
PressedAt = None
PathsShown = 0
MiniMap = None
DRAG_PIXELS = 8
DragBox = None       # the rectangle drawn while the mouse is dragged


def MakeWalker():
    global Walker
    if not Figure:
        return
    Walker = Scene.MakeMentalObject(Figure)
    if not Walker:
        return
    Walker.SetObjectType(2)
    # The demo's ground is walkable for it; then it is placed on the nodes map
    # where it stands (placing asks what it can stand on).
    Walker.SetPassabilityCorrespondence({g.GROUND: 1})
    pos = Figure.GetPos()
    Scene.PlaceObject(Walker, pos[0], pos[1], pos[2])
    Walker.RegisterMessageType(g.GT_MENTALITY, None)
    Walker.AddMessageHandler(g.GT_MENTALITY, g.GM_PICKED, WalkerAnswers, None)
    Note("the figure is a unit")


def UnitName(unit):
    graph = unit.GetGraphObject()
    return graph.GetName() if graph else "a unit"


def OnPicked(unit):
    global Selected, PickedNow
    Selected = [unit]
    PickedNow = 1
    Note("picked " + UnitName(unit))


def WalkerAnswers(*args):
    Note(UnitName(Walker) + " answers")


def Dragged(x, y):
    x0, y0 = PressedAt[0], PressedAt[1]
    return abs(x - x0) > DRAG_PIXELS or abs(y - y0) > DRAG_PIXELS


def ShowDragBox(x, y):
    # A translucent gold rectangle from the pressed point to the mouse, over the scene.
    global DragBox
    if DragBox is None:
        material = gamemodule.LoadMaterial("demo_select")
        if not material:
            return
        DragBox = gamemodule.Billboard_CreateNew()
        DragBox.CreateInnerData()
        DragBox.SetMaterial(material)
        Scene.AddBillboard(DragBox)
        Overlays.append(DragBox)
    x0, y0 = PressedAt[0], PressedAt[1]
    DragBox.Set(float(min(x, x0)), float(min(y, y0)), 103, float(max(abs(x - x0), 1)), float(max(abs(y - y0), 1)))
    DragBox.SetVisible(1)


def HideDragBox():
    if DragBox is not None:
        DragBox.SetVisible(0)


def OnMouseMove(x, y, buttons):
    if PressedAt is None or Scene is None:
        return
    if Dragged(x, y):
        ShowDragBox(x, y)
    else:
        HideDragBox()


def OnRelease(x, y, flags):
    global PressedAt, Selected
    HideDragBox()
    if PressedAt is None or Scene is None:
        return
    x0, y0, picked = PressedAt
    if Dragged(x, y):
        PressedAt = None
        units = Scene.SelectObjects(min(x, x0), min(y, y0), abs(x - x0), abs(y - y0))
        if units == 1:
            units = []
        Selected = list(units)
        Note("selected: " + ", ".join(UnitName(u) for u in units))
        return
    PressedAt = None
    if picked or not Selected:
        return
    land = Scene.GetLandIntersection(x, y)
    if land:
        point = land[1]
        for unit in Selected:
            unit.DirectTo(point[0], point[1], point[2])
            # The search runs at once: without a path to follow the unit stays.
            if unit.GetCurrentPathLength() > 0:
                Note("%s walks to %.1f, %.1f" % (UnitName(unit), point[0], point[2]))
            else:
                Note("no path to %.1f, %.1f" % (point[0], point[2]))


def OnRightClick(x, y, flags):
    if Scene is None:
        return
    hit = Scene.PickObjectIntersection(x, y)
    if hit is None or not OnTheMap(hit[1]):
        Note("nothing under the mouse")
        return
    where = ", ".join("%.1f" % v for v in hit[1])
    if hit[0].GetClassId() == CLASS_TERRAIN:
        Note("hit the terrain at %s, passability %d" % (where, hit[2]))
    else:
        Note("hit %s at %s" % (hit[0].GetName() or "an object", where))


CLASS_TERRAIN = 3  # the class id the landscape's pieces answer


def OnTheMap(point):
    # The ground goes on past the map's edge for the pick: a point out there is nothing.
    bounds = gamemodule.GetMapBounds()
    if not bounds:
        return 0
    return bounds[0] <= point[0] <= bounds[1] and bounds[2] <= point[2] <= bounds[3]


MiniMapOf = None  # the map the minimap's texture shows


def ShowMiniMap():
    global MiniMap, MiniMapOf
    if MiniMap and (MiniMap.GetVisible() or MiniMapOf == MapName):
        shown = 1 - MiniMap.GetVisible()
        MiniMap.SetVisible(shown)
        Note("minimap shown" if shown else "minimap hidden")
        return
    # Made anew for a scene it has not shown yet (a coast loaded since). The
    # engine's minimap is a view of the map: a scene whose map did not load has none.
    if not gamemodule.GetMapBounds():
        Note("no minimap: this scene has no map")
        return
    texture = gamemodule.GetMiniMapTexture()
    material = gamemodule.LoadMaterial("demo_minimap")
    if not texture or not material:
        return
    material.GetPass(0).SetTexture(0, texture)
    MiniMapOf = MapName
    if MiniMap:
        MiniMap.SetVisible(1)
        Note("minimap shown")
        return
    MiniMap = gamemodule.Billboard_CreateNew()
    MiniMap.CreateInnerData()
    MiniMap.Set(MINIMAP_RECT[0], MINIMAP_RECT[1], 102, MINIMAP_RECT[2], MINIMAP_RECT[3])
    # The texture has the map's -z at its top; the demo's cameras look towards +z,
    # so the minimap is turned half a turn to show the map as the view does.
    MiniMap.Rotate(math.pi)
    MiniMap.SetMaterial(material)
    Scene.AddBillboard(MiniMap)
    Overlays.append(MiniMap)
    Note("minimap shown")


BOLT_PRIORITY = 40


def ToggleBolt():
    global Bolt
    if not Figure:
        return
    if Bolt:
        Figure.RemoveChild(Bolt)
        Bolt = None
        Note("bolt off")
        return
    Bolt = gamemodule.TexturedLine_CreateNew()
    Bolt.CreateInnerData()
    Bolt.CreateFromGraphObject(Figure, 0.1, 0.25, 0.4, "bolt")
    # Its material ignores the depth: drawn after the terrain, the figure and the
    # sprays (30), it shows over the boxes around the bones it follows.
    Bolt.SetPriority(BOLT_PRIORITY)
    Figure.AddChild(Bolt)
    Note("bolt on")


def ChainEnded(animation):
    Note("chain ended")


def TurnMeshes(seconds):
    for mesh in Meshes:
        mesh.Rotate(MESH_TURN_SPEED * seconds, 0.0, 0.0)


AMBIENT_NEAR = 40.0  # the emitter's minimum distance: no fading closer than this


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
    # Volumes are a tenth of a bel below full per 0.01 under 1 (0.8 is -20 dB), and
    # a sound fades as minimum / distance beyond its minimum distance: placed where
    # the camera looks, with the camera inside that distance, it is heard clearly.
    Ambient.SetMinMaxDistances(AMBIENT_NEAR, 10.0 * AMBIENT_NEAR)
    Ambient.SetPos(ORBIT_CENTRE[0], 0.0, ORBIT_CENTRE[2])
    Ambient.AddSound("data/sounds/wind.wav")
    Ambient.AddSound("data/sounds/chime.wav")
    Ambient.SetMinMaxVolume(0.9, 1.0)
    Ambient.SetMinMaxTime(1.0, 3.0)
    Ambient.Play(0)


def MakeLights():
    global Lights
    omni = gamemodule.Light_CreateNew()
    omni.CreateInnerData()
    omni.SetType(0)
    omni.SetColor(1.0, 0.8, 0.5)
    omni.SetRange(7.0)
    omni.SetAtten(1.0, 0.1, 0.0)
    spot = gamemodule.Light_CreateNew()
    spot.CreateInnerData()
    spot.SetType(1)
    spot.SetColor(0.4, 0.6, 1.0)
    spot.SetDirection(0.0, -1.0, 0.0)
    spot.SetPosition(ORBIT_CENTRE[0], 12.0, ORBIT_CENTRE[2])
    spot.SetRange(16.0)
    spot.SetTheta(0.3)
    spot.SetPhi(0.55)
    Lights = [omni, spot]
    MoveLights(0.0)


FOUNTAIN_AT = (15.0, 0.0, 10.0)
Fountain = None
FountainJoined = 0


def MakeFountain():
    # A point spray pulled down by gravity, bouncing off a plane at its own height.
    global Fountain
    spray = gamemodule.Spray_CreateNew()
    spray.CreateInnerData()
    spray.SetEmitterType(1)
    spray.SetAmount(800)
    spray.SetBirthRate(200)
    spray.SetMaxTTL(3.0)
    spray.SetStartSpeed(7.0)
    spray.SetStartSize(0.8)
    spray.SetEndSize(0.35)
    spray.SetNumFrames(4)
    spray.SetRotationAngle(90.0)
    spray.SetTextureByName("fountain")
    spray.ResetModulationLevel()
    spray.SetModulationLevel(0, 1.0, 1.0, 1.0, 1.0, 0.0)
    spray.SetModulationLevel(1, 0.45, 0.75, 1.0, 1.0, 0.35)
    spray.AddModulationLevel(0.0, 0.05, 0.2, 1.0, 0.65)
    spray.CorrectModulationLevelTimes()
    gravity = gamemodule.SprayModGravity_CreateNew()
    gravity.CreateInnerData()
    gravity.SetGravityVector(0.0, -9.8, 0.0)
    spray.AddModifier(gravity)
    ground = gamemodule.SprayModDeflector_CreateNew()
    ground.CreateInnerData()
    plane = ground.AddPlane(0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0)
    ground.SetAtten(plane, 0.45)
    ground.SetSliding(plane, 0.5)
    spray.AddModifier(ground)
    spray.SetPos(FOUNTAIN_AT[0], FOUNTAIN_AT[1], FOUNTAIN_AT[2])
    spray.SetName("the fountain")  # what a right click on its drops answers
    Fountain = spray


def JoinFountain():
    global FountainJoined
    if FountainJoined or Scene is None or Fountain is None:
        return
    if Scene.AddGraphObjectBase(Fountain):
        FountainJoined = 1
        Note("the fountain joined the scene")


def JoinLights():
    # A scene takes plain objects only once it has its landscape (the meshes' filing makes it).
    global LightsJoined
    if LightsJoined or Scene is None:
        return
    if all(Scene.AddGraphObjectBase(light) for light in Lights):
        LightsJoined = 1
        Note("the lights joined the scene")


def MoveLights(seconds):
    global LightAngle
    if not Lights:
        return
    LightAngle = LightAngle + ORBIT_SPEED * seconds
    x = ORBIT_CENTRE[0] + ORBIT_RADIUS * math.cos(LightAngle)
    z = ORBIT_CENTRE[2] + ORBIT_RADIUS * math.sin(LightAngle)
    Lights[0].SetPosition(x, ORBIT_CENTRE[1], z)


# The text panel: laid out in its width, its reference in palette gold; a
# clicked reference turns green. Span colours are modulated by the text colour,
# and the palette is made for the parchment text colour 217, 186, 143.
PANEL_TEXT = ("Wyrm Harbour demo. The arrows move the camera, Q and E turn it, "
              "M switches the music. Click ^F4,%d:this reference^FF to hear from the panel." % PANEL_REFERENCE)


def ShowPanel():
    # A framed panel and, one layer above it, the text laid out inside the frame.
    global Panel
    font = gamemodule.LoadFont("wh_tahoma11")
    material = gamemodule.LoadMaterial("demo_panel")
    if not font or not material:
        return
    frame = gamemodule.Billboard_CreateNew()
    frame.CreateInnerData()
    frame.Set(PANEL_RECT[0], PANEL_RECT[1], 100, PANEL_RECT[2], PANEL_RECT[3])
    frame.SetMaterial(material)
    Panel = gamemodule.Billboard_CreateNew()
    Panel.CreateInnerData()
    Panel.Set(30.0, 680.0, 101, 392.0, 64.0)
    Panel.SetFont(font, 0)
    Panel.SetTextRowSpacing(2)
    Panel.SetTextColor(217.5 / 255.0, 186.5 / 255.0, 143.5 / 255.0, 1.0)
    Panel.SetText(PANEL_TEXT)
    Panel.SetTextAlignment(0)
    Panel.EnableRef(-1, 1, 0xff808080)
    Scene.AddBillboard(frame)
    Scene.AddBillboard(Panel)
    Overlays.extend([frame, Panel])
    Note("panel shown")


# Order keys: the terrain's batches and the meshes filed with it draw at 10 to
# 19 and the ring at 25. The shield and the sprite are blended and leave the
# depth alone, so they come after all of these (under key 0 the terrain drawn
# next would paint over them); the fountain's drops follow at 30.
SHIELD_PRIORITY = 26
SPRITE_PRIORITY = 27


def MakeEffects():
    global Effects
    sprite = gamemodule.Billboard3D_CreateNew()
    sprite.CreateInnerData()
    sprite.SetMaterialByName("demo_sprite")
    sprite.SetSize(2.5, 2.5)
    sprite.SetColor(1.0, 0.9, 0.6, 1.0)
    sprite.SetPos(15.0, 4.5, 15.0)
    sprite.SetPriority(SPRITE_PRIORITY)
    shield = gamemodule.DomainShield_CreateNew()
    shield.CreateInnerData()
    shield.SetMaterial(gamemodule.LoadMaterial("demo_shield"))
    shield.SetCenter(15.0, 0.0, 15.0)
    shield.SetRadius(2.5)
    shield.SetSubdivLevel(24)
    shield.Build()
    shield.SetPriority(SHIELD_PRIORITY)
    # The selection ring: a decal on the terrain, drawn after the terrain's own
    # batches (their order keys are 10 to 19).
    ring = gamemodule.PlanarProjTexture_CreateNew()
    ring.CreateInnerData()
    ring.SetTexture("ring.bmp")
    ring.SetColor(1.0, 1.0, 1.0, 1.0)
    ring.SetPriority(25)
    Effects = [sprite, shield, ring]
    FollowFigure()


RING_SIZE = 3.0


def FollowFigure():
    # The ring's rectangle stays centred under the figure.
    if not Figure or len(Effects) < 3:
        return
    position = Figure.GetPosition()
    if position == 0:
        return
    Effects[2].SetRect(position[0] - RING_SIZE / 2, position[2] - RING_SIZE / 2, RING_SIZE, RING_SIZE)


def JoinEffects():
    # Like the lights, they wait for the landscape that filing the meshes makes.
    global EffectsJoined
    if EffectsJoined or Scene is None or not Effects:
        return
    if all(Scene.AddGraphObjectBase(effect) for effect in Effects):
        EffectsJoined = 1
        Note("the sprite, the shield and the ring joined the scene")


def OnHaltGame(*args):
    # A scene lives until its script deletes it: the current one goes now, with
    # its objects, units and billboards; what the modules' globals still hold
    # the engine lets go before it reports what is left.
    global Selected, Scene, Walker
    Selected = []
    Walker = None
    del Meshes[:]
    if Ambient:
        Ambient.DeleteInnerData()
    import guard
    guard.Forget()
    if Scene is not None:
        Scene.DeleteInnerData()
        Scene = None
    Note("the game ends")


def OnKeyDown(*args):
    # Key presses carry the key only to a filter; the key table tells which one it is.
    if gamemodule.IsKeyPressed(VK_ESCAPE):
        gamemodule.HaltGame()
        return
    if gamemodule.IsKeyPressed(VK_L):
        OpenLobby()
        return
    if gamemodule.IsKeyPressed(VK_M):
        global MusicOn
        MusicOn = 1 - MusicOn
        gamemodule.s_music(MusicOn)
        Note("music " + ("on" if MusicOn else "off"))
        return
    if gamemodule.IsKeyPressed(VK_B):
        ToggleBolt()
        return
    if gamemodule.IsKeyPressed(VK_G):
        import guard
        Note("guards: " + guard.Attention())
        return
    if gamemodule.IsKeyPressed(VK_V) and Cycling:
        Cycling.SetAnimationChain(4)
        Note("chain pushed")
        return
    if gamemodule.IsKeyPressed(VK_C):
        global CellsShown
        CellsShown = 1 - CellsShown
        gamemodule.r_cells(CellsShown)
        Note("light grid " + ("on" if CellsShown else "off"))
        return
    if gamemodule.IsKeyPressed(VK_N):
        global NodesMapShown
        NodesMapShown = 1 - NodesMapShown
        gamemodule.r_nodesmap(NodesMapShown)
        Note("nodes map " + ("on" if NodesMapShown else "off"))
        return
    if gamemodule.IsKeyPressed(VK_S):
        global ShadowsOn
        ShadowsOn = 1 - ShadowsOn
        gamemodule.r_shadows(ShadowsOn)
        Note("shadows " + ("on" if ShadowsOn else "off"))
        return
    if gamemodule.IsKeyPressed(VK_D):
        global DebugShown
        DebugShown = 1 - DebugShown
        gamemodule.r_debug(DebugShown)
        Note("statistics " + ("on" if DebugShown else "off"))
        return
    if gamemodule.IsKeyPressed(VK_P):
        global PathsShown
        PathsShown = 1 - PathsShown
        gamemodule.r_paths(PathsShown)
        Note("paths " + ("on" if PathsShown else "off"))
        return
    if gamemodule.IsKeyPressed(VK_T):
        ShowMiniMap()
        return
    if gamemodule.IsKeyPressed(VK_R):
        ShowRandomMap()
        return
    if gamemodule.IsKeyPressed(VK_F5):
        SaveGame()
        return
    if gamemodule.IsKeyPressed(VK_F9):
        LoadGame()
        return
    if gamemodule.IsKeyPressed(VK_I):
        global LightsShown
        LightsShown = 1 - LightsShown
        gamemodule.r_lights(LightsShown)
        Note("light gizmos " + ("on" if LightsShown else "off"))
        return
    # The camera's keys and the others the demo does not use say nothing, unless
    # cfg_player.py asks for it (REPORT_KEYS = 1).
    if ReportKeys():
        Note("key pressed")


def ReportKeys():
    try:
        import cfg_player
    except ImportError:
        return 0
    return getattr(cfg_player, "REPORT_KEYS", 0)


# While the lobby is shown, the frame messages go to its console, not to these
# handlers: the figure would walk on without being turned and leave the map.
# The game is paused until they come back (the lobby closed).
LobbyPaused = 0


def OpenLobby():
    global LobbyPaused
    shown = gamemodule.ShowNetworkDialog()
    Note("lobby: %d" % shown)
    if shown and not gamemodule.GamePaused():
        gamemodule.PauseGame(1)
        LobbyPaused = 1


def ResumeAfterLobby():
    global LobbyPaused
    if LobbyPaused:
        LobbyPaused = 0
        gamemodule.PauseGame(0)


def OnPlayerReady(id, character):
    Note("player %d is ready with %s" % (id, character))


def OnStartGame(*args):
    # Every player of a LAN game plays the demo map: a side on a coast goes back to it.
    if MapName != "demo":
        ShowDemoMap()
    Note("the game plays map " + MapName)
    import overlandcharacters
    for key in sorted(overlandcharacters.Players):
        holder = overlandcharacters.Players[key].NetworkClient
        if holder is None:
            Note("%s: nobody" % key)
        elif holder == 1:
            Note("%s: a player of another machine" % key)
        else:
            Note("%s: a player of this machine" % key)
    # The local character is chosen now: its side decides what the fog of war hides.
    client = gamemodule.GetClientInterface()
    if client:
        client.SetGroupInvalid()
        gamemodule.r_fogofwar(1)
        Note("fog of war on")


# The screen rectangles (x, y, width, height) of the panel's frame and of the
# minimap: a click there is the overlay's, never an order for the ground behind.
PANEL_RECT = (16.0, 668.0, 420.0, 84.0)
MINIMAP_RECT = (784.0, 528.0, 224.0, 224.0)


def Inside(rect, x, y):
    return rect[0] <= x < rect[0] + rect[2] and rect[1] <= y < rect[1] + rect[3]


def OverlayAt(x, y):
    if Panel and Inside(PANEL_RECT, x, y):
        return "the panel"
    if MiniMap and MiniMap.GetVisible() and Inside(MINIMAP_RECT, x, y):
        return "the minimap"
    return None


def OnClick(x, y, flags):
    global PressedAt, PickedNow
    Note("click at %d, %d" % (x, y))
    reference = Panel.CheckRefInPoint(x, y) if Panel else -1
    overlay = OverlayAt(x, y)
    if reference != -1:
        Panel.HighlightRef(reference, 0xff40ff40)
        Note("panel reference %d clicked" % reference)
    elif overlay is not None:
        Note("click on " + overlay)
    elif Scene is not None:
        # A unit under the mouse answers at once; the release decides between a
        # walk order and a rectangle selection.
        PickedNow = 0
        Scene.PickObject(x, y)
        PressedAt = (x, y, PickedNow)
    if Click:
        # Left edge of the 1024-wide screen: left speaker; right edge: right speaker.
        Click.SetPan(int((x - 512) * 10000 / 512))
        Click.Play(0)


def Held(key):
    return 1.0 if gamemodule.IsKeyPressed(key) else 0.0


CAMERA_CLEARANCE = 3.0  # the lowest the eye goes above the ground under it


NO_HEIGHT = -1000.0      # the nodes map answers -10000 off the map


def GroundUnder(x, z):
    # Off the map (the demo's first camera stands on its edge) the nearest point
    # of the map counts.
    bounds = gamemodule.GetMapBounds()
    if bounds:
        x = min(max(x, bounds[0] + 0.5), bounds[1] - 0.5)
        z = min(max(z, bounds[2] + 0.5), bounds[3] - 0.5)
    ground = Scene.GetInterpolatedHeightInPos(x, z)
    return ground if ground and ground > NO_HEIGHT else 0.0


GROUND_REACH = 4.0       # how far around the eye the ground is looked at


def HeightAboveGround(camera):
    # Above the highest ground near the eye: the near plane lies a little in
    # front of it, and a slope there would cut the view.
    eye = camera.GetPos()
    if not eye:
        return 0.0
    highest = max(GroundUnder(eye[0] + dx, eye[2] + dz)
                  for dx in (-GROUND_REACH, 0.0, GROUND_REACH) for dz in (-GROUND_REACH, 0.0, GROUND_REACH))
    return eye[1] - highest


def MoveCamera(seconds):
    if Scene is None:
        return
    camera = Scene.GetCamera()
    if camera == 0:
        return
    slide = SLIDE_SPEED * seconds
    across = (Held(VK_LEFT) - Held(VK_RIGHT)) * slide
    along = (Held(VK_UP) - Held(VK_DOWN)) * slide
    if across != 0.0 or along != 0.0:
        camera.MoveAlignedXZ(across, 0.0, along)
    climb = (Held(VK_NEXT) - Held(VK_PRIOR)) * CLIMB_SPEED * seconds
    if climb > 0.0:
        # Page Down lowers the eye (MoveY moves the world up), never below the ground.
        climb = min(climb, max(0.0, HeightAboveGround(camera) - CAMERA_CLEARANCE))
    if climb != 0.0:
        camera.MoveY(climb)
    turn = (Held(VK_Q) - Held(VK_E)) * TURN_SPEED * seconds
    if turn != 0.0:
        camera.RotateAroundY(turn)
    camera.GetDirectionAngle()  # the heading the statistics overlay shows


def OnFrame(seconds):
    global Frames, AmbientTime
    Frames = Frames + 1
    ResumeAfterLobby()
    MoveCamera(seconds)
    JoinLights()
    JoinEffects()
    JoinFountain()
    MoveLights(seconds)
    TurnMeshes(seconds)
    TurnFigure(seconds)
    FollowFigure()
    AmbientTime = AmbientTime + seconds
    if Ambient and AmbientTime > 4.0:
        AmbientTime = 0.0
        Ambient.Play(0)


def Note(text):
    print("wyrmharbour: " + text, flush=True)


def Log(text):
    # The engine's log (PythonLogFile in the user folder) is the scripts' stderr.
    sys.stderr.write("wyrmharbour: " + text + "\n")
    sys.stderr.flush()


def Initialize():
    table = gamemodule.GetResourceTable()
    table.AddFromTextFile("data/resources.idx")
    table.AddFromTextFile("data/Fonts/fonts.idx")

    gamemodule.RegisterMessageType(g.GT_KEYBOARD, None)
    gamemodule.AddMessageHandler(g.GT_KEYBOARD, g.KM_KEYDOWN, OnKeyDown, None)
    gamemodule.RegisterMessageType(g.WT_MOUSE, None)
    gamemodule.AddMessageHandler(g.WT_MOUSE, g.WMO_LBDOWN, OnClick, None)
    gamemodule.AddMessageHandler(g.WT_MOUSE, g.WMO_LBUP, OnRelease, None)
    gamemodule.AddMessageHandler(g.WT_MOUSE, g.WMO_RBDOWN, OnRightClick, None)
    gamemodule.RegisterMessageType(g.GT_MOUSEMOVE, None)
    gamemodule.AddMessageHandler(g.GT_MOUSEMOVE, g.MM_MOVE, OnMouseMove, None)
    gamemodule.RegisterMessageType(g.GT_GENERAL, None)
    gamemodule.AddMessageHandler(g.GT_GENERAL, g.GM_INITGAME, OnInitGame, None)
    gamemodule.AddMessageHandler(g.GT_GENERAL, g.GM_HALTGAME, OnHaltGame, None)
    gamemodule.AddMessageHandler(g.GT_GENERAL, g.GM_STARTGAME, OnStartGame, None)
    gamemodule.AddMessageHandler(g.GT_GENERAL, g.GM_PICKED, OnPicked, None)
    gamemodule.RegisterMessageType(g.GT_NETWORK, None)
    gamemodule.AddMessageHandler(g.GT_NETWORK, g.GM_PLAYER_READY, OnPlayerReady, None)
    gamemodule.RegisterMessageType(g.GT_FRAME, None)
    gamemodule.AddMessageHandler(g.GT_FRAME, g.GM_REALTIME, OnFrame, None)
    return 1


# Saves: F5 keeps the demo's state in the slot "demo1" (the map, the figure's
# position and the camera's eye), with a description for a load screen and a
# game file of its own; F9 loads them back.
SLOT = "demo1"
GAME_FILE = "demo_notes.txt"  # in the user folder, copied into the slot and back


def UserFolder():
    # The engine's log (the scripts' stderr) lies in the user folder.
    try:
        return os.path.dirname(os.readlink("/proc/self/fd/%d" % sys.stderr.fileno()))
    except (OSError, ValueError, AttributeError):
        return None


def SaveGame():
    if Scene is None or not Figure:
        Note("nothing to save")
        return
    figure = list(Figure.GetPos())
    eye = Scene.GetCamera().GetPos()
    state = {"map": MapName, "figure": figure, "eye": list(eye) if eye else None}
    description = "%s, figure at %.1f, %.1f, %s" % (MapName, figure[0], figure[2], time.strftime("%Y-%m-%d %H:%M:%S"))
    folder = UserFolder()
    if folder:
        with open(os.path.join(folder, GAME_FILE), "w") as notes:
            notes.write(description + "\n")
    archive = gamemodule.Archive_CreateNew()
    archive.CreateInnerData()
    saved = archive.SSProc(SLOT) and archive.SavePyObject(state) and archive.SaveSlotDesc(SLOT, description)
    if saved and folder:
        archive.CopyGameFiles(SLOT, [GAME_FILE], 1)
    error = archive.GetErrorString()
    saved = archive.DeleteInnerData() and saved  # the save is complete once its archive is gone
    if saved:
        Note("saved slot %s: %s" % (SLOT, description))
    else:
        Note("save failed: %s" % error)


def LoadGame():
    global RandomMapNumber
    archive = gamemodule.Archive_CreateNew()
    archive.CreateInnerData()
    if not archive.SLProc(SLOT):
        Note("no save in slot %s: %s" % (SLOT, archive.GetErrorString()))
        archive.DeleteInnerData()
        return
    state = archive.LoadPyObject()
    description = archive.LoadSlotDesc(SLOT)
    archive.CopyGameFiles(SLOT, [GAME_FILE], 0)
    archive.DeleteInnerData()
    if not isinstance(state, dict) or not isinstance(state.get("map"), str):
        Note("slot %s holds no demo save" % SLOT)
        return
    name = state["map"]
    if name != MapName:
        if name == "demo":
            ShowDemoMap()
        elif name.startswith("coast_") and name[6:].isdigit():
            RandomMapNumber = max(RandomMapNumber, int(name[6:]))  # R goes on after it
            ShowCoast(int(name[6:]))
    if MapName != name:
        Note("slot %s: map %s not loaded" % (SLOT, name))
        return
    figure = state.get("figure")
    if Figure and isinstance(figure, list) and len(figure) == 3:
        Figure.SetPos(float(figure[0]), float(figure[1]), float(figure[2]))
    eye = state.get("eye")
    if isinstance(eye, list) and len(eye) == 3:
        Scene.GetCamera().SetPos(float(eye[0]), float(eye[1]), float(eye[2]))
    Note("loaded slot %s: %s" % (SLOT, description))
