// Feedback motion blur: the previous frame (g_tImage, texel for pixel) drawn
// over the new one; its weight is the alpha below.
uniform sampler2D g_tImage { MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; }

pixelshader PS_Blur {
    in vec2 vTexCoord0;
    out vec4 colour;
    void main() { colour = vec4(texture(g_tImage, vTexCoord0).rgb, 0.6); }
}

technique MotionBlur {
    pass P0 {
        PixelShader = PS_Blur;
        AlphaBlendEnable = True;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        ZEnable = False;
        ZWriteEnable = False;
        CullMode = None;
    }
}
