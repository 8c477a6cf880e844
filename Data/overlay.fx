// The fade plane: a pre-transformed full-screen plane in the colour
// g_cMaterial, laid over the frame by the colour's alpha (alpha 0 leaves the
// frame as it is, alpha 1 replaces it with the colour).
uniform vec4 g_cMaterial;

pixelshader PS_Plane {
    out vec4 colour;
    void main() { colour = g_cMaterial; }
}

technique RenderPlane {
    pass P0 {
        PixelShader = PS_Plane;
        AlphaBlendEnable = True;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        ZEnable = False;
        ZWriteEnable = False;
        CullMode = None;
    }
}
