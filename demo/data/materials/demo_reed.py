# The pale yellow green of the reeds on the random coast's models: the white texture tinted.
Passability = 0


def InitMaterial(Mtl):
    p = Mtl.GetPass(0)
    p.AddTexture("white.bmp")
    p.SetColorGenSetRGBA(0.6, 0.7, 0.3, 1.0)
