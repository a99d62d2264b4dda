# The fountain's particles: the four soft dots added onto what lies behind
# them, without writing depth, so that overlapping drops brighten each other.
Passability = 0


def InitMaterial(Mtl):
    p = Mtl.GetPass(0)
    p.AddTexture("softdot.bmp")
    p.SetBlendFunc(1)
    p.SetDepthMask(0)
