// The scene's emitters: an ambient sound emitter of the sound code, attached to
// a scene object whose fog-of-war visibility mutes it. Install() makes these the
// emitters that ZGraphObjectBase::CreateSoundEx creates.
#pragma once

#include "audio/ZSound3DEx.h"
#include "audio/ZSoundOwner.h"
#include "scene/base/ZSoundEmitter.h"

class ZSceneSoundEmitter : public ZSoundEmitter, private ZSoundOwner {
public:
  ZSceneSoundEmitter() = default;
  ~ZSceneSoundEmitter() override;                 // stops the current sound, then the emitter goes (its script object is unbound)

  static void Install();                          // the scene objects' emitter factory
  static ZSoundEmitter* Create() { return new ZSceneSoundEmitter(); }

  ZPythonObject GetPyObject() override { return Emitter.GetPyObject(); }
  void SetOwner(ZGraphObjectBase* owner) override;
  bool IsPlaying() const override { return Emitter.IsPlaying(); }
  void SetPos(const ZVector3& position) override { Emitter.SetPos(position); }
  void Update(float seconds) override { Emitter.Update(seconds); }
  void Play(int flag) override { Emitter.Play(flag != 0); }
  void Stop() override { Emitter.Stop(); }

  ZSound3DEx& GetEmitter() { return Emitter; }

private:
  bool IsVisibleInFogOfWar() const override;      // the owner's; visible without one

  ZGraphObjectBase* Owner_p = nullptr;
  ZSound3DEx Emitter;
};
