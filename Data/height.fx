// Water simulation on 256x256 float height fields.
// Pass 0: one step of the damped wave equation from the two previous fields.
// Pass 1: the bump map of the new field: its normal, packed into 0..1.
uniform sampler2D g_tPrev1 { MinFilter = Point; MagFilter = Point; AddressU = Wrap; AddressV = Wrap; }
uniform sampler2D g_tPrev2 { MinFilter = Point; MagFilter = Point; AddressU = Wrap; AddressV = Wrap; }
uniform sampler2D g_tHeight { MinFilter = Point; MagFilter = Point; AddressU = Wrap; AddressV = Wrap; }

pixelshader PS_Step {
    in vec2 vTexCoord0;
    out vec4 colour;
    void main()
    {
        const float texel = 1.0 / 256.0;
        const float damping = 0.985;
        float around = texture(g_tPrev1, vTexCoord0 + vec2(texel, 0.0)).r
                     + texture(g_tPrev1, vTexCoord0 - vec2(texel, 0.0)).r
                     + texture(g_tPrev1, vTexCoord0 + vec2(0.0, texel)).r
                     + texture(g_tPrev1, vTexCoord0 - vec2(0.0, texel)).r;
        float h = (around * 0.5 - texture(g_tPrev2, vTexCoord0).r) * damping;
        colour = vec4(h, 0.0, 0.0, 1.0);
    }
}

pixelshader PS_Bump {
    in vec2 vTexCoord0;
    out vec4 colour;
    void main()
    {
        const float texel = 1.0 / 256.0;
        const float scale = 4.0;
        float dx = texture(g_tHeight, vTexCoord0 + vec2(texel, 0.0)).r - texture(g_tHeight, vTexCoord0 - vec2(texel, 0.0)).r;
        float dy = texture(g_tHeight, vTexCoord0 + vec2(0.0, texel)).r - texture(g_tHeight, vTexCoord0 - vec2(0.0, texel)).r;
        vec3 n = normalize(vec3(-dx * scale, -dy * scale, 1.0));
        colour = vec4(n * 0.5 + 0.5, 1.0);
    }
}

technique UpdateHeight {
    pass P0 { PixelShader = PS_Step; ZEnable = False; ZWriteEnable = False; CullMode = None; }
    pass P1 { PixelShader = PS_Bump; ZEnable = False; ZWriteEnable = False; CullMode = None; }
}
