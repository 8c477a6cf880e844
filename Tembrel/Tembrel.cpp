// The interfaces' own members. Defined here, out of line, so that their
// dispatch tables and type information live in (and are exported by) the
// library alone; the concrete classes derive from them.
#include "Tembrel/Tembrel.h"

namespace Tembrel {

#define TEMBREL_INTERFACE_MEMBERS(I, Base)                                                                    \
    I::I() = default;                                                                                          \
    I::I(const I&) : Base() {}                                                                                 \
    I& I::operator=(const I&) { return *this; }

IBase::IBase() = default;
IBase::IBase(const IBase&) {}
IBase& IBase::operator=(const IBase&) { return *this; }

TEMBREL_INTERFACE_MEMBERS(IReadStream, IBase)
TEMBREL_INTERFACE_MEMBERS(IFileStream, IReadStream)
TEMBREL_INTERFACE_MEMBERS(IWaveStream, IReadStream)
TEMBREL_INTERFACE_MEMBERS(IStreamPlayer, IBase)
TEMBREL_INTERFACE_MEMBERS(IDupePlayer, IBase)

#undef TEMBREL_INTERFACE_MEMBERS

} // namespace Tembrel
