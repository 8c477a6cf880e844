// A show directory for tests that run the whole program: the generated data
// of the source tree (linked), with a script of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// Builds a scratch working directory under /tmp whose Data folder links each entry of the source
// tree's Data, except script.txt, which is written from the given text; the destructor deletes the
// whole tree.
class ShowDirectory {
public:
    explicit ShowDirectory(const std::string& script)
    {
        char pattern[] = "/tmp/vantor-record-XXXXXX";
        root = mkdtemp(pattern);
        mkdir((root + "/Data").c_str(), 0755);
        const std::string data = std::string(VANTOR_SOURCE_DIR) + "/Data";
        DIR* dir = opendir(data.c_str());
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // script.txt is skipped so the test's own script can be written as a real file in its
            // place instead of a link to the tree's.
            if (name == "." || name == ".." || name == "script.txt") continue;
            EXPECT_EQ(symlink((data + "/" + name).c_str(), (root + "/Data/" + name).c_str()), 0);
        }
        closedir(dir);
        std::ofstream(root + "/Data/script.txt") << script;
    }
    // The path is single-quoted so the shell passes it to rm as one argument.
    ~ShowDirectory() { std::system(("rm -rf '" + root + "'").c_str()); }

    // Runs vantor here; its exit status.
    int Vantor(const std::string& args, const std::string& env = "") const
    {
        // env is inserted unquoted, so callers can pass several NAME=value words; DISPLAY is unset
        // for the run, and stderr goes to err.txt, which Errors reads back.
        const std::string command = "cd '" + root + "' && env -u DISPLAY " + env + " '" + std::string(VANTOR_BINARY_DIR) +
                                    "/vantor' " + args + " 2>'" + root + "/err.txt'";
        const int status = std::system(command.c_str());
        // -1 when the process did not exit normally, for example when a signal ended it.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Returns what the last Vantor call wrote to stderr.
    std::string Errors() const
    {
        std::ifstream in(root + "/err.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string root;
};

