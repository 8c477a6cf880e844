// Effects: the parser of our effect files, program building, and the
// parameter store that uploads only what changed.
#include "Platform/Effects.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "Platform/GraphicsInternal.h"

namespace {

using namespace gfx;

// A heap byte buffer behind the ID3DXBuffer interface, backed by a std::vector that is zero-filled
// to the requested size. TextBuffer uses it to return error text and D3DXCreateBuffer uses it to
// return blank buffers.
class Buffer final : public ID3DXBuffer {
public:
    explicit Buffer(DWORD size) : data_(size, 0) {}
    void* GetBufferPointer() override { return data_.data(); }
    DWORD GetBufferSize() override { return DWORD(data_.size()); }

private:
    std::vector<char> data_;
};

// Copies the text together with its terminating NUL, so a reader that treats the pointer as a C
// string finds the end. For example, "ab" becomes a 3-byte buffer. Each call creates a new object
// for the caller.
ID3DXBuffer* TextBuffer(const std::string& text)
{
    auto* b = new Buffer(DWORD(text.size() + 1));
    std::memcpy(b->GetBufferPointer(), text.c_str(), text.size() + 1);
    return b;
}

// Compares lengths before comparing characters, so "Min" never matches "MinFilter". Each character
// goes through unsigned char before std::tolower, because passing a negative char value to
// std::tolower is undefined.
bool EqualNoCase(const std::string& a, const char* b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// The file's model

enum class ParamType { Float, Vec2, Vec3, Vec4, Mat4, Sampler };

// Sampler settings read from a sampler2D declaration. The defaults are point filtering, no
// mipmaps, wrap addressing and no anisotropy. Effect::Build turns these fields into a GL sampler
// object and combines the mip setting with minFilter there.
struct SamplerDesc {
    GLint minFilter = GL_NEAREST, magFilter = GL_NEAREST;
    int mip = 0; // 0 none, 1 point, 2 linear
    GLint wrapS = GL_REPEAT, wrapT = GL_REPEAT;
    float anisotropy = 1.0f;
};

// One uniform declared in the effect file. value holds Components(type) × count floats, so a vec3
// array of 4 holds 12 floats and a sampler holds none. The address of the element inside
// Model::params is the D3DXHANDLE handed to callers.
struct Param {
    std::string name;
    ParamType type = ParamType::Float;
    int count = 1;            // array length (1 for plain)
    std::vector<float> value; // components * count
    // Incremented by Store whenever the stored floats change. Link starts every Program::versions
    // entry at 0, so the first draw with each program uploads every parameter.
    unsigned version = 1;
    // Samplers
    SamplerDesc sampler;
    // Created in Effect::Build and deleted in the Effect destructor. The texture pointer holds a
    // reference that SetTexture and the destructor release.
    GLuint samplerObject = 0;
    Texture* texture = nullptr;
};

// The body of a named vertexshader or pixelshader declaration. line is the file line of the
// opening brace, emitted as #line so that compiler messages carry effect-file line numbers.
struct ShaderBlock {
    std::string name;
    bool vertex = false;
    std::string code;
    int line = 0;
};

// A linked GL program together with per-parameter tables. locations, versions and units are
// indexed in the same order as Model::params.
struct Program {
    GLuint name = 0;
    std::vector<GLint> locations;     // per parameter, -1 when unused
    std::vector<unsigned> versions;   // per parameter, version uploaded
    std::vector<GLint> units;         // per parameter, texture unit or -1
    GLint targetSize = -1;            // pre-transformed variant: the target's size
    // The target size last sent to the vantor_TargetSize uniform. PrepareDraw resends the uniform
    // only when the device's target dimensions differ from these values.
    UINT targetW = 0, targetH = 0;
    // Filled from the linked program's active attributes. WarmUpProgram builds a matching vertex
    // declaration from this list.
    std::vector<std::pair<GLuint, GLenum>> inputs; // active attributes: location, type
};

// One pass of a technique. states are applied in BeginPass. vs and ps index Model::blocks. When vs
// is -1, Build links only pixelOnly and leaves full.name at 0.
struct Pass {
    std::string name;
    int line = 0;
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
    int vs = -1, ps = -1; // shader blocks
    Program full;         // vertex + pixel shader
    Program pixelOnly;    // generated vertex stage for pre-transformed vertices + pixel shader
};

// The address of a Technique inside Model::techniques serves as its D3DXHANDLE.
struct Technique {
    std::string name;
    std::vector<Pass> passes;
};

// Everything parsed from one effect file. shared holds the single optional glsl block, which
// StageSource inserts into every stage ahead of that stage's own code.
struct Model {
    std::vector<Param> params;
    std::vector<ShaderBlock> blocks;
    std::string shared;
    int sharedLine = 0;
    std::vector<Technique> techniques;
};

// Returns the number of floats per array element. A sampler returns 0, so its value vector stays
// empty and the float setters reject it.
int Components(ParamType t)
{
    switch (t) {
    case ParamType::Float: return 1;
    case ParamType::Vec2: return 2;
    case ParamType::Vec3: return 3;
    case ParamType::Vec4: return 4;
    case ParamType::Mat4: return 16;
    case ParamType::Sampler: return 0;
    }
    return 0;
}

// Declarations uses this to write a GLSL uniform whose type matches what the parser accepted.
const char* GlslType(ParamType t)
{
    switch (t) {
    case ParamType::Float: return "float";
    case ParamType::Vec2: return "vec2";
    case ParamType::Vec3: return "vec3";
    case ParamType::Vec4: return "vec4";
    case ParamType::Mat4: return "mat4";
    case ParamType::Sampler: return "sampler2D";
    }
    return "float";
}

// ---------------------------------------------------------------------------
// Parser

class Parser {
public:
    // s_ is only a reference, so the text passed in must outlive the Parser. CreateEffect keeps
    // the text alive for the whole parse.
    Parser(const std::string& text, std::string file) : s_(text), file_(std::move(file)) {}

    // Reads top-level declarations in any order until the end of the text, then runs Resolve. Fail
    // throws a std::string on the first error, and this function catches it and returns false.
    // When that happens, errors holds the message and m may be only partly filled.
    bool Parse(Model& m)
    {
        try {
            while (true) {
                SkipSpace();
                if (pos_ >= s_.size()) break;
                // The line is captured before Identifier runs, so an unknown keyword is reported
                // on its own line even after leading comments.
                const int line = line_;
                const std::string word = Identifier("a declaration");
                if (word == "uniform")
                    ParseUniform(m);
                else if (word == "glsl")
                    ParseShared(m, line);
                else if (word == "vertexshader" || word == "pixelshader")
                    ParseShader(m, word == "vertexshader");
                else if (word == "technique")
                    ParseTechnique(m);
                else
                    Fail(line, "expected 'uniform', 'glsl', 'vertexshader', 'pixelshader' or 'technique', found '" +
                                   word + "'");
            }
            // Resolve runs only after the whole file has been read, because it checks properties
            // of the complete model.
            Resolve(m);
        } catch (const std::string&) {
            return false;
        }
        return true;
    }

    // Collects messages in the form "file(line): error: message". Fail throws on the first error,
    // so the string holds at most one message.
    std::string errors;

private:
    // Appends the message and throws the whole accumulated string. Every parse error therefore
    // unwinds straight back to Parse.
    [[noreturn]] void Fail(int line, const std::string& msg)
    {
        errors += file_ + "(" + std::to_string(line) + "): error: " + msg + "\n";
        throw errors;
    }

    void SkipSpace()
    {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
                while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
            } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
                // The opening line is recorded so that an unclosed comment is reported where it
                // begins, not at the end of the file.
                const int start = line_;
                pos_ += 2;
                while (pos_ + 1 < s_.size() && !(s_[pos_] == '*' && s_[pos_ + 1] == '/')) {
                    if (s_[pos_] == '\n') ++line_;
                    ++pos_;
                }
                if (pos_ + 1 >= s_.size()) Fail(start, "comment not closed");
                pos_ += 2;
            } else {
                break;
            }
        }
    }

    // Reads a run of letters, digits and underscores, so the run may start with a digit. An empty
    // run fails, naming either the end of file or the character found, together with what was
    // expected.
    std::string Identifier(const char* what)
    {
        SkipSpace();
        const std::size_t start = pos_;
        while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
        if (start == pos_) {
            if (pos_ >= s_.size()) Fail(line_, std::string("unexpected end of file, expected ") + what);
            Fail(line_, std::string("expected ") + what + ", found '" + s_[pos_] + "'");
        }
        return s_.substr(start, pos_ - start);
    }

    // Skips whitespace and comments, then tests the next character without consuming it. Callers
    // that accept the character advance pos_ themselves.
    bool Peek(char c)
    {
        SkipSpace();
        return pos_ < s_.size() && s_[pos_] == c;
    }

    void Expect(char c)
    {
        if (!Peek(c)) {
            if (pos_ >= s_.size()) Fail(line_, std::string("unexpected end of file, expected '") + c + "'");
            Fail(line_, std::string("expected '") + c + "', found '" + s_[pos_] + "'");
        }
        ++pos_;
    }

    // Parses with std::strtof from the current position, so a sign and an exponent are accepted.
    // One trailing f or F is also consumed, so "0.5f" yields 0.5 and leaves pos_ after the f.
    float Number()
    {
        SkipSpace();
        const char* begin = s_.c_str() + pos_;
        char* end = nullptr;
        const float v = std::strtof(begin, &end);
        if (end == begin) Fail(line_, "expected a number");
        pos_ += std::size_t(end - begin);
        if (pos_ < s_.size() && (s_[pos_] == 'f' || s_[pos_] == 'F')) ++pos_;
        return v;
    }

    // Raw GLSL up to the brace that closes the one just read.
    std::string Block(int& startLine)
    {
        // startLine is taken after the '{' is consumed, which is the line where the body's first
        // characters sit. This keeps the #line numbering exact.
        Expect('{');
        startLine = line_;
        const std::size_t start = pos_;
        const int openLine = line_;
        // Braces are counted so that nested GLSL braces stay in the body. For example, "{ if (a) {
        // } }" goes 1→2→1→0, and only the last brace closes the block. Braces inside comments are
        // skipped for counting, but the comments stay in the returned text.
        int depth = 1;
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '\n') {
                ++line_;
            } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
                while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
                // continue skips the shared ++pos_ at the bottom of the loop, leaving pos_ on the
                // newline so the next iteration counts it.
                continue;
            } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
                pos_ += 2;
                while (pos_ + 1 < s_.size() && !(s_[pos_] == '*' && s_[pos_ + 1] == '/')) {
                    if (s_[pos_] == '\n') ++line_;
                    ++pos_;
                }
                pos_ += 2;
                continue;
            } else if (c == '{') {
                ++depth;
            } else if (c == '}') {
                if (--depth == 0) {
                    // The returned code excludes both braces. pos_ then moves past the closing
                    // one.
                    std::string code = s_.substr(start, pos_ - start);
                    ++pos_;
                    return code;
                }
            }
            ++pos_;
        }
        Fail(openLine, "block not closed");
    }

    // Parses `uniform type name [N] = value;` or `= {v, ...};`, where both the array suffix and
    // the initializer are optional. A sampler2D instead takes `;` or a `{ State = value; ... }`
    // block with no semicolon after it.
    void ParseUniform(Model& m)
    {
        const int line = line_;
        Param p;
        const std::string type = Identifier("a type");
        if (type == "float") p.type = ParamType::Float;
        else if (type == "vec2") p.type = ParamType::Vec2;
        else if (type == "vec3") p.type = ParamType::Vec3;
        else if (type == "vec4") p.type = ParamType::Vec4;
        else if (type == "mat4") p.type = ParamType::Mat4;
        else if (type == "sampler2D") p.type = ParamType::Sampler;
        else Fail(line, "unknown parameter type '" + type + "' (float, vec2, vec3, vec4, mat4, sampler2D)");
        p.name = Identifier("a parameter name");
        // Names must be unique, because Declarations emits one GLSL uniform per parameter and
        // lookups by name return the first match.
        for (const Param& q : m.params)
            if (q.name == p.name) Fail(line, "parameter '" + p.name + "' declared twice");
        if (Peek('[')) {
            ++pos_;
            const float n = Number();
            // The length must be a whole number from 1 to 256. For example, [4] passes, while [0],
            // [2.5] and [300] fail.
            if (n < 1 || n > 256 || float(int(n)) != n) Fail(line_, "array length must be a whole number 1..256");
            p.count = int(n);
            Expect(']');
            if (p.type == ParamType::Sampler) Fail(line, "sampler arrays are not offered");
        }
        // For example, vec3 x[4] starts as 12 zeros.
        p.value.assign(std::size_t(Components(p.type)) * p.count, 0.0f);
        // Within each 16-float matrix, offsets 0, 5, 10 and 15 are the diagonal, so every array
        // element starts as the identity.
        if (p.type == ParamType::Mat4)
            for (int i = 0; i < p.count; ++i)
                for (int k = 0; k < 4; ++k) p.value[std::size_t(i) * 16 + k * 5] = 1.0f; // identity
        if (p.type == ParamType::Sampler) {
            if (Peek('{')) {
                ++pos_;
                while (!Peek('}')) ParseSamplerState(p.sampler);
                ++pos_;
            } else {
                Expect(';');
            }
        } else {
            if (Peek('=')) {
                ++pos_;
                std::vector<float> v;
                if (Peek('{')) {
                    ++pos_;
                    while (true) {
                        v.push_back(Number());
                        if (Peek(',')) {
                            ++pos_;
                            continue;
                        }
                        break;
                    }
                    Expect('}');
                } else {
                    v.push_back(Number());
                }
                // The count must match exactly. A float takes one bare number, a vec4 takes
                // {a,b,c,d}, and float[3] takes three numbers in braces. A bare number given to a
                // vec2 fails with "takes 2 initial values, not 1".
                if (v.size() != p.value.size())
                    Fail(line, "'" + p.name + "' takes " + std::to_string(p.value.size()) + " initial values, not " +
                                   std::to_string(v.size()));
                // The initial values replace the defaults while version stays 1. Programs start at
                // version 0, so these values are still uploaded at the first draw.
                p.value = v;
            }
            Expect(';');
        }
        m.params.push_back(std::move(p));
    }

    // Parses one `State = value;` line inside a sampler block. A value that starts with a digit
    // goes through Number and int, so "2.7" becomes "2". Anything else must be an identifier, and
    // state names and values are compared without regard to case.
    void ParseSamplerState(SamplerDesc& d)
    {
        const int line = line_;
        const std::string state = Identifier("a sampler state");
        Expect('=');
        SkipSpace();
        std::string value;
        if (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])))
            value = std::to_string(int(Number()));
        else
            value = Identifier("a value");
        Expect(';');
        // Maps point to 1, and both linear and anisotropic to 2. none, giving 0, is accepted only
        // where allowNone is true, which is the MipFilter case.
        auto filter = [&](bool allowNone) -> int {
            if (EqualNoCase(value, "point")) return 1;
            if (EqualNoCase(value, "linear") || EqualNoCase(value, "anisotropic")) return 2;
            if (allowNone && EqualNoCase(value, "none")) return 0;
            Fail(line, "unknown filter '" + value + "'");
        };
        auto address = [&]() -> GLint {
            if (EqualNoCase(value, "wrap")) return GL_REPEAT;
            if (EqualNoCase(value, "clamp")) return GL_CLAMP_TO_EDGE;
            if (EqualNoCase(value, "mirror")) return GL_MIRRORED_REPEAT;
            if (EqualNoCase(value, "border")) return GL_CLAMP_TO_BORDER;
            Fail(line, "unknown address mode '" + value + "'");
        };
        if (EqualNoCase(state, "MinFilter")) {
            // The min and mag filters keep only GL_LINEAR or GL_NEAREST here. Build combines the
            // min filter with MipFilter into the mipmapped GL filters.
            d.minFilter = filter(false) == 2 ? GL_LINEAR : GL_NEAREST;
            // An anisotropic MinFilter raises anisotropy to 4 unless it is already at least 2. The
            // result depends on order: a MaxAnisotropy line that comes later replaces the value,
            // and one of 2 or more given earlier is kept.
            if (EqualNoCase(value, "anisotropic") && d.anisotropy < 2) d.anisotropy = 4;
        } else if (EqualNoCase(state, "MagFilter")) {
            d.magFilter = filter(false) == 2 ? GL_LINEAR : GL_NEAREST;
        } else if (EqualNoCase(state, "MipFilter")) {
            d.mip = filter(true);
        } else if (EqualNoCase(state, "AddressU")) {
            d.wrapS = address();
        } else if (EqualNoCase(state, "AddressV")) {
            d.wrapT = address();
        } else if (EqualNoCase(state, "MaxAnisotropy")) {
            // std::atoi returns 0 for a non-numeric word. Build applies anisotropy only when it is
            // above 1.
            d.anisotropy = float(std::atoi(value.c_str()));
        } else {
            Fail(line, "unknown sampler state '" + state +
                           "' (MinFilter, MagFilter, MipFilter, AddressU, AddressV, MaxAnisotropy)");
        }
    }

    // Only one glsl block is accepted. line receives the body's line from Block, so the shared
    // code's messages also map back to the file.
    void ParseShared(Model& m, int)
    {
        int line = 0;
        std::string code = Block(line);
        if (!m.shared.empty()) Fail(line, "only one 'glsl' block is allowed");
        m.shared = code;
        m.sharedLine = line;
    }

    // Shader names must be unique across both kinds, because pass states find a block by name
    // alone. The kind is checked in ParsePassState.
    void ParseShader(Model& m, bool vertex)
    {
        ShaderBlock b;
        const int line = line_;
        b.vertex = vertex;
        b.name = Identifier("a shader name");
        for (const ShaderBlock& o : m.blocks)
            if (o.name == b.name) Fail(line, "shader '" + b.name + "' declared twice");
        b.code = Block(b.line);
        m.blocks.push_back(std::move(b));
    }

    // Parses `technique name { pass [name] { State = value; ... } ... }`. Technique names must be
    // unique, and a technique needs at least one pass.
    void ParseTechnique(Model& m)
    {
        Technique t;
        const int line = line_;
        t.name = Identifier("a technique name");
        for (const Technique& o : m.techniques)
            if (o.name == t.name) Fail(line, "technique '" + t.name + "' declared twice");
        Expect('{');
        while (!Peek('}')) {
            const int passLine = line_;
            const std::string word = Identifier("'pass'");
            if (word != "pass") Fail(passLine, "expected 'pass', found '" + word + "'");
            Pass p;
            p.line = passLine;
            // When the next character is '{', the pass has no name and p.name stays empty.
            if (!Peek('{')) p.name = Identifier("a pass name");
            Expect('{');
            while (!Peek('}')) ParsePassState(m, p);
            ++pos_;
            t.passes.push_back(std::move(p));
        }
        // This consumes the technique's closing brace, which the loop condition above only peeked
        // at.
        ++pos_;
        if (t.passes.empty()) Fail(line, "technique '" + t.name + "' has no pass");
        m.techniques.push_back(std::move(t));
    }

    // VertexShader and PixelShader lines select blocks by name, and every other line becomes a
    // render-state pair. Numeric values, including negative ones, go through Number and long, so
    // "-1" stays "-1" and "15.0" becomes "15".
    void ParsePassState(Model& m, Pass& p)
    {
        const int line = line_;
        const std::string state = Identifier("a pass state");
        Expect('=');
        SkipSpace();
        std::string value;
        if (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '-'))
            value = std::to_string(long(Number()));
        else
            value = Identifier("a value");
        Expect(';');
        if (EqualNoCase(state, "VertexShader") || EqualNoCase(state, "PixelShader")) {
            const bool vertex = EqualNoCase(state, "VertexShader");
            // The search covers only the blocks parsed so far, so a shader must appear above the
            // technique that uses it. When the same pass names a stage twice, the later line wins.
            for (std::size_t i = 0; i < m.blocks.size(); ++i) {
                if (m.blocks[i].name != value) continue;
                if (m.blocks[i].vertex != vertex)
                    Fail(line, "'" + value + "' is a " + (vertex ? "pixel" : "vertex") + " shader");
                (vertex ? p.vs : p.ps) = int(i);
                return;
            }
            Fail(line, "no shader named '" + value + "' (declare it before the technique)");
        }
        p.states.emplace_back(RenderState(line, state), StateValue(line, state, value));
    }

    // Looks up a fixed, case-insensitive table. Any state not listed fails with the name as
    // written.
    D3DRENDERSTATETYPE RenderState(int line, const std::string& name)
    {
        static const std::pair<const char*, D3DRENDERSTATETYPE> names[] = {
            {"ZEnable", D3DRS_ZENABLE},
            {"ZWriteEnable", D3DRS_ZWRITEENABLE},
            {"ZFunc", D3DRS_ZFUNC},
            {"AlphaBlendEnable", D3DRS_ALPHABLENDENABLE},
            {"SrcBlend", D3DRS_SRCBLEND},
            {"DestBlend", D3DRS_DESTBLEND},
            {"BlendOp", D3DRS_BLENDOP},
            {"CullMode", D3DRS_CULLMODE},
            {"ColorWriteEnable", D3DRS_COLORWRITEENABLE},
            {"ClipPlaneEnable", D3DRS_CLIPPLANEENABLE},
            {"FillMode", D3DRS_FILLMODE},
        };
        for (const auto& [n, s] : names)
            if (EqualNoCase(name, n)) return s;
        Fail(line, "unknown pass state '" + name + "'");
    }

    // Numeric text goes through std::stol and is cast to DWORD, so "-1" becomes 0xFFFFFFFF. Named
    // values come from one table shared by all states, so a name maps to the same number whichever
    // state it is given to.
    DWORD StateValue(int line, const std::string& state, const std::string& value)
    {
        if (!value.empty() && (std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-'))
            return DWORD(std::stol(value));
        static const std::pair<const char*, DWORD> values[] = {
            {"True", 1},
            {"False", 0},
            {"Zero", D3DBLEND_ZERO},
            {"One", D3DBLEND_ONE},
            {"SrcColor", D3DBLEND_SRCCOLOR},
            {"InvSrcColor", D3DBLEND_INVSRCCOLOR},
            {"SrcAlpha", D3DBLEND_SRCALPHA},
            {"InvSrcAlpha", D3DBLEND_INVSRCALPHA},
            {"DestAlpha", D3DBLEND_DESTALPHA},
            {"InvDestAlpha", D3DBLEND_INVDESTALPHA},
            {"DestColor", D3DBLEND_DESTCOLOR},
            {"InvDestColor", D3DBLEND_INVDESTCOLOR},
            {"Add", D3DBLENDOP_ADD},
            {"Subtract", D3DBLENDOP_SUBTRACT},
            {"RevSubtract", D3DBLENDOP_REVSUBTRACT},
            {"Min", D3DBLENDOP_MIN},
            {"Max", D3DBLENDOP_MAX},
            {"Never", D3DCMP_NEVER},
            {"Less", D3DCMP_LESS},
            {"Equal", D3DCMP_EQUAL},
            {"LessEqual", D3DCMP_LESSEQUAL},
            {"Greater", D3DCMP_GREATER},
            {"NotEqual", D3DCMP_NOTEQUAL},
            {"GreaterEqual", D3DCMP_GREATEREQUAL},
            {"Always", D3DCMP_ALWAYS},
            {"None", D3DCULL_NONE},
            {"CW", D3DCULL_CW},
            {"CCW", D3DCULL_CCW},
            {"Point", D3DFILL_POINT},
            {"Wireframe", D3DFILL_WIREFRAME},
            {"Solid", D3DFILL_SOLID},
        };
        for (const auto& [n, v] : values)
            if (EqualNoCase(value, n)) return v;
        Fail(line, "unknown value '" + value + "' for " + state);
    }

    // Checks the finished model: it needs at least one technique, and every pass needs a
    // PixelShader. Build indexes blocks by p.ps without testing it, and relies on this check.
    void Resolve(Model& m)
    {
        // At this point line_ is the last line of the file, which is where the missing-technique
        // error is reported.
        if (m.techniques.empty()) Fail(line_, "the effect has no technique");
        for (Technique& t : m.techniques)
            for (Pass& p : t.passes)
                if (p.ps < 0) Fail(p.line, "pass of technique '" + t.name + "' has no PixelShader");
    }

    const std::string& s_;
    std::string file_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

// ---------------------------------------------------------------------------
// Building programs

// Compiler messages "0:12(5): error: ..." become "file(12,5): error: ...".
std::string Relabel(const std::string& log, const std::string& file, const std::string& where)
{
    // Captures the line and column from a message start such as "0:12(5): " and drops the leading
    // source index. Because StageSource emits #line directives, the captured line is already a
    // file line. For example, "0:12(5): error: x" with file a.fx and where "pixel shader P"
    // becomes "a.fx(12,5): error: x [pixel shader P]".
    static const std::regex mesa(R"(^\d+:(\d+)\((\d+)\): )");
    std::istringstream in(log);
    std::string line, out;
    while (std::getline(in, line)) {
        // Blank log lines are dropped. Lines that do not match the pattern are kept whole,
        // prefixed by the file name and followed by the bracketed context.
        if (line.empty()) continue;
        std::smatch m;
        if (std::regex_search(line, m, mesa))
            out += file + "(" + m[1].str() + "," + m[2].str() + "): " + m.suffix().str() + " [" + where + "]\n";
        else
            out += file + ": " + line + " [" + where + "]\n";
    }
    return out;
}

// Starts every stage with #version 330 core and one uniform for each parameter, in declaration
// order, such as "uniform vec4 c[4];". Every stage gets all parameters. Those a stage does not use
// end up with location -1 after linking.
std::string Declarations(const Model& m)
{
    std::string d = "#version 330 core\n";
    for (const Param& p : m.params) {
        d += std::string("uniform ") + GlslType(p.type) + " " + p.name;
        if (p.count > 1) d += "[" + std::to_string(p.count) + "]";
        d += ";\n";
    }
    return d;
}

// Stage text is the declarations, then the shared block, then the stage body. Each of the last two
// is preceded by #line, so compiler lines match the file. Because the shared code comes first, its
// functions are visible to the stage body.
std::string StageSource(const Model& m, const ShaderBlock& b)
{
    std::string src = Declarations(m);
    if (!m.shared.empty()) src += "#line " + std::to_string(m.sharedLine) + "\n" + m.shared + "\n";
    src += "#line " + std::to_string(b.line) + "\n" + b.code + "\n";
    return src;
}

// The vertex stage of a pixel-shader-only pass: pixel coordinates of the target
// (pixel centres on whole numbers) to clip space, and the vertex's colour and
// texture coordinates handed to the pixel shader's inputs by name.
std::string PixelOnlyVertexSource(const std::string& pixelCode)
{
    // outs and assigns are built from the pixel code. The regex finds `in type name;` declarations
    // that start a statement, including any interpolation qualifiers. Each one becomes an `out`
    // with the same qualifiers, type and name, so linking pairs it with the pixel stage's input.
    std::string outs, assigns;
    static const std::regex input(
        R"((^|[;}\n])\s*((?:(?:flat|smooth|noperspective|centroid)\s+)*)in\s+(\w+)\s+(\w+)\s*;)");
    for (auto it = std::sregex_iterator(pixelCode.begin(), pixelCode.end(), input); it != std::sregex_iterator(); ++it) {
        const std::string qual = (*it)[2].str(), type = (*it)[3].str(), name = (*it)[4].str();
        outs += qual + "out " + type + " " + name + ";\n";
        std::string from = "vec4(0.0)";
        // vColor and vDiffuse take inColor, vSpecular takes inSpecular, and vTexCoordN with a
        // single digit N takes inTexCoordN. For example, vTexCoord3 reads inTexCoord3, while
        // vTexCoord10 is eleven characters long and gets vec4(0.0). A vec2 output takes the first
        // two components of its source.
        if (name == "vColor" || name == "vDiffuse") from = "inColor";
        else if (name == "vSpecular") from = "inSpecular";
        else if (name.rfind("vTexCoord", 0) == 0 && name.size() == 10 && std::isdigit(static_cast<unsigned char>(name[9])))
            from = "inTexCoord" + name.substr(9);
        // Any type containing "int", or starting with uvec or ivec, is given its zero constructor
        // instead of a value taken from a vertex input.
        const bool isInt = type.find("int") != std::string::npos || type.find("uvec") == 0 || type.find("ivec") == 0;
        assigns += "    " + name + " = " + (isInt ? type + "(0)" : type + "(" + from + ")") + ";\n";
    }
    std::string src = "#version 330 core\n"
                      "in vec4 inPosition;\nin vec4 inColor;\nin vec4 inSpecular;\n";
    // All eight texture-coordinate inputs are declared. Only the ones actually read become active
    // attributes, and Link's glGetActiveAttrib loop records only those.
    for (int i = 0; i < 8; ++i) src += "in vec4 inTexCoord" + std::to_string(i) + ";\n";
    // Maps pixel x to (x + 0.5) × 2 / width − 1 and flips y so that y = 0 is the top. For a width
    // of 800, x = 0 gives −0.99875, the centre of the first column. Multiplying by w = 1 /
    // inPosition.w gives back the same position after the divide while keeping perspective-correct
    // interpolation. A w of 0 counts as 1.
    src += "uniform vec2 vantor_TargetSize;\n" + outs +
           "void main()\n{\n"
           "    float w = inPosition.w != 0.0 ? 1.0 / inPosition.w : 1.0;\n"
           "    vec2 ndc = vec2((inPosition.x + 0.5) * 2.0 / vantor_TargetSize.x - 1.0,\n"
           "                    1.0 - (inPosition.y + 0.5) * 2.0 / vantor_TargetSize.y);\n"
           "    gl_Position = vec4(ndc * w, inPosition.z * w, w);\n" +
           assigns + "}\n";
    return src;
}

// Returns the shader name, or 0 on failure with log filled in and the shader deleted. The log
// buffer has at least one byte even when GL reports length 0, and copying through c_str drops the
// trailing NULs.
GLuint Compile(GLenum stage, const std::string& src, std::string& log)
{
    GLuint s = glCreateShader(stage);
    const char* text = src.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint n = 0;
        glGetShaderiv(s, GL_INFO_LOG_LENGTH, &n);
        std::string l(std::size_t(n > 0 ? n : 1), '\0');
        glGetShaderInfoLog(s, n, nullptr, l.data());
        log = l.c_str();
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Links the two stages with fixed attribute locations, then fills the per-parameter tables. The
// locations must be bound before glLinkProgram to take effect. They give every program the same
// input slots: locations 0 to 3 for the first four names, plus the named texture-coordinate,
// tangent and binormal slots.
bool Link(const Model& m, GLuint vs, GLuint ps, Program& out, std::string& log)
{
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, ps);
    static const char* names[] = {"inPosition", "inNormal", "inColor", "inSpecular"};
    for (GLuint i = 0; i < 4; ++i) glBindAttribLocation(p, i, names[i]);
    for (GLuint i = 0; i < 8; ++i)
        glBindAttribLocation(p, kAttrTexCoord0 + i, ("inTexCoord" + std::to_string(i)).c_str());
    glBindAttribLocation(p, kAttrTangent, "inTangent");
    glBindAttribLocation(p, kAttrBinormal, "inBinormal");
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint n = 0;
        glGetProgramiv(p, GL_INFO_LOG_LENGTH, &n);
        std::string l(std::size_t(n > 0 ? n : 1), '\0');
        glGetProgramInfoLog(p, n, nullptr, l.data());
        log = l.c_str();
        glDeleteProgram(p);
        return false;
    }
    // Detaching after a successful link leaves the linked program intact. Build can then delete
    // the shader objects once all passes are linked.
    glDetachShader(p, vs);
    glDetachShader(p, ps);
    out.name = p;
    out.locations.assign(m.params.size(), -1);
    out.versions.assign(m.params.size(), 0);
    out.units.assign(m.params.size(), -1);
    // The program is bound because glUniform1i writes to the current program. Build afterwards
    // resets both the device's record and GL's binding to 0.
    glUseProgram(p);
    // Texture units are assigned in parameter order, and only to samplers the program uses. For
    // example, with samplers A (unused), B and C, B gets unit 0 and C gets unit 1. Each program
    // therefore has its own numbering, and PrepareDraw reads it from units.
    GLint unit = 0;
    for (std::size_t i = 0; i < m.params.size(); ++i) {
        out.locations[i] = glGetUniformLocation(p, m.params[i].name.c_str());
        if (m.params[i].type == ParamType::Sampler && out.locations[i] >= 0) {
            out.units[i] = unit;
            glUniform1i(out.locations[i], unit++);
        }
    }
    out.targetSize = glGetUniformLocation(p, "vantor_TargetSize");
    GLint count = 0;
    glGetProgramiv(p, GL_ACTIVE_ATTRIBUTES, &count);
    // Only attributes with a location of 0 or more are recorded. Built-in inputs report -1 and are
    // left out.
    for (GLint i = 0; i < count; ++i) {
        char name[64];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(p, GLuint(i), sizeof name, nullptr, &size, &type, name);
        const GLint loc = glGetAttribLocation(p, name);
        if (loc >= 0) out.inputs.emplace_back(GLuint(loc), type);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The effect object

class Effect final : public ID3DXEffect, public PassBinding {
public:
    // Takes the parsed model by move and holds a device reference until the destructor releases
    // it.
    Effect(Device* device, Model model, std::string file)
        : device_(device), m_(std::move(model)), file_(std::move(file))
    {
        device_->AddRef();
    }

    // The effect first leaves the device's pass slot, so the device stops pointing at it. Each
    // sampler is reported to the device through ForgetSampler before glDeleteSamplers, because GL
    // may hand the freed name out again.
    ~Effect() override
    {
        if (device_->Pass() == this) device_->SetPass(nullptr);
        for (Param& p : m_.params) {
            if (p.texture != nullptr) p.texture->Release();
            if (p.samplerObject != 0) {
                device_->ForgetSampler(p.samplerObject);
                glDeleteSamplers(1, &p.samplerObject);
            }
        }
        for (Technique& t : m_.techniques)
            for (Pass& p : t.passes) {
                if (p.full.name != 0) glDeleteProgram(p.full.name);
                if (p.pixelOnly.name != 0) glDeleteProgram(p.pixelOnly.name);
            }
        // The device's current program may be one of the programs just deleted, so its record is
        // reset to 0.
        device_->UseProgram(0);
        device_->Release();
    }

    // Creates the sampler objects, compiles each block once, then links each pass's full program
    // (when it has a vertex shader) and its pixelOnly program. Errors from every failing stage and
    // link are collected rather than stopping at the first. Warm-up runs only when everything
    // built.
    bool Build(std::string& errors)
    {
        for (Param& p : m_.params) {
            if (p.type != ParamType::Sampler) continue;
            glGenSamplers(1, &p.samplerObject);
            const SamplerDesc& d = p.sampler;
            GLint min = d.minFilter;
            // MipFilter chooses the mipmapped variant of the min filter. For example, Linear with
            // Point mips gives GL_LINEAR_MIPMAP_NEAREST, and Point with Linear mips gives
            // GL_NEAREST_MIPMAP_LINEAR. With mip 0 the plain filter is kept and mip levels are not
            // sampled.
            if (d.mip == 1) min = d.minFilter == GL_LINEAR ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            if (d.mip == 2) min = d.minFilter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            glSamplerParameteri(p.samplerObject, GL_TEXTURE_MIN_FILTER, min);
            glSamplerParameteri(p.samplerObject, GL_TEXTURE_MAG_FILTER, d.magFilter);
            glSamplerParameteri(p.samplerObject, GL_TEXTURE_WRAP_S, d.wrapS);
            glSamplerParameteri(p.samplerObject, GL_TEXTURE_WRAP_T, d.wrapT);
            // Anisotropy is set only when it is above 1 and the driver offers the anisotropic
            // filtering extension. Otherwise the sampler keeps GL's default.
            if (d.anisotropy > 1 && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
                glSamplerParameterf(p.samplerObject, GL_TEXTURE_MAX_ANISOTROPY_EXT, d.anisotropy);
        }
        // Each shader block compiles once; passes share the results.
        std::vector<GLuint> compiled(m_.blocks.size(), 0);
        // Indexed by pixel-shader block, because the generated vertex stage depends only on the
        // pixel code. Passes that share a pixel shader compile it once.
        std::vector<GLuint> pixelOnlyVs(m_.blocks.size(), 0);
        bool ok = true;
        for (std::size_t i = 0; i < m_.blocks.size(); ++i) {
            const ShaderBlock& b = m_.blocks[i];
            std::string log;
            compiled[i] = Compile(b.vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, StageSource(m_, b), log);
            if (compiled[i] == 0) {
                errors += Relabel(log, file_, std::string(b.vertex ? "vertex shader " : "pixel shader ") + b.name);
                ok = false;
            }
        }
        for (Technique& t : m_.techniques) {
            for (std::size_t pi = 0; pi < t.passes.size(); ++pi) {
                Pass& p = t.passes[pi];
                const std::string where = "technique " + t.name + ", pass " + std::to_string(pi);
                // Passes whose shaders failed to compile are skipped, since those errors are
                // already recorded. p.ps is never negative here because Resolve required a
                // PixelShader in every pass.
                if (compiled[std::size_t(p.ps)] == 0 || (p.vs >= 0 && compiled[std::size_t(p.vs)] == 0)) continue;
                std::string log;
                // Without a vertex shader, p.full.name stays 0, and PrepareDraw refuses
                // untransformed draws for that pass.
                if (p.vs >= 0 && !Link(m_, compiled[std::size_t(p.vs)], compiled[std::size_t(p.ps)], p.full, log)) {
                    errors += Relabel(log, file_, where);
                    ok = false;
                }
                // Taken by reference, so a successful compile is stored for the next pass that
                // uses the same pixel shader.
                GLuint& pov = pixelOnlyVs[std::size_t(p.ps)];
                if (pov == 0) {
                    pov = Compile(GL_VERTEX_SHADER, PixelOnlyVertexSource(m_.blocks[std::size_t(p.ps)].code), log);
                    if (pov == 0) {
                        errors += Relabel(log, file_, where + " (pre-transformed vertex stage)");
                        ok = false;
                        // Without a generated vertex stage, the pixelOnly program cannot be
                        // linked, so linking it is skipped.
                        continue;
                    }
                }
                if (!Link(m_, pov, compiled[std::size_t(p.ps)], p.pixelOnly, log)) {
                    errors += Relabel(log, file_, where + " (pre-transformed vertices)");
                    ok = false;
                }
            }
        }
        // The shader objects are deleted only after every link has run. The linked programs keep
        // working without them.
        for (GLuint s : compiled)
            if (s != 0) glDeleteShader(s);
        for (GLuint s : pixelOnlyVs)
            if (s != 0) glDeleteShader(s);
        device_->UseProgram(0);
        glUseProgram(0);
        if (ok) WarmUp();
        return ok;
    }

    // PassBinding
    bool PrepareDraw(bool pretransformed) override
    {
        // BeginPass sets pass_ before registering the effect with the device, and EndPass clears
        // the registration, so the indices are valid here.
        Pass& pass = m_.techniques[std::size_t(technique_)].passes[std::size_t(pass_)];
        Program& prog = pretransformed ? pass.pixelOnly : pass.full;
        if (prog.name == 0) {
            Complain("%s: technique %s pass %d has no vertex shader for untransformed vertices", file_.c_str(),
                     m_.techniques[std::size_t(technique_)].name.c_str(), pass_);
            return false;
        }
        device_->UseProgram(prog.name);
        // For example, after drawing to an 800×600 target and then a 1024×768 one, the uniform is
        // sent once at the first draw on the new target.
        if (prog.targetSize >= 0 &&
            (prog.targetW != device_->TargetWidth() || prog.targetH != device_->TargetHeight())) {
            prog.targetW = device_->TargetWidth();
            prog.targetH = device_->TargetHeight();
            glUniform2f(prog.targetSize, float(prog.targetW), float(prog.targetH));
        }
        for (std::size_t i = 0; i < m_.params.size(); ++i) {
            const GLint loc = prog.locations[i];
            if (loc < 0) continue;
            Param& p = m_.params[i];
            // Samplers are rebound on every draw because units are numbered per program and shared
            // with other programs. A parameter with no texture falls back to warmTexture_, which
            // is set only during warm-up.
            if (p.type == ParamType::Sampler) {
                device_->BindTexture(GLuint(prog.units[i]), p.texture != nullptr ? p.texture : warmTexture_,
                                     p.samplerObject);
                continue;
            }
            // Each program keeps its own versions, so switching passes uploads only what that
            // program has not yet received.
            if (prog.versions[i] == p.version) continue;
            prog.versions[i] = p.version;
            const float* v = p.value.data();
            switch (p.type) {
            case ParamType::Float: glUniform1fv(loc, p.count, v); break;
            case ParamType::Vec2: glUniform2fv(loc, p.count, v); break;
            case ParamType::Vec3: glUniform3fv(loc, p.count, v); break;
            case ParamType::Vec4: glUniform4fv(loc, p.count, v); break;
            // D3DX matrices are rows; transposed on upload, `v * M` in GLSL is D3DX's v * M.
            case ParamType::Mat4: glUniformMatrix4fv(loc, p.count, GL_TRUE, v); break;
            case ParamType::Sampler: break;
            }
        }
        return true;
    }

    // ID3DXEffect
    HRESULT GetDevice(IDirect3DDevice9** out) override
    {
        if (out == nullptr) return D3DERR_INVALIDCALL;
        device_->AddRef();
        *out = device_;
        return D3D_OK;
    }

    // The handle is the Technique's address. m_.techniques is never resized after construction, so
    // the address stays valid for the life of the effect.
    D3DXHANDLE GetTechniqueByName(LPCSTR name) override
    {
        if (name == nullptr) return nullptr;
        for (Technique& t : m_.techniques)
            if (t.name == name) return reinterpret_cast<D3DXHANDLE>(&t);
        return nullptr;
    }

    // Only top-level parameters are offered, so a non-null parent always yields null. The handle
    // is the Param's address.
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override
    {
        if (parent != nullptr || name == nullptr) return nullptr;
        for (Param& p : m_.params)
            if (p.name == name) return reinterpret_cast<D3DXHANDLE>(&p);
        return nullptr;
    }

    // Accepts either a handle or a technique name string, through TechniqueIndex.
    HRESULT SetTechnique(D3DXHANDLE h) override
    {
        const int t = TechniqueIndex(h);
        if (t < 0) return D3DERR_INVALIDCALL;
        if (begun_) {
            // The active pass and the states End restores belong to the current technique.
            Complain("%s: SetTechnique between Begin and End", file_.c_str());
            return D3DERR_INVALIDCALL;
        }
        technique_ = t;
        return D3D_OK;
    }

    D3DXHANDLE GetCurrentTechnique() override
    {
        // technique_ always names an existing technique. Resolve guarantees at least one
        // technique, and SetTechnique stores only indices that TechniqueIndex found.
        return reinterpret_cast<D3DXHANDLE>(&m_.techniques[std::size_t(technique_)]);
    }

    // Unless D3DXFX_DONOTSAVESTATE is given, records the current value of every render state set
    // by any pass of the technique, so that End can restore it. Begin also reports the pass count.
    // Calling Begin twice without End is refused.
    HRESULT Begin(UINT* passes, DWORD flags) override
    {
        if (begun_) {
            Complain("%s: Begin twice without End", file_.c_str());
            return D3DERR_INVALIDCALL;
        }
        begun_ = true;
        saved_.clear();
        if ((flags & D3DXFX_DONOTSAVESTATE) == 0) {
            for (const Pass& p : m_.techniques[std::size_t(technique_)].passes)
                for (const auto& [state, value] : p.states) {
                    bool have = false;
                    // A state set by several passes is saved once, before any pass runs. End
                    // therefore restores the value from before Begin, not the value left by an
                    // earlier pass.
                    for (const auto& s : saved_) have |= s.first == state;
                    if (have) continue;
                    DWORD current = 0;
                    device_->GetRenderState(state, &current);
                    saved_.emplace_back(state, current);
                }
        }
        if (passes != nullptr) *passes = UINT(m_.techniques[std::size_t(technique_)].passes.size());
        return D3D_OK;
    }

    // Needs an open Begin, an index below the pass count, and no pass still open. The pass's
    // states are applied in file order. States set by an earlier pass and not set again here stay
    // in effect until End.
    HRESULT BeginPass(UINT pass) override
    {
        const Technique& t = m_.techniques[std::size_t(technique_)];
        if (!begun_ || pass >= t.passes.size() || pass_ >= 0) {
            Complain("%s: BeginPass(%u) outside Begin/End, past the last pass or without EndPass", file_.c_str(), pass);
            return D3DERR_INVALIDCALL;
        }
        pass_ = int(pass);
        for (const auto& [state, value] : t.passes[pass].states) device_->SetRenderState(state, value);
        // Registering with the device is what makes draws call PrepareDraw on this effect.
        device_->SetPass(this);
        return D3D_OK;
    }

    // Nothing to do here, because PrepareDraw uploads changed values at the next draw. The call
    // still fails outside a pass.
    HRESULT CommitChanges() override
    {
        // Values are uploaded at the next draw, and only those that changed.
        return pass_ >= 0 ? D3D_OK : D3DERR_INVALIDCALL;
    }

    // The device's pass is cleared only when it is still this effect, so ending a pass never
    // detaches another effect.
    HRESULT EndPass() override
    {
        if (pass_ < 0) return D3DERR_INVALIDCALL;
        pass_ = -1;
        if (device_->Pass() == this) device_->SetPass(nullptr);
        return D3D_OK;
    }

    // Closes any open pass, then writes back every state saved by Begin. With DONOTSAVESTATE,
    // saved_ is empty, and the pass states stay in effect.
    HRESULT End() override
    {
        if (!begun_) return D3DERR_INVALIDCALL;
        if (pass_ >= 0) EndPass();
        for (const auto& [state, value] : saved_) device_->SetRenderState(state, value);
        saved_.clear();
        begun_ = false;
        return D3D_OK;
    }

    // Copies the 16 floats in the row order that D3DX stores them. For a matrix array, only the
    // first element changes.
    HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* matrix) override
    {
        Param* p = FindParam(h);
        if (p == nullptr || matrix == nullptr || p->type != ParamType::Mat4) return D3DERR_INVALIDCALL;
        return Store(*p, &matrix->m[0][0], 16);
    }

    // Writes min(count, size) floats from the start and leaves the rest untouched. For example, 2
    // floats sent to a vec4 change only x and y. This works for any type except samplers, matrices
    // included.
    HRESULT SetFloatArray(D3DXHANDLE h, const FLOAT* values, UINT count) override
    {
        Param* p = FindParam(h);
        if (p == nullptr || (values == nullptr && count > 0) || p->type == ParamType::Sampler) return D3DERR_INVALIDCALL;
        return Store(*p, values, std::min<std::size_t>(count, p->value.size()));
    }

    HRESULT SetFloat(D3DXHANDLE h, FLOAT value) override { return SetFloatArray(h, &value, 1); }

    // For a sampler, data must hold exactly one texture pointer. For any other type, the bytes are
    // read as floats, truncated to whole floats (10 bytes give 2), and capped at the parameter's
    // size.
    HRESULT SetValue(D3DXHANDLE h, const void* data, UINT bytes) override
    {
        Param* p = FindParam(h);
        if (p == nullptr || data == nullptr) return D3DERR_INVALIDCALL;
        if (p->type == ParamType::Sampler) {
            if (bytes != sizeof(void*)) return D3DERR_INVALIDCALL;
            IDirect3DBaseTexture9* t = nullptr;
            std::memcpy(&t, data, sizeof t);
            return SetTexture(h, t);
        }
        std::vector<float> v(bytes / 4);
        std::memcpy(v.data(), data, v.size() * 4);
        return Store(*p, v.data(), std::min(v.size(), p->value.size()));
    }

    // Null clears the texture. The new texture is AddRef'd before the old one is released, and
    // setting the same pointer again returns early, so the count never drops to zero in between.
    HRESULT SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture) override
    {
        Param* p = FindParam(h);
        if (p == nullptr || p->type != ParamType::Sampler) return D3DERR_INVALIDCALL;
        // Every base texture of this layer is a Texture.
        auto* t = static_cast<Texture*>(static_cast<IDirect3DTexture9*>(texture));
        if (t == p->texture) return D3D_OK;
        if (t != nullptr) t->AddRef();
        if (p->texture != nullptr) p->texture->Release();
        p->texture = t;
        return D3D_OK;
    }

    // Copies at most count floats and never more than the parameter holds. Samplers are refused.
    HRESULT GetFloatArray(D3DXHANDLE h, FLOAT* values, UINT count) override
    {
        Param* p = FindParam(h);
        if (p == nullptr || values == nullptr || p->type == ParamType::Sampler) return D3DERR_INVALIDCALL;
        std::copy_n(p->value.begin(), std::min<std::size_t>(count, p->value.size()), values);
        return D3D_OK;
    }

private:
    // Compares the first n floats with what is stored. Only a real change bumps version, so
    // setting the same value each frame causes no upload. When n is 0, nothing changes.
    HRESULT Store(Param& p, const float* v, std::size_t n)
    {
        if (std::memcmp(p.value.data(), v, n * sizeof(float)) == 0) return D3D_OK; // nothing changed
        std::memcpy(p.value.data(), v, n * sizeof(float));
        ++p.version;
        return D3D_OK;
    }

    // Accepts either a Param's address or a name string as the handle. std::less and
    // std::less_equal give a total order even for pointers into unrelated objects. Dividing the
    // offset by sizeof(Param) maps any address inside an element to that element's index.
    Param* FindParam(D3DXHANDLE h)
    {
        if (h == nullptr || m_.params.empty()) return nullptr;
        const auto* begin = reinterpret_cast<const char*>(m_.params.data());
        const auto* end = reinterpret_cast<const char*>(m_.params.data() + m_.params.size());
        if (std::less_equal<const char*>()(begin, h) && std::less<const char*>()(h, end)) {
            const std::size_t i = std::size_t(h - begin) / sizeof(Param);
            return &m_.params[i];
        }
        for (Param& p : m_.params) // a name given as the handle
            if (p.name == h) return &p;
        return nullptr;
    }

    // Resolves technique handles the same way as FindParam: an address inside the techniques array
    // gives its index, and otherwise the handle is compared as a name. Both failures give -1.
    int TechniqueIndex(D3DXHANDLE h)
    {
        if (h == nullptr) return -1;
        const auto* begin = reinterpret_cast<const char*>(m_.techniques.data());
        const auto* end = reinterpret_cast<const char*>(m_.techniques.data() + m_.techniques.size());
        if (std::less_equal<const char*>()(begin, h) && std::less<const char*>()(h, end))
            return int(std::size_t(h - begin) / sizeof(Technique));
        for (std::size_t i = 0; i < m_.techniques.size(); ++i)
            if (m_.techniques[i].name == h) return int(i);
        return -1;
    }

    // Draws every program once off screen with its pass's states, so the driver
    // generates its code now instead of during the first frame that uses it.
    void WarmUp()
    {
        // A 1×1 texture stands in for samplers that have no texture during warm-up. If it cannot
        // be created, warm-up is skipped. warmTexture_ is cleared before the texture is released,
        // so PrepareDraw never sees a released pointer.
        IDirect3DTexture9* dummy = nullptr;
        if (FAILED(device_->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &dummy, nullptr))) return;
        warmTexture_ = static_cast<Texture*>(dummy);
        // The lambda captures nothing, so it converts to a plain function pointer. The effect
        // travels as the void* argument.
        device_->WarmUpDraw([](void* self) { static_cast<Effect*>(self)->WarmUpAll(); }, this);
        warmTexture_ = nullptr;
        dummy->Release();
        for (Technique& t : m_.techniques) // upload everything again at the first real draw
            for (Pass& p : t.passes) {
                std::fill(p.full.versions.begin(), p.full.versions.end(), 0u);
                std::fill(p.pixelOnly.versions.begin(), p.pixelOnly.versions.end(), 0u);
            }
    }

    // Runs every technique through Begin, BeginPass, EndPass and End. Pass states are therefore
    // applied and then restored (flags 0 saves state), and the technique the caller chose is put
    // back afterwards.
    void WarmUpAll()
    {
        const int savedTechnique = technique_;
        for (std::size_t ti = 0; ti < m_.techniques.size(); ++ti) {
            technique_ = int(ti);
            Begin(nullptr, 0);
            for (std::size_t pi = 0; pi < m_.techniques[ti].passes.size(); ++pi) {
                BeginPass(UINT(pi));
                const Pass& p = m_.techniques[ti].passes[pi];
                if (p.full.name != 0) WarmUpProgram(p.full, false);
                if (p.pixelOnly.name != 0) WarmUpProgram(p.pixelOnly, true);
                EndPass();
            }
            End();
        }
        technique_ = savedTechnique;
    }

    // Builds a vertex declaration from the program's active inputs, with consecutive offsets.
    // float, vec2 and vec3 inputs get sized float types, other types get FLOAT4, and colours
    // become 4-byte D3DCOLOR. For example, a vec3 position and a vec2 texture coordinate give
    // offsets 0 and 12 and a stride of 20.
    void WarmUpProgram(const Program& prog, bool pretransformed)
    {
        // A vertex declaration fed from the program's own inputs.
        std::vector<D3DVERTEXELEMENT9> elements;
        WORD offset = 0;
        for (const auto& [loc, type] : prog.inputs) {
            D3DVERTEXELEMENT9 e{0, offset, D3DDECLTYPE_FLOAT4, 0, 0, 0};
            int bytes = 16;
            switch (type) {
            case GL_FLOAT: e.Type = D3DDECLTYPE_FLOAT1; bytes = 4; break;
            case GL_FLOAT_VEC2: e.Type = D3DDECLTYPE_FLOAT2; bytes = 8; break;
            case GL_FLOAT_VEC3: e.Type = D3DDECLTYPE_FLOAT3; bytes = 12; break;
            default: break;
            }
            if (loc == kAttrPosition) {
                e.Usage = pretransformed ? D3DDECLUSAGE_POSITIONT : D3DDECLUSAGE_POSITION;
                // A pre-transformed position is always a 16-byte POSITIONT, whatever type the
                // generated stage reports.
                if (pretransformed) {
                    e.Type = D3DDECLTYPE_FLOAT4;
                    bytes = 16;
                }
            } else if (loc == kAttrNormal) {
                e.Usage = D3DDECLUSAGE_NORMAL;
            } else if (loc == kAttrColor0 || loc == kAttrColor1) {
                e.Usage = D3DDECLUSAGE_COLOR;
                e.UsageIndex = BYTE(loc - kAttrColor0);
                e.Type = D3DDECLTYPE_D3DCOLOR;
                bytes = 4;
            } else if (loc >= kAttrTexCoord0 && loc < kAttrTexCoord0 + 8) {
                e.Usage = D3DDECLUSAGE_TEXCOORD;
                e.UsageIndex = BYTE(loc - kAttrTexCoord0);
            } else if (loc == kAttrTangent) {
                e.Usage = D3DDECLUSAGE_TANGENT;
            } else {
                e.Usage = D3DDECLUSAGE_BINORMAL;
            }
            elements.push_back(e);
            offset = WORD(offset + bytes);
        }
        // A pixel-only program with no active inputs still gets a POSITIONT element, so the draw
        // is treated as pre-transformed.
        if (pretransformed && elements.empty()) {
            elements.push_back({0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0});
            offset = 16;
        }
        elements.push_back(D3DDECL_END());
        IDirect3DVertexDeclaration9* decl = nullptr;
        if (FAILED(device_->CreateVertexDeclaration(elements.data(), &decl))) return;
        device_->SetVertexDeclaration(decl);
        // When there is no input at all, the stride stays at 4, so the vertex buffer is not empty.
        const UINT stride = offset != 0 ? offset : 4;
        std::vector<BYTE> vertices(std::size_t(stride) * 3, 0);
        // A small triangle inside the target, whichever way the position is read.
        const float corners[3][4] = {{0.5f, 0.5f, 0.5f, 1.0f}, {6.5f, 0.5f, 0.5f, 1.0f}, {0.5f, 6.5f, 0.5f, 1.0f}};
        // Copies up to 16 bytes of each corner to the start of its vertex, and leaves the other
        // attributes zero. With a stride of 12, only x, y and z are copied.
        for (int v = 0; v < 3; ++v) std::memcpy(&vertices[std::size_t(v) * stride], corners[v], std::min<UINT>(stride, 16));
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices.data(), stride);
        decl->Release();
    }

    // Holds a reference taken in the constructor and released in the destructor.
    Device* device_;
    Model m_;
    std::string file_;
    // Index into m_.techniques, changed only by SetTechnique and, temporarily, by WarmUpAll.
    int technique_ = 0;
    // The open pass index, or -1 when no pass is open.
    int pass_ = -1;
    bool begun_ = false;
    // The render states recorded by Begin and written back by End.
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> saved_;
    Texture* warmTexture_ = nullptr;
};

