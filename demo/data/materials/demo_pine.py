# The deep green of the pines' needles on the random coast's models: the white texture tinted.
Passability = 0


def InitMaterial(Mtl):
    p = Mtl.GetPass(0)
    p.AddTexture("white.bmp")
    p.SetColorGenSetRGBA(0.15, 0.45, 0.2, 1.0)
