# The demo's bolt: the white texture tinted pale blue, added over what is
# behind it, drawn from both sides (a ribbon faces the camera either way round).
Passability = 0


def InitMaterial(Mtl):
    p = Mtl.GetPass(0)
    p.AddTexture("white.bmp")
    p.SetColorGenSetRGBA(0.55, 0.75, 1.0, 1.0)
    p.SetCullFace(0)
