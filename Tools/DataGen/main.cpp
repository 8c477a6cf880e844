// vantor-data: writes every binary data file of the show into a directory.
//
//   vantor-data OUTDIR                 all data files
//   vantor-data OUTDIR NAME...         only the named files
//   vantor-data --contact-sheet PNG    the overview picture of the data
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Tools/DataGen/ContactSheet.h"
#include "Tools/DataGen/Generate.h"

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--contact-sheet") == 0) {
        if (!DataGen::WriteContactSheet(argv[2])) {
            std::fprintf(stderr, "vantor-data: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: vantor-data OUTDIR [NAME...] | vantor-data --contact-sheet PNG\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<std::string> only(argv + 2, argv + argc);
    int failures = 0, written = 0;
    for (const DataGen::OutputFile& f : DataGen::AllOutputs()) {
        bool wanted = only.empty();
        for (const std::string& n : only) wanted = wanted || n == f.name;
        if (!wanted) continue;
        const std::string path = dir + "/" + f.name;
        if (!f.write(path)) {
            std::fprintf(stderr, "vantor-data: cannot write %s\n", path.c_str());
            ++failures;
        } else {
            ++written;
        }
    }
    if (written == 0 && failures == 0) {
        std::fprintf(stderr, "vantor-data: no such data file\n");
        return 2;
    }
    return failures ? 1 : 0;
}
