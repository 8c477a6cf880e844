// The fade plane: a pre-transformed full-screen plane in g_cMaterial, blended
// over the frame by the colour's alpha.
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