// Parses first and builds second. On either failure, the errors buffer, when requested, receives
// the parser message or the build log. A half-built effect is released. *effect is written only on
// success.
HRESULT CreateEffect(IDirect3DDevice9* device, const std::string& text, const std::string& name, ID3DXEffect** effect,
                     ID3DXBuffer** errors)
{
    Model model;
    Parser parser(text, name);
    if (!parser.Parse(model)) {
        if (errors != nullptr) *errors = TextBuffer(parser.errors);
        return E_FAIL;
    }
    auto* e = new Effect(static_cast<Device*>(device), std::move(model), name);
    std::string log;
    if (!e->Build(log)) {
        e->Release();
        if (errors != nullptr) *errors = TextBuffer(log);
        return E_FAIL;
    }
    *effect = e;
    return D3D_OK;
}

} // namespace

// Returns a new buffer of size zero bytes.
HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer)
{
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    *buffer = new Buffer(size);
    return D3D_OK;
}

// *errors and *effect are cleared first, so callers see null on every failure path. When no name
// is given, messages use "effect" as the file name.
HRESULT D3DXCreateEffectFromText(IDirect3DDevice9* device, const char* text, LPCSTR name, ID3DXEffect** effect,
                                 ID3DXBuffer** errors)
{
    if (errors != nullptr) *errors = nullptr;
    if (device == nullptr || text == nullptr || effect == nullptr) return D3DERR_INVALIDCALL;
    *effect = nullptr;
    return CreateEffect(device, text, name != nullptr ? name : "effect", effect, errors);
}

// Only a plain file is read. A non-empty define list, an include handler or a pool is refused with
// a message, and the flags argument is ignored. A define list whose first Name is null counts as
// empty.
HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, LPCSTR file, const D3DXMACRO* defines,
                                  ID3DXInclude* include, DWORD, ID3DXEffectPool* pool, ID3DXEffect** effect,
                                  ID3DXBuffer** errors)
{
    if (errors != nullptr) *errors = nullptr;
    if (device == nullptr || file == nullptr || effect == nullptr) return D3DERR_INVALIDCALL;
    *effect = nullptr;
    if ((defines != nullptr && defines->Name != nullptr) || include != nullptr || pool != nullptr) {
        if (errors != nullptr) *errors = TextBuffer(std::string(file) + ": macros, include handlers and pools are not offered\n");
        return D3DERR_INVALIDCALL;
    }
    // The file is read in binary mode so the bytes reach the parser unchanged. A '\r' counts as
    // whitespace for the parser and is passed through inside shader bodies.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (errors != nullptr) *errors = TextBuffer(std::string(file) + ": cannot open the file\n");
        return D3DERR_NOTFOUND;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return CreateEffect(device, text.str(), file, effect, errors);
}
