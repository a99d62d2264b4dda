# The demo's stone slab: pale stone that takes the shadows falling on it and casts none.
Passability = 0


def InitMaterial(Mtl):
    Mtl.SetRecieveShadows(1)
    Mtl.SetCastShadows(0)
    p = Mtl.GetPass(0)
    p.AddTexture("white.bmp")
    p.SetColorGenSetRGBA(0.78, 0.74, 0.66, 1.0)
