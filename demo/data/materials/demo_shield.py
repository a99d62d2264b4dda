# The demo's dome shield: bands of blue, half transparent and added to the
# scene, seen from both sides.
Passability = 0


def InitMaterial(Mtl):
    p = Mtl.GetPass(0)
    p.AddTexture("shield.bmp")
    p.SetColorGenSetRGBA(0.5, 0.8, 1.0, 0.45)
    p.SetBlendFunc(2)
    p.SetDepthMask(0)
    p.SetCullFace(0)
