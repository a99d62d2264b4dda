# The demo's camera-facing sprite: a soft glow added to what lies behind it.
Passability = 0


def InitMaterial(Mtl):
    p = Mtl.GetPass(0)
    p.AddTexture("glow.bmp")
    p.SetBlendFunc(2)
    p.SetDepthMask(0)
    p.SetCullFace(0)
    Mtl.SetRecieveLighting(0)
