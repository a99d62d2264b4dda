# The red of the demo meshes' pyramids: the white texture coloured red.
Passability = 0


def InitMaterial(Mtl):
    p = Mtl.GetPass(0)
    p.AddTexture("white.bmp")
    p.SetColorGenSetRGBA(0.85, 0.2, 0.15, 1.0)
