# The demo's text panel: its texture blended over the scene, drawn whatever lies
# below and leaving the depth alone.
Passability = 0


def InitMaterial(Mtl):
    p = Mtl.GetPass(0)
    p.AddTexture("panel.bmp")
    p.SetBlendFunc(6)
    p.SetDepthMask(0)
    p.SetDepthFunc(7)
    p.SetCullFace(0)
