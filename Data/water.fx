// The water scene's effect: sky, poles, floor, the water surface and the light
// flares. Matrices are D3DX row-vector matrices: vec4(p, 1.0) * M.
uniform mat4 g_mWorld;
uniform mat4 g_mWVP;
uniform mat4 g_mRefract;
uniform mat4 g_mReflect;
uniform vec3 g_vEye;
uniform vec3 g_vLight = {0.0, 0.0, 1.0};
uniform vec3 g_vPLPos[3];
uniform vec4 g_cLight = {1.0, 1.0, 1.0, 1.0};
uniform vec4 g_cPLight;
uniform vec4 g_cAmbient;
uniform sampler2D g_tBump { MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; }
uniform sampler2D g_tDecal { MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; }
uniform sampler2D g_tRefract { MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; }
uniform sampler2D g_tReflect { MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; }

// Sky dome and flares: position and one texture coordinate.
vertexshader VS_Textured {
    in vec3 inPosition;
    in vec2 inTexCoord0;
    out vec2 vTexCoord0;
    void main()
    {
        gl_Position = vec4(inPosition, 1.0) * g_mWVP;
        vTexCoord0 = inTexCoord0;
    }
}

pixelshader PS_Sky {
    in vec2 vTexCoord0;
    out vec4 colour;
    void main() { colour = vec4(texture(g_tDecal, vTexCoord0).rgb, 1.0); }
}

pixelshader PS_Flare {
    in vec2 vTexCoord0;
    out vec4 colour;
    void main() { colour = texture(g_tDecal, vTexCoord0) * g_cLight; }
}

// The 56-byte model vertex: position, normal, tangent, binormal, uv.
vertexshader VS_Model {
    in vec3 inPosition;
    in vec3 inNormal;
    in vec3 inTexCoord0;
    in vec3 inTexCoord1;
    in vec2 inTexCoord2;
    out vec3 vPosition;
    out vec3 vNormal;
    out vec2 vTexCoord2;
    void main()
    {
        gl_Position = vec4(inPosition, 1.0) * g_mWVP;
        vPosition = (vec4(inPosition, 1.0) * g_mWorld).xyz;
        vNormal = inNormal;
        vTexCoord2 = inTexCoord2;
    }
}

pixelshader PS_Model {
    in vec3 vPosition;
    in vec3 vNormal;
    in vec2 vTexCoord2;
    out vec4 colour;
    void main()
    {
        vec3 n = normalize(vNormal);
        vec3 light = g_cAmbient.rgb + g_cLight.rgb * max(dot(n, normalize(g_vLight)), 0.0) * 2.0;
        for (int i = 0; i < 3; ++i) {
            vec3 toLight = g_vPLPos[i] - vPosition;
            light += g_cPLight.rgb * max(dot(n, normalize(toLight)), 0.0) * 40000.0 / dot(toLight, toLight);
        }
        colour = vec4(texture(g_tDecal, vTexCoord2).rgb * light, 1.0);
    }
}

// The floor quad: same vertex format, world space.
vertexshader VS_Floor {
    in vec3 inPosition;
    in vec3 inNormal;
    in vec2 inTexCoord2;
    out vec3 vNormal;
    out vec2 vTexCoord2;
    void main()
    {
        gl_Position = vec4(inPosition, 1.0) * g_mWVP;
        vNormal = inNormal;
        vTexCoord2 = inTexCoord2;
    }
}

pixelshader PS_Floor {
    in vec3 vNormal;
    in vec2 vTexCoord2;
    out vec4 colour;
    void main()
    {
        float d = max(dot(normalize(vNormal), normalize(g_vLight)), 0.0);
        colour = vec4(texture(g_tDecal, vTexCoord2).rgb * (0.3 + 0.7 * d), 1.0);
    }
}

// Water: reflection and refraction looked up projectively, bent by the bump map.
vertexshader VS_Water {
    in vec3 inPosition;
    in vec2 inTexCoord0;
    out vec4 vRefract;
    out vec4 vReflect;
    out vec2 vTexCoord0;
    out vec3 vToEye;
    void main()
    {
        vec4 p = vec4(inPosition, 1.0);
        gl_Position = p * g_mWVP;
        vRefract = p * g_mRefract;
        vReflect = p * g_mReflect;
        vTexCoord0 = inTexCoord0;
        vToEye = g_vEye - inPosition;
    }
}

pixelshader PS_Water {
    in vec4 vRefract;
    in vec4 vReflect;
    in vec2 vTexCoord0;
    in vec3 vToEye;
    out vec4 colour;
    void main()
    {
        vec3 n = texture(g_tBump, vTexCoord0).xyz * 2.0 - 1.0;
        vec2 offset = n.xy * 0.03;
        vec3 refracted = texture(g_tRefract, vRefract.xy / vRefract.w + offset).rgb;
        vec3 reflected = texture(g_tReflect, vReflect.xy / vReflect.w + offset).rgb;
        float fresnel = clamp(1.0 - abs(normalize(vToEye).z), 0.1, 0.9);
        colour = vec4(mix(refracted, reflected, fresnel), 1.0);
    }
}

// The sky is drawn first in every view and covers it: it resets the depth buffer
// (whose earlier contents are never cleared in the texture passes).
technique RenderSky {
    pass P0 { VertexShader = VS_Textured; PixelShader = PS_Sky; ZFunc = Always; CullMode = None; }
}
technique RenderModel {
    pass P0 { VertexShader = VS_Model; PixelShader = PS_Model; CullMode = None; }
}
technique RenderModel2 {
    pass P0 { VertexShader = VS_Model; PixelShader = PS_Model; CullMode = None; }
}
technique RenderFloor {
    pass P0 { VertexShader = VS_Floor; PixelShader = PS_Floor; CullMode = None; }
}
technique RenderWater {
    pass P0 { VertexShader = VS_Water; PixelShader = PS_Water; CullMode = None; }
}
technique RenderFlare {
    pass P0 {
        VertexShader = VS_Textured;
        PixelShader = PS_Flare;
        AlphaBlendEnable = True;
        SrcBlend = SrcAlpha;
        DestBlend = One;
        ZWriteEnable = False;
        CullMode = None;
    }
}
