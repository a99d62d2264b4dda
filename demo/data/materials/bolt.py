# The demo's bolt: the white texture tinted pale blue, drawn from both sides (a
# ribbon faces the camera either way round). Its points run along the figure's
# bones, inside the figure's own boxes: it is drawn whatever lies in front and
# leaves the depth alone, so that it shows over them.
Passability = 0


def InitMaterial(Mtl):
    p = Mtl.GetPass(0)
    p.AddTexture("white.bmp")
    p.SetColorGenSetRGBA(0.55, 0.75, 1.0, 1.0)
    p.SetDepthMask(0)
    p.SetDepthFunc(7)
    p.SetCullFace(0)
