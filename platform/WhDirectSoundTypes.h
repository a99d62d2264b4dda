// Constants and records of the sound device: DirectSound's names and values, so
// that code written against DirectSound reads and behaves the same here.
#pragma once

#include "platform/WhEvent.h"
#include "platform/WhHResult.h"
#include "platform/WhTypes.h"

// Results.
constexpr HRESULT DS_OK = 0;
constexpr HRESULT DS_NO_VIRTUALIZATION = WhMakeHResult(0x0878000Au); // success: a plain stereo algorithm replaced the one asked for
constexpr HRESULT DSERR_ALLOCATED = WhMakeHResult(0x8878000Au);
constexpr HRESULT DSERR_CONTROLUNAVAIL = WhMakeHResult(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDPARAM = WhMakeHResult(0x80070057u);
constexpr HRESULT DSERR_INVALIDCALL = WhMakeHResult(0x88780032u);
constexpr HRESULT DSERR_GENERIC = WhMakeHResult(0x80004005u);
constexpr HRESULT DSERR_PRIOLEVELNEEDED = WhMakeHResult(0x88780046u);
constexpr HRESULT DSERR_OUTOFMEMORY = WhMakeHResult(0x8007000Eu);
constexpr HRESULT DSERR_BADFORMAT = WhMakeHResult(0x88780064u);
constexpr HRESULT DSERR_UNSUPPORTED = WhMakeHResult(0x80004001u);
constexpr HRESULT DSERR_NODRIVER = WhMakeHResult(0x88780078u);
constexpr HRESULT DSERR_NOAGGREGATION = WhMakeHResult(0x80040110u);
constexpr HRESULT DSERR_UNINITIALIZED = WhMakeHResult(0x887800AAu);
constexpr HRESULT DSERR_NOINTERFACE = WhMakeHResult(0x80004002u);

// Cooperative levels.
constexpr DWORD DSSCL_NORMAL = 0x1;
constexpr DWORD DSSCL_PRIORITY = 0x2;
constexpr DWORD DSSCL_EXCLUSIVE = 0x3;
constexpr DWORD DSSCL_WRITEPRIMARY = 0x4;

// Buffer capabilities (DSBUFFERDESC::dwFlags).
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x00020000;

// Play, status and lock flags.
constexpr DWORD DSBPLAY_LOOPING = 0x1;
constexpr DWORD DSBSTATUS_PLAYING = 0x1;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x2;
constexpr DWORD DSBSTATUS_LOOPING = 0x4;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x1;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x2;

// Ranges of the buffer controls.
constexpr LONG DSBVOLUME_MIN = -10000; // hundredths of a decibel: silence
constexpr LONG DSBVOLUME_MAX = 0;      // full volume
constexpr LONG DSBPAN_LEFT = -10000;   // the right channel attenuated by 100 dB
constexpr LONG DSBPAN_CENTER = 0;
constexpr LONG DSBPAN_RIGHT = 10000;   // the left channel attenuated by 100 dB
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;
constexpr DWORD DSBNOTIFICATIONS_MAX = 100000;

// 3D settings.
constexpr DWORD DS3D_IMMEDIATE = 0x0;
constexpr DWORD DS3D_DEFERRED = 0x1;
constexpr DWORD DS3DMODE_NORMAL = 0x0;
constexpr DWORD DS3DMODE_HEADRELATIVE = 0x1;
constexpr DWORD DS3DMODE_DISABLE = 0x2;
constexpr float DS3D_DEFAULTMINDISTANCE = 1.0f;
constexpr float DS3D_DEFAULTMAXDISTANCE = 1000000000.0f;
constexpr float DS3D_MINROLLOFFFACTOR = 0.0f;
constexpr float DS3D_MAXROLLOFFFACTOR = 10.0f;
constexpr float DS3D_DEFAULTROLLOFFFACTOR = 1.0f;

// Sample formats.
constexpr WORD WAVE_FORMAT_PCM = 1;

// 3D algorithms a buffer may ask for; only the plain stereo one exists here.
enum WhDS3DAlgorithm : DWORD {
  DS3DALG_DEFAULT = 0,
  DS3DALG_NO_VIRTUALIZATION = 1,
  DS3DALG_HRTF_FULL = 2,
  DS3DALG_HRTF_LIGHT = 3,
};

// Interfaces a buffer may be asked for.
enum WhDSInterfaceId : DWORD {
  IID_IDirectSoundBuffer = 1,
  IID_IDirectSound3DBuffer = 2,
  IID_IDirectSound3DListener = 3,
  IID_IDirectSoundNotify = 4,
};

// PCM sample format.
struct WAVEFORMATEX {
  WORD wFormatTag = 0;
  WORD nChannels = 0;
  DWORD nSamplesPerSec = 0;
  DWORD nAvgBytesPerSec = 0;
  WORD nBlockAlign = 0;
  WORD wBitsPerSample = 0;
  WORD cbSize = 0;
};

// The description of a buffer to create. Code written for DirectSound gives its
// 32-bit size (36); the size of this record is accepted as well.
struct DSBUFFERDESC {
  DWORD dwSize = 0;
  DWORD dwFlags = 0;
  DWORD dwBufferBytes = 0;
  DWORD dwReserved = 0;
  WAVEFORMATEX* lpwfxFormat = nullptr;
  WhDS3DAlgorithm guid3DAlgorithm = DS3DALG_DEFAULT;
};
constexpr DWORD WH_DSBUFFERDESC_SIZE32 = 36;

// One position notification: the event is signalled when the play cursor passes the offset.
struct DSBPOSITIONNOTIFY {
  DWORD dwOffset = 0;
  HANDLE hEventNotify = nullptr;
};

struct D3DVECTOR {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};
