# The demo's selection rectangle: the white texture tinted gold, half
# transparent over the scene, drawn whatever lies below.
Passability = 0


def InitMaterial(Mtl):
    p = Mtl.GetPass(0)
    p.AddTexture("white.bmp")
    p.SetColorGenSetRGBA(1.0, 0.85, 0.3, 0.3)
    p.SetBlendFunc(6)
    p.SetDepthMask(0)
    p.SetDepthFunc(7)
    p.SetCullFace(0)
