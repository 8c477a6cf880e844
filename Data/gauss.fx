// Glow: passes 0-3 blur the 256x256 copy of the frame horizontally and
// vertically with 16 taps (g_fWeight holds the weights at distances 1, 3, .., 15
// texels, each used on both sides); pass 4 adds the result over the frame,
// scaled by g_fPower.
uniform float g_fWeight[8];
uniform float g_fPower = 1.0;
uniform sampler2D g_tImage { MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; }

glsl {
    // Taps at d texels on either side of the centre.
    vec4 Blur(vec2 uv, vec2 step)
    {
        vec4 sum = vec4(0.0);
        for (int i = 0; i < 8; ++i) {
            float d = float(2 * i + 1);
            sum += g_fWeight[i] * (texture(g_tImage, uv + d * step) + texture(g_tImage, uv - d * step));
        }
        return sum;
    }
}

// The filter quad comes in clip space.
vertexshader VS_Filter {
    in vec3 inPosition;
    in vec2 inTexCoord0;
    out vec2 vTexCoord0;
    void main()
    {
        gl_Position = vec4(inPosition, 1.0);
        vTexCoord0 = inTexCoord0;
    }
}

pixelshader PS_Horizontal {
    in vec2 vTexCoord0;
    out vec4 colour;
    void main() { colour = Blur(vTexCoord0, vec2(1.0 / 256.0, 0.0)); }
}

pixelshader PS_Vertical {
    in vec2 vTexCoord0;
    out vec4 colour;
    void main() { colour = Blur(vTexCoord0, vec2(0.0, 1.0 / 256.0)); }
}

pixelshader PS_Composite {
    in vec2 vTexCoord0;
    out vec4 colour;
    void main() { colour = vec4(texture(g_tImage, vTexCoord0).rgb * g_fPower, 1.0); }
}

technique GaussFilter {
    pass P0 { VertexShader = VS_Filter; PixelShader = PS_Horizontal; ZEnable = False; ZWriteEnable = False; CullMode = None; }
    pass P1 { VertexShader = VS_Filter; PixelShader = PS_Vertical; ZEnable = False; ZWriteEnable = False; CullMode = None; }
    pass P2 { VertexShader = VS_Filter; PixelShader = PS_Horizontal; ZEnable = False; ZWriteEnable = False; CullMode = None; }
    pass P3 { VertexShader = VS_Filter; PixelShader = PS_Vertical; ZEnable = False; ZWriteEnable = False; CullMode = None; }
    pass P4 {
        PixelShader = PS_Composite;
        AlphaBlendEnable = True;
        SrcBlend = One;
        DestBlend = One;
        ZEnable = False;
        ZWriteEnable = False;
        CullMode = None;
    }
}
