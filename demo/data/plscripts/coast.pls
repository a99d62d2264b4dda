// The demo's random coast: a 96 x 96 island with a plateau in the middle,
// five respawns joined to it by roads, a hill, a bay and a ridge stamped from
// bitmaps, water around the shore, and the values of the generated map script.
// Lines end in CR LF; the name table, the bitmaps and the layer images are
// written at build time.

mapparms
{
  name coast
  size 96
  minheight -3.0
  maxheight 4.0
  smoothpasses 2
  texturesize 64
  lights 1
  ambientcolor 0.25 0.25 0.3
  filtermtx 0 0 0 0 0
            0 1 2 1 0
            0 2 4 2 0
            0 1 2 1 0
            0 0 0 0 0
}

domaincenter
{
  pos 48 48
  size 14
  base 1.5
}

schema
{
  textures
  {
    set grass data/plscripts/coast_grass.bmp
    set sand data/plscripts/coast_sand.bmp
    set rock data/plscripts/coast_rock.bmp
    setgs road data/plscripts/coast_road.bmp
    set water data/plscripts/coast_water.bmp
  }
  terrainmapping
  {
    tex sand  0.9 0.85 0.7 1   -10 0.8   0 30
    tex grass 0.5 0.7  0.3 1   0.8 3.5   0 35
    tex rock  0.6 0.6  0.6 1   -10 20   35 90
  }
  waterparms
  {
    texture water
    color 0.2 0.4 0.6 0.8
    mtl data/plscripts/coast_water_tpl
  }
  roadparms
  {
    texture road
    color 0.8 0.7 0.5 1
  }
}

// Four respawns spread around the centre, one placed by hand.
randrespawns
{
  numrespawns 4
  anglevariation 15
  mindist 28
  maxdist 34
  minsize 8
  maxsize 10
  minbase 1.5
  maxbase 2.5
  models 2 pine01 1 rock01 2
}

respawn
{
  pos 225 30     // angle in degrees, distance from the centre
  size 8
  base 2
  model "rock01"
}

mountain
{
  pos rand
  sizemin 12 12
  sizemax 18 18
  depthmin 3
  depthmax 5
  shape data/plscripts/coast_hill.bmp
}

lake
{
  pos 8 70
  sizemin 14 14
  sizemax 16 16
  depthmin 3
  depthmax 4
  shape data/plscripts/coast_bay.bmp
}

heightmap
{
  pos rand
  sizemin 16 8
  sizemax 20 10
  depthmin 2
  depthmax 2
  shape data/plscripts/coast_ridge.bmp
}

objects
{
  datapath data/plscripts
  nametbl coast.tt
  group
  {
    distmin 3
    distmax 6
    elevation 0.8 4
    slope 0 30
    layer 0
    set pine01 3 0.8 1.2 0 0
    set pine02 1 0.9 1.4 0 0
  }
  group
  {
    distmin 6
    distmax 12
    elevation -1 6
    slope 20 90
    set rock01 1 0.5 1.5 0 1
  }
  group
  {
    distmin 2
    distmax 4
    elevation -1 0
    layer 1
    set reed01 1 0.7 1.0 0 0
  }
}

lights
{
  light
  {
    name sun
    type dir
    dir -0.4 -1 -0.3
    color 1.0 0.95 0.85
    castshadows
  }
  light
  {
    name harbour
    type omni
    pos 48 6 48
    color 0.8 0.6 0.3
    range 30
    atten 1 0.05 0
    multiplier 1
  }
  light
  {
    name beacon
    type spot
    position 20 8 20
    direction 0 1 0
    theta 0.3
    phi 0.6
    falloff 1
    range infinite
  }
}

gameparms
{
  templatefile data/plscripts/coast_template.py
  kpe1 harbour 48 0 48
  ope 1 0 1
  magic blue green
  sundirection -0.4 -1 -0.3
  shadowcolor 0.3 0.3 0.35
  ambientmusicname coast_waves
  ambientvolume 0.6
  dynlightradius 12
  shieldcolor 0.5 0.7 1 0.6
  shieldcolor2 0.3 0.5 1 0.4
  multcolor 1 1 1 1
  shieldtex1 shield_a.bmp
  shieldtex2 shield_b.bmp
  solidgolemmtltexture golem_rock.bmp
  solidgolemmtlcolor 0.8 0.8 0.8 1
  liquidgolemmtltexture golem_water.bmp
  liquidgolemmtlcolor 0.4 0.6 1 0.7
}

fogparms
{
  mode linear
  start 40
  end 140
  density 0.01
  color 0.6 0.7 0.8 1
}
