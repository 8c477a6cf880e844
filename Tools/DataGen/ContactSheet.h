// The contact sheet: one PNG that shows every texture, the title card and a
// shaded render of every mesh, for people who want to see the data without
// running the show.
#pragma once

#include <string>

namespace DataGen {

bool WriteContactSheet(const std::string& pngPath);

} // namespace DataGen
