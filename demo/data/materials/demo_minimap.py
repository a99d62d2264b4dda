# The demo's minimap billboard: the panel's texture until the script gives it the
# minimap's, blended over the scene, drawn whatever lies below.
Passability = 0


def InitMaterial(Mtl):
    p = Mtl.GetPass(0)
    p.AddTexture("panel.bmp")
    p.SetBlendFunc(6)
    p.SetDepthMask(0)
    p.SetDepthFunc(7)
    p.SetCullFace(0)
