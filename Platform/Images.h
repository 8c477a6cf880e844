// D3DX image loading: textures and surfaces from DDS files.
//
// Read: uncompressed A8R8G8B8, X8R8G8B8, A8B8G8R8, X8B8G8R8, R8G8B8, L8 and
// R32F (as Direct3D's float code 114 or a DX10 header), and DXT1/3/5 (kept
// compressed; S3TC in OpenGL), with their mip chains. Pixels are converted to
// the destination format. A truncated or malformed file fails with
// D3DXERR_INVALIDDATA (and the reason on stderr), a missing one with
// D3DERR_NOTFOUND; nothing is read past the end of the data.
#pragma once

#include "Platform/Graphics.h"

#define D3DX_DEFAULT ((UINT)-1)
#define D3DX_DEFAULT_NONPOW2 ((UINT)-2)
#define D3DX_FROM_FILE ((UINT)-3)
#define D3DFMT_FROM_FILE ((D3DFORMAT)-3)

#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)

enum D3DXIMAGE_FILEFORMAT { D3DXIFF_DDS = 4 };

struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY {
    BYTE peRed, peGreen, peBlue, peFlags;
};

// width/height 0 or D3DX_DEFAULT(_NONPOW2): the file's size. mipLevels D3DX_FROM_FILE:
// the file's levels; 0 or D3DX_DEFAULT: a full chain, levels missing from the file
// made by averaging. format D3DFMT_UNKNOWN: the file's (R8G8B8 becomes X8R8G8B8).
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, LPCSTR file, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                     PALETTEENTRY* palette, IDirect3DTexture9** texture);

// Loads the file's top level (or `sourceRect` of it) into `destRect` of the surface
// (null: all of it), converting the format; a size difference is point-sampled.
HRESULT D3DXLoadSurfaceFromFileA(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                                 const RECT* destRect, LPCSTR file, const RECT* sourceRect, DWORD filter,
                                 D3DCOLOR colorKey, D3DXIMAGE_INFO* info);
