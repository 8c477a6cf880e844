// Feedback motion blur: the previous final frame (g_tImage, one texel per
// pixel in the texture's top-left corner) laid over the new one. The weight
// below is how much of the old frame remains each frame; since the result is
// fed back, a moving edge leaves a trail that decays as 0.6, 0.36, 0.22...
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
