# The warm grey of the rocks on the random coast's models: the white texture tinted.
Passability = 0


def InitMaterial(Mtl):
    p = Mtl.GetPass(0)
    p.AddTexture("white.bmp")
    p.SetColorGenSetRGBA(0.55, 0.53, 0.5, 1.0)
