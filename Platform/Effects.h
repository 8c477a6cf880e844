// D3DX-style effects over GLSL 3.30: parameters declared once, techniques made
// of passes with render states and shader entry points, sampler states for
// texture parameters. The file format is described in docs/effects.md.
//
// Every pass is compiled and linked when the effect is created (and drawn once
// off screen, so the driver's own code generation is done too); nothing
// compiles during the show. Parameter values are kept by the effect and only
// those that changed are uploaded before a draw. Matrices keep D3DX's
// row-vector convention: a shader writes `vec4(p, 1.0) * g_mWVP`.
#pragma once

#include "Platform/Graphics.h"
#include "Platform/Math.h"

// A technique or parameter; null when a name is not found. Handles may also be
// given as the name itself, as in D3DX.
using D3DXHANDLE = const char*;

class ID3DXBuffer : public RefCounted {
public:
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer);

struct D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
};
class ID3DXInclude;    // not offered: pass null
class ID3DXEffectPool; // not offered: pass null

// Begin flags
#define D3DXFX_DONOTSAVESTATE (1 << 0)

class ID3DXEffect : public RefCounted {
public:
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual D3DXHANDLE GetTechniqueByName(LPCSTR name) = 0;
    // `parent` must be null (parameters have no members).
    virtual D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) = 0;
    virtual HRESULT SetTechnique(D3DXHANDLE technique) = 0;
    virtual D3DXHANDLE GetCurrentTechnique() = 0;
    // flags 0 saves the render states the technique's passes set and restores
    // them at End; D3DXFX_DONOTSAVESTATE leaves them as the passes set them.
    virtual HRESULT Begin(UINT* passes, DWORD flags) = 0;
    virtual HRESULT BeginPass(UINT pass) = 0;
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;

    virtual HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) = 0;
    virtual HRESULT SetFloatArray(D3DXHANDLE parameter, const FLOAT* values, UINT count) = 0;
    virtual HRESULT SetFloat(D3DXHANDLE parameter, FLOAT value) = 0;
    virtual HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes) = 0;
    // Holds a reference to the texture until it is replaced or the effect goes.
    virtual HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT GetFloatArray(D3DXHANDLE parameter, FLOAT* values, UINT count) = 0;
};

// Reads, compiles and links an effect file. On failure `errors` (if given) receives
// the messages as text, each line starting with "file(line,column)"; null macros,
// include handler and pool are the only ones offered.
HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, LPCSTR file, const D3DXMACRO* defines,
                                  ID3DXInclude* include, DWORD flags, ID3DXEffectPool* pool, ID3DXEffect** effect,
                                  ID3DXBuffer** errors);
// The same from text in memory; `name` stands for the file in messages.
HRESULT D3DXCreateEffectFromText(IDirect3DDevice9* device, const char* text, LPCSTR name, ID3DXEffect** effect,
                                 ID3DXBuffer** errors);
