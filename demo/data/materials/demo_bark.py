# The dark brown of the pines' trunks on the random coast's models: the white texture tinted.
Passability = 0


def InitMaterial(Mtl):
    p = Mtl.GetPass(0)
    p.AddTexture("white.bmp")
    p.SetColorGenSetRGBA(0.35, 0.25, 0.15, 1.0)
