// The scene effect of scenes 1 and 2. Matrices are D3DX row-vector matrices:
// a point is transformed as vec4(p, 1.0) * M.
//
// RenderPlane (scene 1): position-and-normal geometry already in world space,
// lit by one directional light plus ambient, coloured by the material and
// blended over the frame by the material's alpha. Nothing tests or writes
// depth: the scene draws its translucent quads from the back to the front.
// Whatever flies through the room's walls (at 110) is cut away at them.
uniform mat4 g_mTIWorld;
uniform mat4 g_mWV;
uniform mat4 g_mWVP;
uniform vec3 g_vEye;
uniform vec3 g_vLight = {0.0, 0.0, 1.0};     // unit vector towards the light
uniform vec4 g_cMaterial = {1.0, 1.0, 1.0, 1.0};
uniform vec4 g_cLight = {1.0, 1.0, 1.0, 1.0};
uniform vec4 g_cAmbient;
uniform vec2 g_vFogConst = {0.0, 1.0};       // fog = x * distance + y
uniform sampler2D g_tDecal {
    MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
    AddressU = Wrap; AddressV = Wrap;
}

glsl {
    // Wrapped diffuse term: faces turned away from the light still show some
    // shape, so every wall and face of the translucent cubes reads apart.
    float Diffuse(vec3 n)
    {
        return clamp(dot(n, g_vLight) * 0.5 + 0.5, 0.0, 1.0);
    }

    // Highlight of the light seen from the eye; the surface counts from the
    // side the eye is on (panels and shards are seen from both sides).
    float Highlight(vec3 n, vec3 position)
    {
        vec3 toEye = normalize(g_vEye - position);
        if (dot(n, toEye) < 0.0) n = -n;
        vec3 halfway = normalize(toEye + g_vLight);
        return pow(max(dot(n, halfway), 0.0), 24.0);
    }

    vec3 Lit(vec3 normal)
    {
        return g_cAmbient.rgb + g_cLight.rgb * Diffuse(normalize(normal));
    }
}

// Lit per vertex: the quads are flat, and the frame is mostly overdraw of
// many translucent layers, so the pixel work is kept to a minimum.
vertexshader VS_Plane {
    in vec3 inPosition;
    in vec3 inNormal;
    out vec3 vColour;
    void main()
    {
        gl_Position = vec4(inPosition, 1.0) * g_mWVP;
        // The room's walls, as six clip planes: the pixel shader tests nothing.
        const float wall = 110.05;
        gl_ClipDistance[0] = wall - inPosition.x;
        gl_ClipDistance[1] = wall + inPosition.x;
        gl_ClipDistance[2] = wall - inPosition.y;
        gl_ClipDistance[3] = wall + inPosition.y;
        gl_ClipDistance[4] = wall - inPosition.z;
        gl_ClipDistance[5] = wall + inPosition.z;
        vec3 n = normalize(inNormal);
        vColour = g_cMaterial.rgb * (g_cAmbient.rgb + g_cLight.rgb * Diffuse(n))
                + g_cLight.rgb * (0.6 * Highlight(n, inPosition));
    }
}

pixelshader PS_Plane {
    in vec3 vColour;
    out vec4 colour;
    void main() { colour = vec4(vColour, g_cMaterial.a); }
}

// Models: normal turned with the world, fog from the distance to the eye.
vertexshader VS_Model {
    in vec3 inPosition;
    in vec3 inNormal;
    out vec3 vNormal;
    out float vFog;
    void main()
    {
        gl_Position = vec4(inPosition, 1.0) * g_mWVP;
        vNormal = (vec4(inNormal, 0.0) * g_mTIWorld).xyz;
        float distance = length((vec4(inPosition, 1.0) * g_mWV).xyz);
        vFog = clamp(g_vFogConst.x * distance + g_vFogConst.y, 0.0, 1.0);
    }
}

pixelshader PS_Model {
    in vec3 vNormal;
    in float vFog;
    out vec4 colour;
    void main() { colour = vec4(g_cMaterial.rgb * Lit(vNormal) * vFog, g_cMaterial.a); }
}

// Sprites: coloured, textured, added to the frame.
vertexshader VS_Flare {
    in vec3 inPosition;
    in vec4 inColor;
    in vec2 inTexCoord0;
    out vec4 vColor;
    out vec2 vTexCoord0;
    void main()
    {
        gl_Position = vec4(inPosition, 1.0) * g_mWVP;
        vColor = inColor;
        vTexCoord0 = inTexCoord0;
    }
}

pixelshader PS_Flare {
    in vec4 vColor;
    in vec2 vTexCoord0;
    out vec4 colour;
    void main() { colour = vColor * texture(g_tDecal, vTexCoord0); }
}

// Background: the pre-transformed grid, the sky texture at the material's alpha.
pixelshader PS_MorphBG {
    in vec2 vTexCoord0;
    out vec4 colour;
    void main() { colour = vec4(texture(g_tDecal, vTexCoord0).rgb, g_cMaterial.a); }
}

technique RenderPlane {
    pass P0 {
        VertexShader = VS_Plane;
        PixelShader = PS_Plane;
        AlphaBlendEnable = True;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        ZEnable = False;
        ZWriteEnable = False;
        CullMode = None;
        ClipPlaneEnable = 63;
    }
}

technique RenderCube {
    pass P0 {
        VertexShader = VS_Model;
        PixelShader = PS_Model;
        AlphaBlendEnable = True;
        SrcBlend = SrcAlpha;
        DestBlend = One;
        ZWriteEnable = False;
    }
}

technique RenderText {
    pass P0 { VertexShader = VS_Model; PixelShader = PS_Model; }
}

technique RenderFlare {
    pass P0 {
        VertexShader = VS_Flare;
        PixelShader = PS_Flare;
        AlphaBlendEnable = True;
        SrcBlend = SrcAlpha;
        DestBlend = One;
        ZWriteEnable = False;
        CullMode = None;
    }
}

technique RenderMorphBG {
    pass P0 {
        PixelShader = PS_MorphBG;
        AlphaBlendEnable = True;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        ZEnable = False;
        ZWriteEnable = False;
        CullMode = None;
    }
}
