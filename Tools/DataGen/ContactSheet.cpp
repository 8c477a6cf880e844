#include "Tools/DataGen/ContactSheet.h"

namespace DataGen {

bool WriteContactSheet(const std::string&) { return false; }

} // namespace DataGen
